// Opening the program's connection from the Data Link file.

#include "core/appdir.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/query.h"
#include "core/transaction.h"
#include "db_fixture.h"
#include "file_mode.h"
#include "server_proxy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <iostream>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

class Connect : public DbTest {};

TEST_P(Connect, OpensFromTheDataLinkFileBesideTheProgram) {
  EXPECT_TRUE(db().isOpen());
  EXPECT_EQ(DM_main().link.backend, backend());
  if (backend() == Backend::SQLite) {
    EXPECT_EQ(QueryScalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryScalar("PRAGMA synchronous"), "2");  // FULL
  }
}

TEST_P(Connect, AMissingOrBrokenFileOrAnUnreachableDatabaseFails) {
  QString reason;
  ASSERT_TRUE(QFile::remove(DataLinkFilePath()));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(db().isOpen());
  EXPECT_EQ(reason, "找不到数据库连结文件：" + DataLinkFilePath());

  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), "Provider=SQLite;Data Source=missing.db"));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(QFile::exists(AppDir() + "missing.db"));  // never created by opening
  EXPECT_EQ(reason, "找不到数据库文件：" + QFileInfo(AppDir() + "missing.db").absoluteFilePath());

  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(),
                                "Provider=PostgreSQL;Data Source=127.0.0.1;Port=1;Initial Catalog=x;User ID=y"));
  EXPECT_FALSE(TryConnectDB(&reason));
  EXPECT_FALSE(reason.isEmpty());
}

// A Data Source naming a file that is not an SQLite database (an empty file, a text file)
// outside the program folder: the file is refused and stays exactly as it was.
TEST(ConnectSQLite, AFileThatIsNoDatabaseIsRefusedAndLeftUntouched) {
  QTemporaryDir home, elsewhere;
  SetAppDir(home.path());
  const QByteArray contents[] = {QByteArray(), QByteArray("quarterly figures\n"), QByteArray("SQLite format 2\0xxxxxxxxxx", 26)};
  for (const QByteArray& bytes : contents) {
    const QString stranger = elsewhere.filePath("figures.txt");
    {
      QFile file(stranger);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), "Provider=SQLite;Data Source=" + stranger));
    QString reason;
    EXPECT_FALSE(TryConnectDB(&reason));
    EXPECT_FALSE(DM_main().acn.isOpen());
    EXPECT_EQ(reason, "不是SQLite数据库文件：" + stranger);
    QFile file(stranger);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QFile::exists(stranger + "-wal"));
    EXPECT_FALSE(QFile::exists(stranger + "-shm"));
    EXPECT_FALSE(QFile::exists(stranger + "-journal"));
  }
  SetAppDir(QString());
}

// The card key's stored form is only an encoding: the database and its -wal and -shm files
// are their owner's alone.
TEST_P(Connect, TheSQLiteDatabaseAndItsWalFilesAreTheOwnersAlone) {
  if (backend() != Backend::SQLite) GTEST_SKIP() << "SQLite only";
  ExecCommand("INSERT INTO jhsz (jh) VALUES (?)", {"001"});  // the -wal and -shm exist while open
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const QString file = DM_main().link.dataSource + suffix;
    ASSERT_TRUE(QFile::exists(file)) << suffix;
    EXPECT_EQ(FileMode(file), 0600) << suffix;
  }
}

// Writes the messages to stderr, where the death test reads them.
class StderrPrompter : public RecordingPrompter {
 public:
  void ShowWarning(const QString& text, const QString& caption) override {
    std::cerr << caption.toStdString() << ": " << text.toStdString() << std::endl;
  }
};

constexpr const char* kNotOpened = "数据库打开错误,数据库可能未创建或配置文件有误！";
constexpr const char* kNoServer = "无法连接数据库服务器，请检查服务器是否已启动及网络连接";

// ConnectDB shows its warning and ends the process with exit code 0.
void ExpectConnectDBWarnsAndEnds(const char* warning = kNotOpened) {
  EXPECT_EXIT(
      {
        StderrPrompter messages;
        SetPrompter(&messages);
        ConnectDB();
        std::exit(3);
      },
      testing::ExitedWithCode(0), std::string("警告: ") + warning);
}

