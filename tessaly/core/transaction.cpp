#include "core/transaction.h"

#include "core/dberror.h"
#include "core/dialect.h"
#include "core/reconnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Refuses to begin while a statement of the SQLite connection is still stepping.
void RefuseOpenStatements(const QSqlDatabase& connection) {
  const QStringList open = ActiveStatements(connection);
  if (open.isEmpty()) return;
  const QString message = QStringLiteral("数据库连接上还有未读完的查询，不能开始事务：") +
                          open.join(QStringLiteral(" | "));
  ReportOpenStatements(message);
  throw OpenStatementError(message, open.first());
}

void Run(const QSqlDatabase& connection, const QString& sql) {
  QSqlQuery query(connection);
  if (!query.exec(sql)) throw StatementError(query.lastError(), sql, connection.driver());
}

}  // namespace

OpenStatementError::OpenStatementError(const QString& detail, const QString& sql, const QString& nativeCode)
    : DbError(QStringLiteral("程序内部错误，操作未执行"), sql, nativeCode), detail_(detail) {}

Transaction::Transaction(const QSqlDatabase& connection) : connection_(connection) {
  RefuseOpenStatements(connection_);
  // SQLite: take the write lock at once, so that two writers wait on the busy time-out
  // instead of failing half-way when one of them upgrades a read lock.
  Run(connection_, BackendOf(connection_) == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("BEGIN"));
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  QSqlQuery query(connection_);
  query.exec(QStringLiteral("ROLLBACK"));
}

void Transaction::Commit() {
  if (!open_) throw DbError(QStringLiteral("事务已经结束"));
  try {
    Run(connection_, QStringLiteral("COMMIT"));
  } catch (...) {
    QSqlQuery query(connection_);
    query.exec(QStringLiteral("ROLLBACK"));
    open_ = false;
    throw;
  }
  open_ = false;
}

void LockEdits(EditLock lock, const QSqlDatabase& connection) {
  if (BackendOf(connection) != Backend::PostgreSQL) return;
  QSqlQuery query(connection);
  query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"));
  query.addBindValue(kEditLockClass);
  query.addBindValue(static_cast<int>(lock));
  if (!query.exec()) throw StatementError(query.lastError(), query.lastQuery(), connection.driver());
}
