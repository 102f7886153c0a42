// TerminalCollectionLock: one process at a time, on any workstation, fetches, stores and
// acknowledges the records of a terminal. Two collectors that fetched the same batch would
// each acknowledge it, and the second acknowledgement would make the terminal drop records
// that nobody stored.
//
// The lock lives with the database: on PostgreSQL a session advisory lock of the connection
// given (released when the session ends, also when its process is killed); on SQLite a lock
// on one byte per terminal of the file beside the database file ("<database>-terminals.lock"),
// held by an open file description of this lock object (released when it is closed, also by
// a killed process). Locks of two objects exclude each other within one process too.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

class TerminalCollectionLock
{
public:
    // Takes the terminal's lock without waiting; null when another holds it. Throws DbError
    // when the lock cannot be asked for (a query that fails, a lock file that cannot be
    // opened). On PostgreSQL the lock is the connection's: keep the connection open while it
    // is held.
    static std::unique_ptr<TerminalCollectionLock> TryTake(const QSqlDatabase& connection, int terminal);
    ~TerminalCollectionLock();
    TerminalCollectionLock(const TerminalCollectionLock&) = delete;
    TerminalCollectionLock& operator=(const TerminalCollectionLock&) = delete;

    // Whether the lock is still this object's: false once the PostgreSQL session that held
    // it is gone (a batch must then not be acknowledged: another may have taken the lock and
    // the batch meanwhile). Never throws.
    bool StillHeld() const;

    // The lock file of an SQLite database file.
    static QString LockFilePath(const QString& databaseFile);

private:
    TerminalCollectionLock(const QSqlDatabase& connection, int terminal, int fileDescriptor);

    QSqlDatabase FConnection;  // PostgreSQL: the session holding the lock
    int FTerminal;
    int FFile;  // SQLite: the lock file, -1 on PostgreSQL
};
