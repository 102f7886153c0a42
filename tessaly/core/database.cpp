#include "core/database.h"
#include "core/reportconnection.h"
#include "core/workerread.h"

#include "core/appdir.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/openstatements.h"
#include "core/prompter.h"
#include "core/reconnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

std::atomic<int> lockWaitForTesting{0};
std::atomic<int> connectTimeoutForTesting{0};

// SQLite page cache per connection (KiB) and write-ahead log pages between checkpoints.
constexpr int kSqliteCacheKiB = 65536;
constexpr int kSqliteCheckpointPages = 10000;

void Exec(QSqlDatabase& connection, const QString& sql) {
  QSqlQuery query(connection);
  if (!query.exec(sql)) throw StatementError(query.lastError(), sql, connection.driver());
}

// The settings every connection runs with, after it is open.
void PrepareOpenConnection(QSqlDatabase& connection) {
  connection.setNumericalPrecisionPolicy(QSql::HighPrecision);
  if (connection.driverName() == QLatin1String("QSQLITE")) {
    Exec(connection, QStringLiteral("PRAGMA journal_mode = WAL"));
    Exec(connection, QStringLiteral("PRAGMA synchronous = FULL"));
    Exec(connection, QStringLiteral("PRAGMA busy_timeout = %1").arg(LockWaitMs()));
    // A year of records touches a leaf of each card index per card: a page cache that holds
    // them (filled on demand) and checkpoints that write a page once for many commits keep
    // the cost of storing a batch from growing with the history.
    Exec(connection, QStringLiteral("PRAGMA cache_size = -%1").arg(kSqliteCacheKiB));
    Exec(connection, QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kSqliteCheckpointPages));
    WatchWritesBesideOpenStatements(connection);
  } else {
    Exec(connection, QStringLiteral("SET client_min_messages TO WARNING"));
    Exec(connection, QStringLiteral("SET lock_timeout = %1").arg(LockWaitMs()));
  }
}

// The settings of a PostgreSQL connection besides its address and login. A server has the
// connect time-out to answer a new connection. An open one whose host acknowledges nothing for
// as long is broken: the TCP user time-out bounds what was sent and not acknowledged (a
// statement sent to a host that went silent), and keep-alive probes, sent after half the
// time-out without traffic and again after another half, find a host that went silent while a
// statement runs or while the connection waits. A live server's host answers the probes
// whatever its statement does, so no statement is cut for its length.
//
// The server watches the session the same way (its own keep-alive and user time-out, asked for
// in the session's start-up options): a session the program gave up when the network fell
// silent ends on the server too, soon after, with its locks (a terminal's collection lock) and
// its connection slot, instead of living on until the server's system gives up on it (two
// hours by default) and keeping the terminal from being collected. A live workstation's host
// answers the probes however long the program leaves the session idle.
QString PostgresConnectOptions() {
  const int timeout = ConnectTimeoutS();
  const int probeAfter = std::max(1, timeout / 2);
  const int probes = 2;
  const QString serverSide =
      QStringLiteral("-c tcp_keepalives_idle=%1 -c tcp_keepalives_interval=%1 -c tcp_keepalives_count=%2 "
                     "-c tcp_user_timeout=%3")
          .arg(probeAfter)
          .arg(probes)
          .arg(timeout * 1000);
  return QStringLiteral(
             "connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%2;tcp_user_timeout=%3;"
             "options='%4'")
      .arg(timeout)
      .arg(probeAfter)
      .arg(timeout * 1000)
      .arg(serverSide);
}

// What a PostgreSQL server answered a connection it did not take.
struct ServerReply {
  bool answered = false;  // it took part: refused with its SQLSTATE, asked for a password or took it
  QString state;          // the SQLSTATE of its refusal
};

// libpq's message in the form PQERRORS_SQLSTATE gives it: a line "SEVERITY:  SQLSTATE" (the
// severity in the server's language) after the client library's own words.
QString SqlStateOf(const char* message) {
  static const QRegularExpression line(QStringLiteral(":  ([0-9A-Z]{5})$"), QRegularExpression::MultilineOption);
  QString state;
  for (QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(message)); it.hasNext();)
    state = it.next().captured(1);
  return state;
}

