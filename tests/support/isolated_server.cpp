/*
 * Runs a throwaway PostgreSQL cluster that the program reaches over a veth link into a network
 * namespace of its own. The constructor calls Start, which builds the namespace and link, sets up
 * a cluster as postgres in a temporary folder, starts it inside the namespace and creates the test
 * database. Each shell step goes through Run, which stores a failing command's output in failure_.
 * linked_ and running_ record how far Start got, so the destructor undoes only that much. Link
 * gives the TCP route over the link; Watcher uses the cluster's Unix-domain socket in the same
 * folder, which SetSilent leaves alone.
 */
#include "isolated_server.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace {

// A command that does not end within this is taken for hung (an initdb or a server start takes
// a few seconds).
constexpr int kCommandGuardMs = 120000;
constexpr int kServerPort = 5432;

// Folder names are compared as numbers, so with 9, 14 and 16 installed, 16 is chosen where a text
// sort would pick 9; a name that is not a number counts as 0. Empty when nothing is installed.
QString PostgresBinaries() {
  QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// Runs the command; its output when it fails.
std::optional<QString> RunCommand(const QStringList& command) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(command.first(), command.mid(1));
  // A command that runs past the guard is killed and waited for before this returns, so it does
  // not outlive the call.
  if (!process.waitForFinished(kCommandGuardMs)) {
    process.kill();
    process.waitForFinished();
    return command.join(' ') + QStringLiteral(": did not end");
  }
  // Success needs a normal exit with code 0; a crash or a non-zero code returns the command line
  // followed by its merged stdout and stderr.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return std::nullopt;
  return command.join(' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
}

// An address of 198.18.0.0/15 (set aside for network tests) at `offset` in this process's own
// block of four, so that test processes side by side use links of their own.
QString AddressOfThisProcess(int offset) {
  const quint32 block = quint32(::getpid()) % (1u << 15);
  const quint32 address = (198u << 24 | 18u << 16) + block * 4 + quint32(offset);
  return QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg(address >> 16 & 255).arg(address >> 8 & 255).arg(address & 255);
}

}  // namespace

QString IsolatedServer::Unavailable() {
  // The last check adds and then deletes a real probe namespace, because being root alone does not
  // show that one can be made.
  if (::geteuid() != 0) return QStringLiteral("network namespaces need root");
  if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) return QStringLiteral("no ip command (iproute2)");
  if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) return QStringLiteral("no runuser command");
  if (!::getpwnam("postgres")) return QStringLiteral("no postgres user");
  if (PostgresBinaries().isEmpty()) return QStringLiteral("no PostgreSQL server installed");
  const QString probe = QStringLiteral("tessaly-probe-%1").arg(::getpid());
  if (const auto failure = RunCommand({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), probe}))
    return QStringLiteral("no network namespace can be made here: ") + *failure;
  RunCommand({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), probe});
  return {};
}

IsolatedServer::IsolatedServer(const QString& database)
    : database_(database),
      namespace_(QStringLiteral("tessaly-silent-%1").arg(::getpid())),
      programSide_(QStringLiteral("tsl%1p").arg(::getpid())),
      serverSide_(QStringLiteral("tsl%1s").arg(::getpid())),
      programAddress_(AddressOfThisProcess(1)),
      serverAddress_(AddressOfThisProcess(2)),
      pgBin_(PostgresBinaries()) {
  // Start returns false without a message only when the temporary folder is invalid; this gives
  // that case a message too.
  if (!Start() && failure_.isEmpty()) failure_ = QStringLiteral("the isolated server did not start");
}

// Replaces any earlier message; a success leaves failure_ as it was.
bool IsolatedServer::Run(const QStringList& command) {
  if (const auto failure = RunCommand(command)) {
    failure_ = *failure;
    return false;
  }
  return true;
}