TEST_P(Connect, ConnectDBShowsTheWarningAndEndsTheProcess) {
  ASSERT_TRUE(QFile::remove(DataLinkFilePath()));
  ExpectConnectDBWarnsAndEnds();
  // The ended process took none of this process's server sessions with it.
  if (backend() == Backend::PostgreSQL) {
    EXPECT_TRUE(HoldsTestPostgresDatabase());
  }
}

// A server that does not answer is named as the cause, and so is a server without a free
// connection; a database the server does not have is the database's or the settings' fault, as
// before (ConnectDB shows the warning, ConnectDBShowsTheWarningAndEndsTheProcess). The warning
// comes within one connect time-out: a server that accepts connections and never answers is not
// waited for twice.
TEST_P(Connect, AServerThatDoesNotAnswerOrHasNoFreeConnectionIsToldApartFromAMissingDatabase) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "PostgreSQL only";
  constexpr int kConnectTimeoutS = 6;
  SetConnectTimeoutForTesting(kConnectTimeoutS);
  const auto restoreTimeout = qScopeGuard([] { SetConnectTimeoutForTesting(0); });
  const DataLink server = DM_main().link;
  // Said on a session of the server's maintenance database.
  const auto limitConnections = [server](int limit) {
    DataLink maintenance = server;
    maintenance.database = "postgres";
    WithDatabase(maintenance, [&](const QSqlDatabase& session) {
      ExecCommand(session, QString("ALTER DATABASE \"%1\" CONNECTION LIMIT %2").arg(server.database).arg(limit));
    });
  };
  const ServerProxy silent(server.port, true);
  const struct {
    const char* name;
    std::function<void(DataLink&)> change;
    const char* warning;
    int connectionLimit = -1;  // of the database, during the start
  } cases[] = {
      {"nothing listens at the address",
       [](DataLink& link) {
         link.dataSource = "127.0.0.1";
         link.port = 1;
       },
       kNoServer},
      {"the server accepts connections and never answers",
       [&](DataLink& link) { link.port = silent.Port(); }, kNoServer},
      {"the server has no such database", [](DataLink& link) { link.database = "no_such_database"; }, kNotOpened},
      {"the server has no free connection for the database", [](DataLink&) {},
       "数据库服务器没有空闲连接，请稍后再试（53300）", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataLink link = server;
    c.change(link);
    ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), DataLinkInitString(link)));
    if (c.connectionLimit >= 0) limitConnections(c.connectionLimit);
    const auto restoreLimit = qScopeGuard([&] {
      if (c.connectionLimit >= 0) limitConnections(-1);
    });
    QElapsedTimer waited;
    waited.start();
    QString reason, warning;
    EXPECT_FALSE(TryConnectDB(&reason, &warning));
    EXPECT_LT(waited.elapsed(), (kConnectTimeoutS + 4) * 1000);
    EXPECT_EQ(warning, QString::fromUtf8(c.warning)) << reason.toStdString();
  }
}

TEST_P(Connect, AStrangerFileGivesTheWarningAndEndsTheProcess) {
  if (backend() != Backend::SQLite) GTEST_SKIP() << "SQLite only";
  const QString stranger = home() + "empty.txt";
  ASSERT_TRUE(QFile(stranger).open(QIODevice::WriteOnly));
  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), "Provider=SQLite;Data Source=" + stranger));
  ExpectConnectDBWarnsAndEnds();
  EXPECT_EQ(QFileInfo(stranger).size(), 0);
}

TESSALY_DB_TEST_SUITE(Connect);

class PasswordFile : public DbTest {};

