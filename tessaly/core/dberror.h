#pragma once
// Database errors travel as exceptions of one type; callers catch DbError.

#include <QString>
#include <stdexcept>

class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString& message, const QString& sql = {}, const QString& nativeCode = {});

  // The database's message (what() holds the same text in UTF-8).
  const QString& Message() const { return message_; }
  // The statement that failed, when there was one (values are bound, so it holds no data).
  const QString& Sql() const { return sql_; }
  // The back end's own error code (SQLite result code, PostgreSQL SQLSTATE).
  const QString& NativeCode() const { return nativeCode_; }
  // True when a UNIQUE index refused a duplicate (for example one stored meanwhile by a
  // second workstation).
  bool IsUniqueViolation() const;
  // True when the statement gave up waiting for a lock that another connection holds (the
  // lock time-out of the connection ran out).
  bool IsLockTimeout() const;

 private:
  QString message_;
  QString sql_;
  QString nativeCode_;
};

// The error of a column the table does not have.
DbError MissingColumnError(const QString& table, const QString& column);