// Asks the server of a PostgreSQL connection that could not be opened what it answers the same
// connection now, for at most `budget`. Qt's driver keeps nothing of a failed opening but
// libpq's text, which libpq and the server both give in the operator's language; libpq is
// therefore asked itself, for messages of only their severity and SQLSTATE.
ServerReply AskServer(const QSqlDatabase& connection, std::chrono::milliseconds budget) {
  if (budget <= std::chrono::milliseconds::zero()) return {};
  QList<QByteArray> keywords, values;
  const auto set = [&](const char* keyword, const QString& value) {
    keywords << keyword;
    values << value.toUtf8();
  };
  if (!connection.hostName().isEmpty()) set("host", connection.hostName());
  if (connection.port() > 0) set("port", QString::number(connection.port()));
  set("dbname", connection.databaseName());
  if (!connection.userName().isEmpty()) set("user", connection.userName());
  if (!connection.password().isEmpty()) set("password", connection.password());
  std::vector<const char*> keywordArray, valueArray;
  for (qsizetype i = 0; i < keywords.size(); ++i) {
    keywordArray.push_back(keywords[i].constData());
    valueArray.push_back(values[i].constData());
  }
  keywordArray.push_back(nullptr);
  valueArray.push_back(nullptr);

  PGconn* pg = PQconnectStartParams(keywordArray.data(), valueArray.data(), 0);
  if (!pg) return {};
  const auto finish = qScopeGuard([pg] { PQfinish(pg); });
  PQsetErrorVerbosity(pg, PQERRORS_SQLSTATE);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(pg) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return {};
    pollfd socket{PQsocket(pg), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&socket, 1, int(left.count()) + 1);
    if (ready == 0 || (ready < 0 && errno != EINTR)) return {};
    if (ready > 0) state = PQconnectPoll(pg);
  }
  if (PQstatus(pg) == CONNECTION_OK) return {true, {}};
  const QString sqlState = SqlStateOf(PQerrorMessage(pg));
  // A server that asked for a password answered, whatever libpq then had to give it.
  return {!sqlState.isEmpty() || PQconnectionUsedPassword(pg), sqlState};
}

// The error of a PostgreSQL connection that could not be opened, from libpq's text and what
// the server answered. `likeAnOpenOne`: a second connection to a database the program reached
// before, so a server that does not take it now, without a kind of its own, is a lost
// connection.
DbError PostgresOpenError(const QString& text, const ServerReply& reply, bool likeAnOpenOne) {
  if (!reply.answered)
    return likeAnOpenOne ? DbError::FromDatabase(text, {}, {}, true) : DbError::NoServerAnswered(text);
  const bool kindOfItsOwn = FaultOfCode(reply.state) != DbFault::Other;
  return DbError::FromDatabase(text, {}, reply.state, likeAnOpenOne && !kindOfItsOwn);
}

// The innermost running operation of this thread; its failedConnection is what ended its
// connection attempts, as a connection opened like an open one meets it.
thread_local OneOperation::State* runningOperation = nullptr;

// How deep in event loops this thread runs: a modal form or a message box runs one inside the
// handler that opened it.
int EventLoopLevel() { return QThread::currentThread()->loopLevel(); }

QString TextOf(const QSqlError& error) {
  const QString text = error.databaseText().trimmed();
  return text.isEmpty() ? error.text() : text;
}

// Opens `connection`; the error when it cannot be opened. In an operation whose connection
// attempts have ended, a PostgreSQL connection is not tried: it fails at once with what ended
// them, and a PostgreSQL connection that fails ends them.
std::optional<DbError> Open(QSqlDatabase& connection, bool likeAnOpenOne) {
  if (BackendOf(connection) != Backend::PostgreSQL) {
    if (connection.open()) return std::nullopt;
    const QSqlError error = connection.lastError();
    return DbError::FromDatabase(TextOf(error), {}, error.nativeErrorCode());
  }
  // Within an operation the program has reached the server before.
  if (runningOperation && runningOperation->failedConnection) return runningOperation->failedConnection;
  QElapsedTimer waited;
  waited.start();
  if (connection.open()) return std::nullopt;
  // The opening and the question share one connect time-out: a server that did not answer the
  // one in time leaves the other none.
  const std::chrono::milliseconds left{qint64(ConnectTimeoutS()) * 1000 - waited.elapsed()};
  const QString text = TextOf(connection.lastError());
  const ServerReply reply = AskServer(connection, left);
  if (runningOperation) runningOperation->failedConnection = PostgresOpenError(text, reply, true);
  return PostgresOpenError(text, reply, likeAnOpenOne);
}

