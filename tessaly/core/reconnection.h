#pragma once
// Connections to a PostgreSQL server that went away (restarted, the session ended by its
// administrator) and came back.
//
// libpq keeps such a connection broken, and Qt's driver then takes it for closed: every later
// statement fails, without a text of the server's ("数据库错误（无详细信息）" would be all the
// operator reads). A statement that fails
// on it throws a DbError of the kind DbFault::ConnectionLost (StatementError). Once the
// operation has ended, its handler reopens the connections of its thread that are broken
// (ReopenLostConnections) and tells the operator once: "与数据库服务器的连接已断开，已重新
// 连接，请重新操作", or "…请稍后再试" while the server is still away (the next
// operation tries again). Nothing that failed is run again on the new connection: the failure
// stays the operation's failure. Before an operation begins, its handler reopens the
// connections whose session the server has ended meanwhile and those left waiting for the
// server while it was away (WhichConnections::All), so that once the server is back the
// operation does not fail at all; a repeating timer's work leaves the latter alone
// (WhichConnections::Dropped). Within one operation (an action of the operator: a handler's run with
// the handlers it calls; a timer's tick) a server that failed one connection is not asked for another: a server
// that does not answer costs the operation one connect time-out. A reading thread looks at its own connection the same way
// before each read (SessionEnded). No connection is reopened while a ReconnectionHold of the
// thread lives: a Transaction holds one (its later statements must fail with it, never run
// on a new session outside it), and so does a card money operation from before its card
// write until the database took it or the card-write failure rule settled it.
//
// SQLite connections are never reopened: they do not break this way.
#include "core/dberror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class QObject;
class QSqlDriver;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The DbError of a statement that failed on `driver` with Qt's `error`: of the kind
// ConnectionLost when the driver is PostgreSQL's and its connection is no longer open. One that
// broke under the statement without a word from the server ends the connection attempts of the
// running operation (NoteConnectionBrokeUnanswered, core/database.h).
DbError StatementError(const QSqlError& error, const QString& sql, const QSqlDriver* driver);

// The same for a statement libpq ran itself on `pg`, with its result (nullptr when libpq ran
// nothing).
DbError PgStatementError(PGconn* pg, const PGresult* result, const QString& sql);

// Whether the driver is PostgreSQL's and its connection is closed or broken (PQstatus).
bool IsConnectionGone(const QSqlDriver* driver);

// Whether the server has ended the session of this open PostgreSQL connection (restarted, the
// session terminated): libpq is first let read, without waiting, what the server sent. False
// for SQLite and for a connection the program closed. Call it on the connection's thread
// while no statement of it runs.
bool SessionEnded(const QSqlDatabase& connection);

// Called by the connection layer for each connection it opens, on the thread that uses it.
void NoteOpenedConnection(const QString& connectionName);

enum class Reconnection {
  Nothing,      // no connection of this thread was broken
  Reconnected,  // every broken connection is open again
  StillAway,    // at least one could not be opened
  Held,         // a ReconnectionHold lives: nothing was reopened
};
enum class WhichConnections {
  All,          // before an operation and after a lost connection: every broken connection
                // (each is first let read what the server sent), also one left waiting for the
                // server (its reopening failed, or was not tried after another's failed)
  Dropped,      // before a timer's work: connections whose session ended since the last try
                // (each is first let read what the server sent); not one left waiting for the
                // server, so that a timer never waits on a server that is away
  NotYetTried,  // only connections found broken since the last try
};
// Reopens the broken PostgreSQL connections of this thread (closed, then opened with their
// settings again; every copy of a connection's handle follows), as one operation
// (OneOperation, core/database.h): once one cannot be opened, the others, and any later ones
// of the running operation, are closed without a try and left waiting for the server, as
// the failed one is. So a server that does not answer holds an operation for one connect
// time-out, however many connections the thread has.
Reconnection ReopenLostConnections(WhichConnections which);

// The text the operator reads for an error that ended an operation. A lost connection is
// reopened first (ReopenLostConnections), and the text says whether that worked; a server
// that had no free connection for the reopening is named as the cause (DbFault::NoFreeConnection).
QString OperatorTextOf(const DbError& error);

// A list that reads its rows as the view asks (outside any handler) and lost its connection
// half-way: the operator is told, through the prompter, once the event loop is back, that the
// rows end early, in OperatorTextOf's words. Nothing is told for other errors.
void TellLostConnectionLater(QObject* context, const DbError& error);

// While one lives on a thread, its connections are not reopened.
class ReconnectionHold {
 public:
  ReconnectionHold();
  ~ReconnectionHold();
  ReconnectionHold(const ReconnectionHold&) = delete;
  ReconnectionHold& operator=(const ReconnectionHold&) = delete;
};
