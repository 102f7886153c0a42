#pragma once
// Statements still stepping on an SQLite connection, and the writes begun beside them.
//
// On SQLite a connection that still has a statement stepping (a query that has not read its
// last row, a grid that has fetched only its first rows) holds a read snapshot. A write lock
// asked for on top of it is refused at once ("database is locked") instead of waiting the busy
// time-out for the other writer: a write begun then fails whenever another connection writes.
// Finish the reader (read it to its end, or finish() it) before the write, or give it a
// connection of its own.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

// The handle of Qt's SQLite driver, or null on another back end (the program and the driver
// link the same libsqlite3).
sqlite3* SqliteHandleOf(const QSqlDatabase& connection);

// The SQL of the statements of an SQLite connection that are still stepping (empty on other
// back ends).
QStringList ActiveStatements(const QSqlDatabase& connection);

// Called with the message each time a write or a transaction begins over an open statement
// (the test programs fail the test on it, even where the caller handles the error); nothing by
// default.
void SetOpenStatementObserver(std::function<void(const QString&)> observer);

// Logs the message and tells the observer.
void ReportOpenStatements(const QString& message);

// Watches every statement of an SQLite connection that writes (any statement that is not
// read-only, in a transaction or not): one that begins while another statement of the
// connection is still active is reported (ReportOpenStatements), and the write goes on.
// Nothing on other back ends.
void WatchWritesBesideOpenStatements(const QSqlDatabase& connection);
