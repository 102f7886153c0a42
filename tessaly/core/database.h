#pragma once
// The connection layer over Qt SQL and the data module holding the program's connection.
//
// SQLite connections run in WAL mode with a busy time-out and synchronous=FULL;
// PostgreSQL connections go through QPSQL (the password may come from ~/.pgpass) with a lock
// time-out, so that no statement waits without bound for another workstation.
// One connection per thread: the user-interface thread uses DM_main().acn, other threads
// open their own with OpenDatabaseLike.

#include "core/datalink.h"
#include "core/dberror.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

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
// How long a PostgreSQL server has to answer: a new connection it has not taken by then fails,
// and an open connection whose server's host has acknowledged nothing for as long is taken for
// broken (PostgreSQL connections run with TCP keep-alive probes and a TCP user time-out of this
// length, which a live host answers however long a statement runs).
inline constexpr int kPostgresConnectTimeoutS = 10;

// How long a statement of a connection opened from now on waits for another connection's lock
// (SQLite's busy time-out, PostgreSQL's lock_timeout): kSqliteBusyTimeoutMs, unless a test has
// shortened it to meet a lock held past the wait without waiting the whole of it.
int LockWaitMs();
// 0 gives back the program's own wait.
void SetLockWaitForTesting(int milliseconds);

// How long a PostgreSQL server has to answer connections opened from now on, in seconds:
// kPostgresConnectTimeoutS, unless a test has shortened it to meet a server that does not
// answer without waiting the whole of it.
int ConnectTimeoutS();
// 0 gives back the program's own time-out.
void SetConnectTimeoutForTesting(int seconds);

// One operation of this thread: one action of the operator (a click, a key) or one tick of a
// timer, with the handlers its run calls in turn (they join it). An operation begun inside an
// event loop that another's run entered (a modal form, a message box, a menu opened by a
// handler) is an action of its own: it begins afresh, and once it ends the operation around it
// goes on as it stood. Once a PostgreSQL connection could not be opened in an operation, or
// broke under a statement without a word from the server (NoteConnectionBrokeUnanswered), no
// further connection is tried until it ends: every later opening or reopening of the thread in
// it fails at once with what the first one met. The program's connections all reach the one
// server of its Data Link, which would answer each the same way, and a server that does not
// answer would hold each for the whole connect time-out. Without one, each opening is tried.
class OneOperation {
 public:
  OneOperation();
  ~OneOperation();
  OneOperation(const OneOperation&) = delete;
  OneOperation& operator=(const OneOperation&) = delete;

  // What ended the connection attempts of an operation, and the event loop it runs in.
  struct State {
    int loopLevel = 0;
    std::optional<DbError> failedConnection;
  };

 private:
  State own_;
  State* enclosing_ = nullptr;  // the operation this one interrupted, while it runs
  bool joined_ = false;         // part of the operation running around it
};

// A PostgreSQL connection of this thread broke under a statement without a word from the server
// (libpq's own text, no SQLSTATE: the network, a host that stopped answering) with `failure`:
// the running operation tries no further connection, and a later opening fails with it.
void NoteConnectionBrokeUnanswered(const DbError& failure);

// The error that ended the connection attempts of the running operation, if one did.
std::optional<DbError> FailedConnectionOfThisOperation();

// Opens a connection named connectionName (replacing a closed one of that name).
// Throws DbError when the database cannot be opened: a PostgreSQL server that refused it is
// asked once more, with libpq and within what is left of the connect time-out, for its SQLSTATE
// (Qt's driver keeps none of a failed opening), so the error has the server's kind
// (DbFault::NoFreeConnection for 53300); one that no server answered is DbFault::NoServer. An SQLite file is opened only when it is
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
// connection), under a new name. Call it in the thread that will use the connection. A server
// that cannot be reached now, or refuses without a kind of its own, is a lost connection
// (DbFault::ConnectionLost).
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

// Opens DM_main().acn from the Data Link file in AppDir. False with a reason on failure, and
// in `startWarning` what the start-up tells the operator then: "无法连接数据库服务器，请检查服务器
// 是否已启动及网络连接" when no PostgreSQL server answered (nothing answers at its address, it
// does not answer within the connect time-out, or it takes no sessions while it starts or
// stops), the text of its kind with the code when the server has no free connection
// ("…（53300）"), otherwise "数据库打开错误,数据库可能未创建或配置文件有误！" (a missing database or
// file, a wrong setting).
bool TryConnectDB(QString* error = nullptr, QString* startWarning = nullptr);

// Opens DM_main().acn; on any failure ends the process as EndWithoutDatabase does.
void ConnectDB();

// After DM_main().acn could not be opened: shows the start warning of TryConnectDB with the
// caption "警告" and ends the process with exit code 0.
[[noreturn]] void EndWithoutDatabase(const QString& startWarning);

// Closes DM_main().acn (end of the run, tests).
void DisconnectDB();

// The end of the run: closes every connection of this thread that is still open (the
// report connection, a list's or a query's own, any other opened with OpenDatabaseLike) and
// then DM_main().acn, last. Closing a connection finishes its statements first. Once the last
// connection to an SQLite file is closed, SQLite folds the write-ahead log back into the file
// and removes it, so the file alone holds every row. Connections of other threads are closed
// by their threads, which must have ended before.
void CloseProgramConnections();
