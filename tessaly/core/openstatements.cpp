/*
 * Reports a write that starts on a SQLite connection while other statements on it are still
 * running. WatchWritesBesideOpenStatements installs a statement trace on the handle. On each
 * statement that writes and is not a trigger's, the trace lists the handle's other busy statements
 * and, when there are any, hands a message to ReportOpenStatements. ReportOpenStatements logs it
 * as critical and passes it to the observer set by SetOpenStatementObserver. ActiveStatements
 * gives the same listing on demand.
 */
#include "core/openstatements.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcOpenStatements, "tessaly.openstatements")

std::mutex observerMutex;
// Built on first use; every assignment and copy of it is made under observerMutex.
std::function<void(const QString&)>& Observer() {
  static std::function<void(const QString&)> observer;
  return observer;
}

QString StatementText(sqlite3_stmt* statement) {
  const char* sql = sqlite3_sql(statement);
  return sql ? QString::fromUtf8(sql).simplified() : QStringLiteral("（未知语句）");
}

// The active statements of the handle other than `except`.
QStringList ActiveStatementsOf(sqlite3* db, sqlite3_stmt* except) {
  QStringList open;
  // sqlite3_next_stmt walks every prepared statement of the handle; sqlite3_stmt_busy holds for
  // those stepped and not yet reset or finalized.
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
       statement = sqlite3_next_stmt(db, statement))
    if (statement != except && sqlite3_stmt_busy(statement)) open << StatementText(statement);
  return open;
}

// SQLite calls it as each statement begins to run (the statements of triggers too, their text
// starting with "--": they belong to the statement that fired them).
int OnStatementStart(unsigned, void*, void* statementPointer, void* text) {
  auto* statement = static_cast<sqlite3_stmt*>(statementPointer);
  const char* sql = static_cast<const char*>(text);
  // Read-only statements cannot clash, and a trigger's statements belong to the write that fired
  // them, so neither is checked.
  if (sqlite3_stmt_readonly(statement) || (sql && sql[0] == '-' && sql[1] == '-')) return 0;
  const QStringList open = ActiveStatementsOf(sqlite3_db_handle(statement), statement);
  if (open.isEmpty()) return 0;
  ReportOpenStatements(QStringLiteral("数据库连接上还有未读完的查询时开始写入：") + StatementText(statement) +
                       QStringLiteral("；未读完的查询：") + open.join(QStringLiteral(" | ")));
  return 0;
}

}  // namespace

sqlite3* SqliteHandleOf(const QSqlDatabase& connection) {
  const QSqlDriver* driver = connection.driver();
  if (!driver) return nullptr;
  const QVariant handle = driver->handle();
  // A driver whose handle is not a "sqlite3*" gives nullptr, which makes ActiveStatements empty
  // and the watch do nothing.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

QStringList ActiveStatements(const QSqlDatabase& connection) {
  sqlite3* db = SqliteHandleOf(connection);
  return db ? ActiveStatementsOf(db, nullptr) : QStringList();
}

void SetOpenStatementObserver(std::function<void(const QString&)> observer) {
  std::lock_guard<std::mutex> lock(observerMutex);
  Observer() = std::move(observer);
}

void ReportOpenStatements(const QString& message) {
  qCCritical(lcOpenStatements).noquote() << message;
  std::function<void(const QString&)> observer;
  {
    std::lock_guard<std::mutex> lock(observerMutex);
    // The observer is copied under the lock and called after the lock is released, so it may
    // itself call SetOpenStatementObserver without deadlock.
    observer = Observer();
  }
  if (observer) observer(message);
}

void WatchWritesBesideOpenStatements(const QSqlDatabase& connection) {
  // sqlite3_trace_v2 replaces any trace set earlier on this handle.
  if (sqlite3* db = SqliteHandleOf(connection)) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnStatementStart, nullptr);
}
