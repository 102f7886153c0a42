/*
 * Makes and checks the salted PBKDF2-HMAC-SHA256 texts kept in qx.password. HashPassword draws a
 * fresh salt, derives 32 bytes with Derive and joins the scheme, the iteration count, the salt and
 * the hash with '$'. VerifyPassword splits such a text, rejects any malformed one and derives
 * again with the stored count and salt. The operator functions wrap these in one UPDATE or SELECT
 * on the given connection. The iteration count for new hashes comes from an atomic that only the
 * testing setter changes.
 */
#include "core/passwordhash.h"

#include "core/query.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <stdexcept>

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Upper bound on the count read back from a stored hash, so a damaged row cannot make one check
// run for an unbounded time.
constexpr int kMaxIterations = 10000000;

// 0 means kPasswordHashIterations. It is atomic so a test can change it while other threads hash.
std::atomic<int> iterationsForNewHashes{0};

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
  const QByteArray secret = password.toUtf8();
  QByteArray out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                        int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("密码加密失败");
  return out;
}

}  // namespace

QString HashPassword(const QString& password) {
  const int configured = iterationsForNewHashes.load();
  const int iterations = configured > 0 ? configured : kPasswordHashIterations;
  QByteArray salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
    throw std::runtime_error("无法取得随机数，密码无法加密");
  // With 16 salt bytes and 32 hash bytes, the text is pbkdf2-sha256$200000$, then 24 Base64
  // characters, then '$', then 44 Base64 characters.
  return QStringLiteral("%1$%2$%3$%4")
      .arg(QLatin1String(kScheme))
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(Derive(password, salt, iterations).toBase64()));
}

bool VerifyPassword(const QString& password, const QString& storedHash) {
  const QStringList parts = storedHash.trimmed().split('$');
  if (parts.size() != 4 || parts[0] != QLatin1String(kScheme)) return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < 1 || iterations > kMaxIterations) return false;
  const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const auto expected = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // An empty salt, or a hash of any length other than 32 bytes, is refused before the costly
  // derive.
  if (!salt || !expected || salt.decoded.isEmpty() || expected.decoded.size() != kHashBytes) return false;
  const QByteArray actual = Derive(password, salt.decoded, iterations);
  return CRYPTO_memcmp(actual.constData(), expected.decoded.constData(), kHashBytes) == 0;
}

bool SetOperatorPassword(const QSqlDatabase& connection, const QString& username, const QString& password) {
  return ExecCommand(connection, QStringLiteral("UPDATE qx SET password = ? WHERE username = ?"),
                     {HashPassword(password), username}) > 0;
}

bool CheckOperatorPassword(const QSqlDatabase& connection, const QString& username, const QString& password) {
  QSqlQuery query = NewQuery(connection);
  RunSQL(query, QStringLiteral("SELECT password FROM qx WHERE username = ?"), true, {username});
  if (!query.next()) return false;
  return VerifyPassword(password, query.value(0).toString());
}

void SetPasswordHashIterationsForTesting(int iterations) { iterationsForNewHashes = iterations; }
