#include "core/dberror.h"

#include <QStringList>

DbError::DbError(const QString& message, const QString& sql, const QString& nativeCode)
    : std::runtime_error(message.toStdString()), message_(message), sql_(sql), nativeCode_(nativeCode) {}

bool DbError::IsUniqueViolation() const {
  // PostgreSQL SQLSTATE 23505; SQLite extended code 2067 or its message.
  return nativeCode_ == "23505" || nativeCode_ == "2067" ||
         message_.contains("UNIQUE constraint failed", Qt::CaseInsensitive) ||
         message_.contains("duplicate key value", Qt::CaseInsensitive);
}

bool DbError::IsLockTimeout() const {
  // PostgreSQL SQLSTATE 55P03 (lock_not_available); SQLite SQLITE_BUSY (5) or SQLITE_LOCKED (6)
  // with their extended codes, or their message.
  static const QStringList sqliteCodes = {"5", "6", "261", "262", "517", "773"};
  return nativeCode_ == "55P03" || sqliteCodes.contains(nativeCode_) ||
         message_.contains("database is locked", Qt::CaseInsensitive) ||
         message_.contains("database table is locked", Qt::CaseInsensitive) ||
         message_.contains("lock timeout", Qt::CaseInsensitive);
}

DbError MissingColumnError(const QString& table, const QString& column) {
  return DbError(QStringLiteral("表 %1 缺少字段 %2").arg(table, column));
}
