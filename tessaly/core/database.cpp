#include "core/database.h"
#include "core/reportconnection.h"
#include "core/workerread.h"

#include "core/appdir.h"
#include "core/dberror.h"
#include "core/openstatements.h"
#include "core/prompter.h"
#include "core/reconnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

std::atomic<int> lockWaitForTesting{0};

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

// Whether a connection that could not be opened found no server to talk to (libpq gives no
// code then), rather than a server that refused it.
bool FoundNoServer(const QSqlDatabase& connection, const QSqlError& error) {
  return connection.driverName() == QLatin1String("QPSQL") && error.nativeErrorCode().trimmed().isEmpty();
}

// `likeAnOpenOne`: a second connection to a database the program reached before, so a
// server that cannot be reached now is a lost connection.
QSqlDatabase OpenPrepared(QSqlDatabase connection, bool likeAnOpenOne = false) {
  if (!connection.open()) {
    const QSqlError error = connection.lastError();
    const bool lost = likeAnOpenOne && FoundNoServer(connection, error);
    const QString name = connection.connectionName();
    connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    QString text = error.databaseText().trimmed();
    throw DbError::FromDatabase(text.isEmpty() ? error.text() : text, {}, error.nativeErrorCode(), lost);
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

// Whether nothing answers at the address of the PostgreSQL server the link names, or the
// server answers that it takes no sessions (starting, stopping): libpq's own finding, with
// the link's settings. A server that answers, if only to refuse the database or the user, can
// be reached.
bool ServerUnreachable(const DataLink& link) {
  const QByteArray host = link.dataSource.toUtf8();
  const QByteArray port = QByteArray::number(link.port);
  const QByteArray database = link.database.toUtf8();
  const QByteArray user = link.user.toUtf8();
  const QByteArray timeout = QByteArray::number(kPostgresConnectTimeoutS);
  const char* const keywords[] = {"host", "port", "dbname", "user", "connect_timeout", nullptr};
  const char* const values[] = {host.constData(), port.constData(), database.constData(), user.constData(),
                                timeout.constData(), nullptr};
  const PGPing answer = PQpingParams(keywords, values, 0);
  return answer == PQPING_NO_RESPONSE || answer == PQPING_REJECT;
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
  connection.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kPostgresConnectTimeoutS));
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
  if (!connection.open()) return false;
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

bool TryConnectDB(QString* error) {
  DisconnectDB();
  QString reason;
  const std::optional<DataLink> link = ReadDataLinkFile(DataLinkFilePath(), &reason);
  if (!link) {
    if (error) *error = reason;
    return false;
  }
  try {
    DM_main().acn = OpenDatabase(*link, kMainConnectionName);
    DM_main().link = *link;
  } catch (const DbError& e) {
    if (error) *error = e.Message();
    return false;
  }
  return true;
}

void ConnectDB() {
  if (TryConnectDB()) return;
  EndWithoutDatabase();
}

void EndWithoutDatabase() {
  const std::optional<DataLink> link = ReadDataLinkFile(DataLinkFilePath());
  const bool noServer = link && link->backend == Backend::PostgreSQL && ServerUnreachable(*link);
  CurrentPrompter().ShowWarning(noServer ? QStringLiteral("无法连接数据库服务器，请检查服务器是否已启动及网络连接")
                                         : QStringLiteral("数据库打开错误,数据库可能未创建或配置文件有误！"),
                                QStringLiteral("警告"));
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
