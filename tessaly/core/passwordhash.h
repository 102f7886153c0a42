#pragma once
// Operator passwords are stored as salted slow hashes, never in the clear:
//   "pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>"
// PBKDF2-HMAC-SHA256 with a random 16-byte salt per row, compared in constant time.

#include <QSqlDatabase>
#include <QString>

inline constexpr int kPasswordHashIterations = 200000;

// A new hash of the password (fresh salt every call).
QString HashPassword(const QString& password);

// True when the password matches the stored hash. A stored text of any other form
// (empty, clear text, damaged) never matches.
bool VerifyPassword(const QString& password, const QString& storedHash);

// Stores a new hash as qx.password of the operator; false when no such operator exists.
bool SetOperatorPassword(const QSqlDatabase& connection, const QString& username,
                         const QString& password);

// True when the operator exists and the password matches its hash.
bool CheckOperatorPassword(const QSqlDatabase& connection, const QString& username,
                           const QString& password);

// Tests only: fewer iterations for hashes made from now on (verification always uses the
// count stored in the hash). 0 restores kPasswordHashIterations.
void SetPasswordHashIterationsForTesting(int iterations);