// `likeAnOpenOne`: a second connection to a database the program reached before
// (PostgresOpenError).
QSqlDatabase OpenPrepared(QSqlDatabase connection, bool likeAnOpenOne = false) {
  if (const std::optional<DbError> failure = Open(connection, likeAnOpenOne)) {
    const QString name = connection.connectionName();
    connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw *failure;
  }
  try {
    PrepareOpenConnection(connection);
  } catch (...) {
    CloseDatabase(connection);
    throw;
  }
  NoteOpenedConnection(connection.connectionName());
  return connection;
}

void ForgetClosedConnection(const QString& name) {
  if (!QSqlDatabase::contains(name)) return;
  {
    QSqlDatabase existing = QSqlDatabase::database(name, false);
    if (existing.isOpen()) throw DbError(QStringLiteral("数据库连接已打开：") + name);
  }
  QSqlDatabase::removeDatabase(name);
}

QSqlDatabase OpenSQLite(const QString& path, const QString& connectionName) {
  QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
  connection.setDatabaseName(path);
  connection.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs()));
  return OpenPrepared(connection);
}

QString ShortLivedConnectionName() {
  return QStringLiteral("short-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const char* const kNotOpenedWarning = "数据库打开错误,数据库可能未创建或配置文件有误！";

// What the start-up tells the operator when the program's connection could not be opened.
QString StartWarningOf(const DbError& error) {
  switch (error.Fault()) {
    case DbFault::NoServer:
    case DbFault::ConnectionLost:  // the server takes no sessions while it starts or stops
      return QString::fromUtf8(kNoServerText);
    case DbFault::NoFreeConnection:
      return error.Message();
    default:
      return QString::fromUtf8(kNotOpenedWarning);
  }
}

void RunThenClose(QSqlDatabase connection, const std::function<void(const QSqlDatabase&)>& work) {
  try {
    work(connection);
  } catch (...) {
    CloseDatabase(connection);
    throw;
  }
  CloseDatabase(connection);
}

}  // namespace

int LockWaitMs() {
  const int shortened = lockWaitForTesting.load();
  return shortened > 0 ? shortened : kSqliteBusyTimeoutMs;
}

void SetLockWaitForTesting(int milliseconds) { lockWaitForTesting = milliseconds; }

int ConnectTimeoutS() {
  const int shortened = connectTimeoutForTesting.load();
  return shortened > 0 ? shortened : kPostgresConnectTimeoutS;
}

void SetConnectTimeoutForTesting(int seconds) { connectTimeoutForTesting = seconds; }

OneOperation::OneOperation() {
  const int loopLevel = EventLoopLevel();
  // A handler called by the running operation's run, not by an event loop entered since.
  joined_ = runningOperation && runningOperation->loopLevel >= loopLevel;
  if (joined_) return;
  own_.loopLevel = loopLevel;
  enclosing_ = runningOperation;
  runningOperation = &own_;
}

OneOperation::~OneOperation() {
  if (!joined_) runningOperation = enclosing_;
}

void NoteConnectionBrokeUnanswered(const DbError& failure) {
  if (runningOperation && !runningOperation->failedConnection) runningOperation->failedConnection = failure;
}

std::optional<DbError> FailedConnectionOfThisOperation() {
  if (!runningOperation) return std::nullopt;
  return runningOperation->failedConnection;
}

bool IsSQLiteDatabaseFile(const QString& path) {
  // SQLite would take an empty file for a new database.
  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) return false;
  // Only SQLite itself opens the file: on Linux closing any other descriptor of it would drop
  // the locks this process's connections hold on it, and another process would then take
  // itself for the last one and remove the write-ahead log under them. SQLite keeps such a
  // descriptor open until the process's last lock on the file is released (the program and
  // Qt's driver link the same libsqlite3).
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(handle, LockWaitMs());
    rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(handle);
  // Any other failure (a lock held too long, a file that cannot be read) is the open's to report.
  return (rc & 0xff) != SQLITE_NOTADB;
}

QSqlDatabase CreateSQLiteFile(const QString& path, const QString& connectionName) {
  ForgetClosedConnection(connectionName);
  // Made here with the owner's mode, since SQLite would make it with the process's umask.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw DbError(QStringLiteral("无法创建数据库文件：%1（%2）").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  ::close(fd);
  return OpenSQLite(path, connectionName);
}

