#include "core/reconnection.h"

#include "core/database.h"
#include "core/prompter.h"
#include "core/rowcursor.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSqlDriver>
#include <QStringList>

#include <libpq-fe.h>

namespace {

Q_LOGGING_CATEGORY(lcReconnection, "tessaly.reconnection")

thread_local int holds = 0;
// The connections opened on this thread (pruned of those closed since).
thread_local QStringList openedHere;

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

// Its last reopening failed (libpq's handle is gone with it).
bool ReopeningFailed(const QSqlDatabase& connection) {
  return !PgDriverConnection(connection.driver()) && connection.isOpenError();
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
  const bool lost = IsPostgres(driver) && (error.type() == QSqlError::ConnectionError || IsConnectionGone(driver));
  return DbError::FromDatabase(text, sql, error.nativeErrorCode(), lost);
}

void NoteOpenedConnection(const QString& connectionName) {
  if (!openedHere.contains(connectionName)) openedHere << connectionName;
}

Reconnection ReopenLostConnections(WhichConnections which) {
  openedHere.removeIf([](const QString& name) { return !QSqlDatabase::contains(name); });
  QStringList broken;
  for (const QString& name : std::as_const(openedHere)) {
    const QSqlDatabase connection = QSqlDatabase::database(name, false);
    if (!IsPostgres(connection.driver())) continue;
    const bool all = which == WhichConnections::All;
    const bool look = which != WhichConnections::NotYetTried;
    if (BrokenUntried(PgDriverConnection(connection.driver()), look) || (all && ReopeningFailed(connection)))
      broken << name;
  }
  if (broken.isEmpty()) return Reconnection::Nothing;
  if (holds > 0) return Reconnection::Held;
  bool all = true;
  for (const QString& name : std::as_const(broken)) {
    const bool reopened = ReopenDatabase(name);
    qCWarning(lcReconnection).noquote() << "connection" << name << "to the server was lost;"
                                        << (reopened ? "opened again" : "it cannot be opened yet");
    all = all && reopened;
  }
  return all ? Reconnection::Reconnected : Reconnection::StillAway;
}

QString OperatorTextOf(const DbError& error) {
  if (!error.IsConnectionLost()) return error.Message();
  if (ReopenLostConnections(WhichConnections::All) == Reconnection::Reconnected)
    return FaultMessage(kReconnectedText, error.NativeCode());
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