// A PostgreSQL Data Link without a password takes it from the standard password file.
TEST_P(PasswordFile, SuppliesTheServerPassword) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "PostgreSQL only";
  DataLink link = DM_main().link;
  ASSERT_TRUE(link.hasPassword);
  const QString passFile = home() + "pgpass";
  {
    QFile file(passFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString("%1:%2:%3:%4:%5\n").arg(link.dataSource).arg(link.port).arg(link.database, link.user, link.password).toUtf8());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  link.hasPassword = false;
  link.password.clear();
  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), DataLinkInitString(link)));
  const QByteArray saved = qgetenv("PGPASSFILE");
  qputenv("PGPASSFILE", passFile.toUtf8());
  QString reason;
  EXPECT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
  qputenv("PGPASSFILE", saved);
  if (saved.isEmpty()) qunsetenv("PGPASSFILE");
}

// Each thread opens its own connection like the main one.
TEST_P(Connect, AnotherThreadOpensItsOwnConnection) {
  std::thread worker([] {
    QSqlDatabase own = OpenDatabaseLike(DM_main().acn, "worker");
    ExecCommand(own, "INSERT INTO jhsz (jh) VALUES (?)", {"007"});
    CloseDatabase(own);
  });
  worker.join();
  EXPECT_EQ(QueryScalar("SELECT jh FROM jhsz"), "007");
}

// The server watches every session of the program as the program watches the server: its own
// keep-alive probes after half the connect time-out, a second after the other half, and a user
// time-out of the whole, so a session the program gave up when the network fell silent ends on
// the server too, with its locks. Every way the program opens a connection carries them,
// whatever the connect time-out of the moment.
TEST_P(Connect, EveryServerSessionIsWatchedByTheServerAsTheProgramWatchesIt) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "SQLite has no server";
  const auto settingsOf = [](const QSqlDatabase& connection) {
    QStringList settings;
    for (const char* name : {"tcp_keepalives_idle", "tcp_keepalives_interval", "tcp_keepalives_count", "tcp_user_timeout"})
      settings << QueryScalar(connection, "SELECT setting FROM pg_settings WHERE name = ?", {QString::fromLatin1(name)});
    return settings.join(' ');
  };
  const auto cleanUp = qScopeGuard([] { SetConnectTimeoutForTesting(0); });
  const struct {
    int connectTimeoutS;
    QString settings;
  } cases[] = {{0, "5 5 2 10000"}, {3, "1 1 2 3000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connectTimeoutS);
    SetConnectTimeoutForTesting(c.connectTimeoutS);
    ASSERT_TRUE(TryConnectDB());
    EXPECT_EQ(settingsOf(db()), c.settings) << "the program's";
    ASSERT_TRUE(ReopenDatabase(kMainConnectionName));
    EXPECT_EQ(settingsOf(db()), c.settings) << "opened again";
    WithDatabaseLike(db(), [&](const QSqlDatabase& like) { EXPECT_EQ(settingsOf(like), c.settings) << "a second"; });
    WithDatabase(DM_main().link, [&](const QSqlDatabase& own) { EXPECT_EQ(settingsOf(own), c.settings) << "a short-lived"; });
    QString onAnotherThread;
    std::thread worker([&] {
      QSqlDatabase own = OpenDatabaseLike(DM_main().acn, "worker");
      onAnotherThread = settingsOf(own);
      CloseDatabase(own);
    });
    worker.join();
    EXPECT_EQ(onAnotherThread, c.settings) << "another thread's";
  }
}

TESSALY_DB_TEST_SUITE(PasswordFile);

// A second workstation that writes while the first holds a write transaction waits for it
// (SQLite's busy time-out) instead of failing.
TEST_P(Connect, ASecondWriterWaitsForTheFirst) {
  std::atomic<bool> started{false};
  std::string failure;
  {
    Transaction first;
    ExecCommand("INSERT INTO jhsz (jh) VALUES (?)", {"001"});
    std::thread second([&] {
      QSqlDatabase own = OpenDatabaseLike(DM_main().acn, "second-writer");
      try {
        started = true;
        Transaction transaction(own);
        ExecCommand(own, "INSERT INTO jhsz (jh) VALUES (?)", {"002"});
        transaction.Commit();
      } catch (const DbError& error) {
        failure = error.what();
      }
      CloseDatabase(own);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.Commit();
    second.join();
  }
  EXPECT_EQ(failure, "");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM jhsz"), "2");
}