TDM_main& DM_main() {
  static TDM_main module;
  return module;
}

QSqlDatabase OpenDatabase(const DataLink& link, const QString& connectionName) {
  ForgetClosedConnection(connectionName);
  if (link.backend == Backend::SQLite) {
    // Opening a missing file would create an empty database, and opening any other file
    // would turn it into one; neither is ever what is meant.
    if (!QFileInfo(link.dataSource).isFile())
      throw DbError(QStringLiteral("找不到数据库文件：") + link.dataSource);
    if (!IsSQLiteDatabaseFile(link.dataSource))
      throw DbError(QStringLiteral("不是SQLite数据库文件：") + link.dataSource);
    return OpenSQLite(link.dataSource, connectionName);
  }
  QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
  connection.setHostName(link.dataSource);
  connection.setPort(link.port);
  connection.setDatabaseName(link.database);
  connection.setUserName(link.user);
  if (link.hasPassword) connection.setPassword(link.password);
  connection.setConnectOptions(PostgresConnectOptions());
  return OpenPrepared(connection);
}

QSqlDatabase OpenDatabaseLike(const QSqlDatabase& model, const QString& connectionName) {
  ForgetClosedConnection(connectionName);
  // Cloning by name is safe from another thread than the model's.
  return OpenPrepared(QSqlDatabase::cloneDatabase(model.connectionName(), connectionName), true);
}

void WithDatabase(const DataLink& link, const std::function<void(const QSqlDatabase&)>& work) {
  RunThenClose(OpenDatabase(link, ShortLivedConnectionName()), work);
}

void WithDatabaseLike(const QSqlDatabase& model, const std::function<void(const QSqlDatabase&)>& work) {
  RunThenClose(OpenDatabaseLike(model, ShortLivedConnectionName()), work);
}

bool ReopenDatabase(const QString& connectionName) {
  QSqlDatabase connection = QSqlDatabase::database(connectionName, false);
  if (!connection.isValid()) return false;
  connection.close();
  if (Open(connection, true)) return false;
  try {
    PrepareOpenConnection(connection);
  } catch (const DbError&) {
    connection.close();
    return false;
  }
  return true;
}

void CloseDatabase(QSqlDatabase& connection) {
  const QString name = connection.connectionName();
  connection.close();
  connection = QSqlDatabase();
  if (!name.isEmpty()) QSqlDatabase::removeDatabase(name);
}

bool TryConnectDB(QString* error, QString* startWarning) {
  DisconnectDB();
  QString reason;
  const std::optional<DataLink> link = ReadDataLinkFile(DataLinkFilePath(), &reason);
  if (!link) {
    if (error) *error = reason;
    if (startWarning) *startWarning = QString::fromUtf8(kNotOpenedWarning);
    return false;
  }
  try {
    DM_main().acn = OpenDatabase(*link, kMainConnectionName);
    DM_main().link = *link;
  } catch (const DbError& e) {
    if (error) *error = e.Message();
    if (startWarning) *startWarning = StartWarningOf(e);
    return false;
  }
  return true;
}

void ConnectDB() {
  QString startWarning;
  if (TryConnectDB(nullptr, &startWarning)) return;
  EndWithoutDatabase(startWarning);
}

void EndWithoutDatabase(const QString& startWarning) {
  CurrentPrompter().ShowWarning(startWarning, QStringLiteral("警告"));
  std::exit(0);
}

void CloseProgramConnections() {
  CloseReportConnection();
  CloseWorkerConnection();  // on its own thread, before the others are closed here
  for (const QString& name : QSqlDatabase::connectionNames()) {
    if (name == QLatin1String(kMainConnectionName)) continue;
    QSqlDatabase connection = QSqlDatabase::database(name, false);
    if (connection.isValid()) CloseDatabase(connection);
  }
  DisconnectDB();
}

void DisconnectDB() {
  CloseReportConnection();  // it follows the program's connection
  CloseWorkerConnection();  // the summaries' reading thread's, too
  if (DM_main().acn.isValid() || QSqlDatabase::contains(kMainConnectionName)) {
    DM_main().acn.close();
    DM_main().acn = QSqlDatabase();
    QSqlDatabase::removeDatabase(kMainConnectionName);
  }
  DM_main().link = DataLink();
}
