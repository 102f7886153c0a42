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
#include <optional>

// A lock of the database shared by every workstation, taken without waiting: on PostgreSQL a
// session advisory lock (space, key) of the connection given; on SQLite a write lock on byte
// `key` (or `key` + 256 for the other spaces) of the lock file beside the database file.
class DatabaseLock
{
public:
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Whether the lock is still this object's: false once the PostgreSQL session that held
    // it is gone. Never throws.
    bool StillHeld() const;

    // The lock file of an SQLite database file.
    static QString LockFilePath(const QString& databaseFile);

protected:
    // Takes the lock: the lock file's descriptor on SQLite, -1 on PostgreSQL; nothing when
    // another holds it. Throws DbError when it cannot be asked for.
    static std::optional<int> Acquire(const QSqlDatabase& connection, int space, int key, int fileByte);
    DatabaseLock(const QSqlDatabase& connection, int space, int key, int fileDescriptor);

private:

    QSqlDatabase FConnection;  // PostgreSQL: the session holding the lock
    int FSpace;
    int FKey;
    int FFile;  // SQLite: the lock file, -1 on PostgreSQL
};

class TerminalCollectionLock : public DatabaseLock
{
public:
    using DatabaseLock::DatabaseLock;
    // Takes the terminal's lock without waiting; null when another holds it. Throws DbError
    // when the lock cannot be asked for (a query that fails, a lock file that cannot be
    // opened). On PostgreSQL the lock is the connection's: keep the connection open while it
    // is held. (A batch must not be acknowledged once StillHeld() is false: another may have
    // taken the lock and the batch meanwhile.)
    static std::unique_ptr<TerminalCollectionLock> TryTake(const QSqlDatabase& connection, int terminal);
};

// GreySettlementLock: one settlement of grey records at a time, on any workstation. Two
// settlers reading the same grey rows would each find a transaction not yet in lssj and each
// append it.
class GreySettlementLock : public DatabaseLock
{
public:
    using DatabaseLock::DatabaseLock;
    // Null when another settlement holds it; throws DbError as TerminalCollectionLock does.
    static std::unique_ptr<GreySettlementLock> TryTake(const QSqlDatabase& connection);
};
