#include "core/transaction.h"

#include "core/dberror.h"
#include "core/dialect.h"
#include "core/reconnection.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcTransaction, "tessaly.transaction")

std::mutex observerMutex;
std::function<void(const QString&)>& Observer() {
  static std::function<void(const QString&)> observer;
  return observer;
}

sqlite3* SqliteHandle(const QSqlDatabase& connection) {
  const QSqlDriver* driver = connection.driver();
  if (!driver) return nullptr;
  const QVariant handle = driver->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.data());
}

// Refuses to begin while a statement of the SQLite connection is still stepping.
void RefuseOpenStatements(const QSqlDatabase& connection) {
  const QStringList open = ActiveStatements(connection);
  if (open.isEmpty()) return;
  const QString message = QStringLiteral("数据库连接上还有未读完的查询，不能开始事务：") +
                          open.join(QStringLiteral(" | "));
  qCCritical(lcTransaction).noquote() << message;
  std::function<void(const QString&)> observer;
  {
    std::lock_guard<std::mutex> lock(observerMutex);
    observer = Observer();
  }
  if (observer) observer(message);
  throw OpenStatementError(message, open.first());
}

void Run(const QSqlDatabase& connection, const QString& sql) {
  QSqlQuery query(connection);
  if (!query.exec(sql)) throw StatementError(query.lastError(), sql, connection.driver());
}

}  // namespace

void SetOpenStatementObserver(std::function<void(const QString&)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex);
  Observer() = std::move(observer);
}

QStringList ActiveStatements(const QSqlDatabase& connection) {
  QStringList open;
  if (BackendOf(connection) != Backend::SQLite) return open;
  sqlite3* db = SqliteHandle(connection);
  if (!db) return open;
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
       statement = sqlite3_next_stmt(db, statement)) {
    if (!sqlite3_stmt_busy(statement)) continue;
    const char* sql = sqlite3_sql(statement);
    open << (sql ? QString::fromUtf8(sql).simplified() : QStringLiteral("（未知语句）"));
  }
  return open;
}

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
