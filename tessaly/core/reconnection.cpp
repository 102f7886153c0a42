#include "core/reconnection.h"

#include "core/database.h"
#include "core/prompter.h"
#include "core/rowcursor.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSet>
#include <QSqlDriver>
#include <QStringList>

#include <libpq-fe.h>

namespace {

Q_LOGGING_CATEGORY(lcReconnection, "tessaly.reconnection")

thread_local int holds = 0;
// The connections opened on this thread (pruned of those closed since).
thread_local QStringList openedHere;
// Those of them left waiting for the server: closed after their reopening failed, or without a
// try after another's failed. The next operation tries them again.
thread_local QSet<QString> waitingForServer;

bool IsPostgres(const QSqlDriver* driver) { return driver && driver->dbmsType() == QSqlDriver::PostgreSQL; }

// Broken since the last try: the session under it ended (Qt's driver then takes the
// connection for closed). libpq notices a session the server ended only when it reads from
// it; `look` lets it read what is waiting, without blocking: the server's last message, then
// the end of the session.
bool BrokenUntried(PGconn* pg, bool look) {
  if (!pg) return false;  // closed by the program, or its reopening failed
  for (int read = 0; look && read < 2 && PQstatus(pg) == CONNECTION_OK; ++read) PQconsumeInput(pg);
  return PQstatus(pg) != CONNECTION_OK;
}

// The error of a statement on a PostgreSQL connection. One that broke under the statement
// without the server's SQLSTATE (the network, a host that stopped answering) ends the running
// operation's connection attempts: the server may not answer them.
DbError PostgresStatementError(const QString& text, const QString& sql, const QString& state, bool lost,
                               bool ranOnTheConnection) {
  const DbError error = DbError::FromDatabase(text, sql, state, lost);
  if (lost && ranOnTheConnection && state.trimmed().isEmpty()) NoteConnectionBrokeUnanswered(error);
  return error;
}

}  // namespace

bool IsConnectionGone(const QSqlDriver* driver) {
  if (!IsPostgres(driver)) return false;
  PGconn* pg = PgDriverConnection(driver);
  return !pg || PQstatus(pg) != CONNECTION_OK;
}

bool SessionEnded(const QSqlDatabase& connection) {
  return IsPostgres(connection.driver()) && BrokenUntried(PgDriverConnection(connection.driver()), true);
}

DbError StatementError(const QSqlError& error, const QString& sql, const QSqlDriver* driver) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  // SQLite's driver files every failed step under ConnectionError: only a server's counts.
  if (!IsPostgres(driver)) return DbError::FromDatabase(text, sql, error.nativeErrorCode());
  const bool lost = error.type() == QSqlError::ConnectionError || IsConnectionGone(driver);
  // Qt runs nothing on a connection it takes for closed, and reports no error then.
  return PostgresStatementError(text, sql, error.nativeErrorCode(), lost, error.type() != QSqlError::NoError);
}

DbError PgStatementError(PGconn* pg, const PGresult* result, const QString& sql) {
  QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "").trimmed();
  if (text.isEmpty()) text = QString::fromUtf8(PQerrorMessage(pg));
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  // libpq gives no result for a statement it did not send (the connection was broken before).
  return PostgresStatementError(text, sql, state ? QString::fromLatin1(state) : QString(),
                                PQstatus(pg) != CONNECTION_OK, result != nullptr);
}

void NoteOpenedConnection(const QString& connectionName) {
  if (!openedHere.contains(connectionName)) openedHere << connectionName;
  waitingForServer.remove(connectionName);  // a connection of that name was closed and opened anew
}

Reconnection ReopenLostConnections(WhichConnections which) {
  openedHere.removeIf([](const QString& name) { return !QSqlDatabase::contains(name); });
  waitingForServer.removeIf([](const QString& name) { return !openedHere.contains(name); });
  QStringList broken;
  for (const QString& name : std::as_const(openedHere)) {
    const QSqlDatabase connection = QSqlDatabase::database(name, false);
    if (!IsPostgres(connection.driver())) continue;
    const bool look = which != WhichConnections::NotYetTried;
    if (waitingForServer.contains(name) ? which == WhichConnections::All
                                        : BrokenUntried(PgDriverConnection(connection.driver()), look))
      broken << name;
  }
  if (broken.isEmpty()) return Reconnection::Nothing;
  if (holds > 0) return Reconnection::Held;
  const OneOperation operation;  // once one fails, the others are not tried
  bool all = true;
  for (const QString& name : std::as_const(broken)) {
    const bool tried = !FailedConnectionOfThisOperation();
    const bool reopened = ReopenDatabase(name);
    qCWarning(lcReconnection).noquote() << "connection" << name << "to the server was lost;"
                                        << (reopened ? "opened again"
                                            : tried  ? "it cannot be opened yet"
                                                     : "not tried, after another connection failed in this operation");
    if (reopened)
      waitingForServer.remove(name);
    else
      waitingForServer.insert(name);
    all = all && reopened;
  }
  return all ? Reconnection::Reconnected : Reconnection::StillAway;
}

QString OperatorTextOf(const DbError& error) {
  if (!error.IsConnectionLost()) return error.Message();
  const OneOperation operation;  // the reopening's failure is read below
  if (ReopenLostConnections(WhichConnections::All) == Reconnection::Reconnected)
    return FaultMessage(kReconnectedText, error.NativeCode());
  const std::optional<DbError> failedReopening = FailedConnectionOfThisOperation();
  if (failedReopening && failedReopening->Fault() == DbFault::NoFreeConnection) return failedReopening->Message();
  return error.Message();
}

void TellLostConnectionLater(QObject* context, const DbError& error) {
  if (!error.IsConnectionLost()) return;
  QMetaObject::invokeMethod(
      context,
      [error] {
        try {
          CurrentPrompter().ShowError(OperatorTextOf(error), QStringLiteral("提示"));
        } catch (...) {
          qCWarning(lcReconnection) << "the lost connection could not be told";
        }
      },
      Qt::QueuedConnection);
}

ReconnectionHold::ReconnectionHold() { ++holds; }

ReconnectionHold::~ReconnectionHold() { --holds; }
