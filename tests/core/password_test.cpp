// Operator password hashes.

#include "core/passwordhash.h"
#include "core/query.h"
#include "db_fixture.h"

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
  // With 1000 rounds the stored text begins "pbkdf2-sha256$1000$", followed by further parts
  // separated by $.
  SetPasswordHashIterationsForTesting(1000);
  const QString hash = HashPassword("秘密 pw'1");
  EXPECT_TRUE(hash.startsWith("pbkdf2-sha256$1000$"));
  EXPECT_FALSE(hash.contains("秘密"));
  EXPECT_TRUE(VerifyPassword("秘密 pw'1", hash));
  EXPECT_FALSE(VerifyPassword("秘密 pw'2", hash));
  EXPECT_FALSE(VerifyPassword("", hash));
  // Two hashes of one password differ, because each hash draws its own salt.
  EXPECT_NE(HashPassword("same"), HashPassword("same"));  // a fresh salt every time
  // Each malformed stored value must fail verification: empty, plain text, zero rounds, an
  // unreadable salt, and a truncated hash.
  for (const QString stored : {QString(""), QString("plain"), QString("pbkdf2-sha256$0$AA==$AA=="),
                               QString("pbkdf2-sha256$1000$!!$AAAA"), hash.left(hash.size() - 4)})
    EXPECT_FALSE(VerifyPassword("plain", stored)) << stored.toStdString();
  SetPasswordHashIterationsForTesting(0);
  // Zero restores the default round count, kPasswordHashIterations.
  EXPECT_TRUE(HashPassword("x").startsWith(QString("pbkdf2-sha256$%1$").arg(kPasswordHashIterations)));
}

class OperatorPasswords : public DbTest {};

TEST_P(OperatorPasswords, TheAdministratorsFirstPasswordIsStoredHashed) {
  const QString stored = QueryScalar("SELECT password FROM qx WHERE username = ?", {"管理员"});
  // The stored value is a hash, not the password itself, yet the same password still checks out
  // against it.
  EXPECT_NE(stored, kAdminPassword);
  EXPECT_TRUE(CheckOperatorPassword(db(), "管理员", kAdminPassword));
  EXPECT_FALSE(CheckOperatorPassword(db(), "管理员", "wrong"));
  EXPECT_FALSE(CheckOperatorPassword(db(), "nobody", kAdminPassword));
  EXPECT_EQ(QueryScalar("SELECT systempassword FROM systemset"), "");

  EXPECT_TRUE(SetOperatorPassword(db(), "管理员", "new one"));
  EXPECT_TRUE(CheckOperatorPassword(db(), "管理员", "new one"));
  // An unknown operator is reported as false rather than creating a row.
  EXPECT_FALSE(SetOperatorPassword(db(), "nobody", "x"));
}

TESSALY_DB_TEST_SUITE(OperatorPasswords);
