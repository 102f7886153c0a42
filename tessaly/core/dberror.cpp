#include "core/dberror.h"

DbError::DbError(const QString& message, const QString& sql, const QString& nativeCode)
    : std::runtime_error(message.toStdString()), message_(message), sql_(sql), nativeCode_(nativeCode) {}

bool DbError::IsUniqueViolation() const {
  // PostgreSQL SQLSTATE 23505; SQLite extended code 2067 or its message.
  return nativeCode_ == "23505" || nativeCode_ == "2067" ||
         message_.contains("UNIQUE constraint failed", Qt::CaseInsensitive) ||
         message_.contains("duplicate key value", Qt::CaseInsensitive);
}

DbError MissingColumnError(const QString& table, const QString& column) {
  return DbError(QStringLiteral("表 %1 缺少字段 %2").arg(table, column));
}
