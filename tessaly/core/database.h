#pragma once
// The connection layer over Qt SQL and the data module holding the program's connection.
//
// SQLite connections run in WAL mode with a busy time-out and synchronous=FULL;
// PostgreSQL connections go through QPSQL (the password may come from ~/.pgpass) with a lock
// time-out, so that no statement waits without bound for another workstation.
// One connection per thread: the user-interface thread uses DM_main().acn, other threads
// open their own with OpenDatabaseLike.

#include "core/datalink.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

// The data module: the program's one connection of the user-interface thread.
struct TDM_main {
  QSqlDatabase acn;
  DataLink link;  // where acn was opened from
};
TDM_main& DM_main();

inline constexpr const char* kMainConnectionName = "acn";
inline constexpr int kSqliteBusyTimeoutMs = 10000;
// How long a PostgreSQL statement waits for a lock another connection holds before it fails:
// as long as SQLite waits for its database lock.
inline constexpr int kPostgresLockTimeoutMs = kSqliteBusyTimeoutMs;
inline constexpr int kPostgresConnectTimeoutS = 10;

// How long a statement of a connection opened from now on waits for another connection's lock
// (SQLite's busy time-out, PostgreSQL's lock_timeout): kSqliteBusyTimeoutMs, unless a test has
// shortened it to meet a lock held past the wait without waiting the whole of it.
int LockWaitMs();
// 0 gives back the program's own wait.
void SetLockWaitForTesting(int milliseconds);

// Opens a connection named connectionName (replacing a closed one of that name).
// Throws DbError when the database cannot be opened. An SQLite file is opened only when it is
// already an SQLite database (SQLite reads its schema): a missing file is refused rather than
// created, and any other file (also an empty one) is refused without a byte written to it.
QSqlDatabase OpenDatabase(const DataLink& link, const QString& connectionName);

// Whether SQLite reads the file as a database (a read-only connection reads its schema). A
// missing or empty file is not one. Nothing but SQLite opens the file, so this may run while
// other connections of the process are open.
bool IsSQLiteDatabaseFile(const QString& path);

// Creates a new SQLite database file, readable and writable by its owner only (its -wal and
// -shm files follow the database's mode), and opens it like OpenDatabase. Throws DbError when
// the file exists already or cannot be made.
QSqlDatabase CreateSQLiteFile(const QString& path, const QString& connectionName);

// Opens a second connection to the same database as `model` (another thread's own
// connection), under a new name. Call it in the thread that will use the connection.
QSqlDatabase OpenDatabaseLike(const QSqlDatabase& model, const QString& connectionName);

// Opens a short-lived connection under a name of its own, runs the work on it and closes it,
// also when the work throws.
void WithDatabase(const DataLink& link, const std::function<void(const QSqlDatabase&)>& work);

// Opens a second connection like `model` under a name of its own (OpenDatabaseLike), runs the
// work on it and closes it, also when the work throws: what the work sets on its connection
// ends with it.
void WithDatabaseLike(const QSqlDatabase& model, const std::function<void(const QSqlDatabase&)>& work);

// Closes the connection of that name and opens it again with its settings (a server
// connection that broke); every copy of its handle follows. False when it cannot be opened:
// it then stays closed.
bool ReopenDatabase(const QString& connectionName);

// Closes the connection and forgets its name. Copies of the handle held elsewhere become
// invalid.
void CloseDatabase(QSqlDatabase& connection);

// Opens DM_main().acn from the Data Link file in AppDir. False with a reason on failure.
bool TryConnectDB(QString* error = nullptr);

// Opens DM_main().acn; on any failure ends the process as EndWithoutDatabase does.
void ConnectDB();

// After DM_main().acn could not be opened: shows "无法连接数据库服务器，请检查服务器是否已启动
// 及网络连接" when the Data Link file names a PostgreSQL server that does not answer (nothing
// answers at its address, or it takes no sessions while it starts or stops), otherwise
// "数据库打开错误,数据库可能未创建或配置文件有误！" (a missing database or file, a wrong setting),
// both with the caption "警告", and ends the process with exit code 0.
[[noreturn]] void EndWithoutDatabase();

// Closes DM_main().acn (end of the run, tests).
void DisconnectDB();

// The end of the run: closes every connection of this thread that is still open (the
// report connection, a list's or a query's own, any other opened with OpenDatabaseLike) and
// then DM_main().acn, last. Closing a connection finishes its statements first. Once the last
// connection to an SQLite file is closed, SQLite folds the write-ahead log back into the file
// and removes it, so the file alone holds every row. Connections of other threads are closed
// by their threads, which must have ended before.
void CloseProgramConnections();