bool IsolatedServer::Start() {
  const QString ip = QStringLiteral("ip");
  const QStringList inNamespace{ip, QStringLiteral("netns"), QStringLiteral("exec"), namespace_};
  const QStringList asPostgres{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")};
  if (!folder_.isValid()) return false;
  // Once the namespace exists, any later step can fail and simply return false, because the
  // destructor deletes the namespace.
  if (!Run({ip, QStringLiteral("netns"), QStringLiteral("add"), namespace_})) return false;
  linked_ = true;  // deleting the namespace deletes both ends of the link
  // programSide_ stays in this namespace and serverSide_ is moved into the new one. Both ends get
  // addresses in the same /30 and are brought up; the server's end is configured from inside the
  // namespace.
  if (!Run({ip, QStringLiteral("link"), QStringLiteral("add"), programSide_, QStringLiteral("type"), QStringLiteral("veth"),
            QStringLiteral("peer"), QStringLiteral("name"), serverSide_, QStringLiteral("netns"), namespace_}) ||
      !Run({ip, QStringLiteral("addr"), QStringLiteral("add"), programAddress_ + QStringLiteral("/30"), QStringLiteral("dev"), programSide_}) ||
      !Run({ip, QStringLiteral("link"), QStringLiteral("set"), programSide_, QStringLiteral("up")}) ||
      !Run(inNamespace + QStringList{ip, QStringLiteral("addr"), QStringLiteral("add"), serverAddress_ + QStringLiteral("/30"),
                                     QStringLiteral("dev"), serverSide_}) ||
      !Run(inNamespace + QStringList{ip, QStringLiteral("link"), QStringLiteral("set"), serverSide_, QStringLiteral("up")}))
    return false;

  const QString data = folder_.filePath(QStringLiteral("data"));
  // postgres must own the folder so it can create the data, the log and the socket there. Trust
  // authentication means no password is needed, and --no-sync skips flushing to disk.
  if (!Run({QStringLiteral("chown"), QStringLiteral("postgres"), folder_.path()}) ||
      !Run(asPostgres + QStringList{pgBin_ + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"),
                                    QStringLiteral("postgres"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
                                    QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")}))
    return false;
  // The program's end of the link may connect (the cluster lets in only the host itself).
  QFile hba(data + QStringLiteral("/pg_hba.conf"));
  if (!hba.open(QIODevice::Append | QIODevice::Text) ||
      hba.write(QStringLiteral("host all all %1/32 trust\n").arg(programAddress_).toLatin1()) < 0) {
    failure_ = QStringLiteral("pg_hba.conf cannot be written: ") + hba.errorString();
    return false;
  }
  hba.close();
  // The server listens only on its link address, puts its socket in the folder (-k) and runs with
  // fsync off.
  const QString options = QStringLiteral("-c listen_addresses=%1 -p %2 -k %3 -c fsync=off")
                              .arg(serverAddress_)
                              .arg(kServerPort)
                              .arg(folder_.path());
  // The server runs inside the namespace, so it can bind serverAddress_. -w makes pg_ctl return
  // only once the server accepts connections, so the connection below can open at once.
  if (!Run(inNamespace + asPostgres +
           QStringList{pgBin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data, QStringLiteral("-l"),
                       folder_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-o"), options,
                       QStringLiteral("start")}))
    return false;
  // From here on the destructor stops the server, even if creating the database fails.
  running_ = true;

  // The connection goes to the built-in postgres database because database_ does not exist yet.
  QSqlDatabase maintenance = SocketConnection(QStringLiteral("isolated-maintenance"), QStringLiteral("postgres"));
  bool created = maintenance.open();
  if (created) {
    QSqlQuery create(maintenance);
    created = create.exec(QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8'").arg(database_));
    if (!created) failure_ = create.lastError().text();
  } else {
    failure_ = maintenance.lastError().text();
  }
  maintenance.close();
  // Every handle to the connection is released before removeDatabase, as Qt expects.
  maintenance = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("isolated-maintenance"));
  return created;
}

IsolatedServer::~IsolatedServer() {
  if (QSqlDatabase::contains(QStringLiteral("isolated-watcher"))) {
    QSqlDatabase::database(QStringLiteral("isolated-watcher"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("isolated-watcher"));
  }
  // Immediate mode does not wait for clients, and -w waits until the server has stopped before the
  // namespace is deleted.
  if (running_)
    RunCommand({QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                pgBin_ + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")),
                QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
  if (linked_) RunCommand({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), namespace_});
}

// This route runs over the link, so SetSilent affects it. No password is needed because of the
// trust line added to pg_hba.conf.
DataLink IsolatedServer::Link() const {
  DataLink link;
  link.backend = Backend::PostgreSQL;
  link.dataSource = serverAddress_;
  link.port = kServerPort;
  link.database = database_;
  link.user = QStringLiteral("postgres");
  return link;
}

// A failing ip command is only recorded in failure_; this method reports nothing to the caller.
void IsolatedServer::SetSilent(bool silent) {
  // The server's end down: what either side sends is dropped on the link, and neither is told.
  Run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), namespace_, QStringLiteral("ip"),
       QStringLiteral("link"), QStringLiteral("set"), serverSide_, silent ? QStringLiteral("down") : QStringLiteral("up")});
}

// The first call opens the watcher, and later calls return the same named connection. A failed
// open is not reported, so the caller must check isOpen().
QSqlDatabase IsolatedServer::Watcher() {
  const QString name = QStringLiteral("isolated-watcher");
  if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
  QSqlDatabase watcher = SocketConnection(name, database_);
  watcher.open();
  return watcher;
}

QSqlDatabase IsolatedServer::SocketConnection(const QString& name, const QString& database) const {
  QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
  // libpq treats a host name that is a directory as the folder of a Unix-domain socket, and the
  // port selects the socket file to match the server's -p.
  connection.setHostName(folder_.path());
  connection.setPort(kServerPort);
  connection.setUserName(QStringLiteral("postgres"));
  connection.setDatabaseName(database);
  return connection;
}
