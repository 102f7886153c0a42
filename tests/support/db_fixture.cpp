#include "db_fixture.h"

#include "core/appdir.h"
#include "core/clock.h"
#include "core/datalink.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"

#include <QDir>
#include <cstdlib>
#include <optional>

namespace {

// Fast hashes in tests; production hashes use kPasswordHashIterations.
constexpr int kTestHashIterations = 1000;

std::optional<DataLink> ServerLink() {
  const QString text = qEnvironmentVariable("TESSALY_TEST_PG");
  if (text.isEmpty()) return std::nullopt;
  QString error;
  std::optional<DataLink> link = ParseDataLink(text, QDir::currentPath(), &error);
  if (!link || link->backend != Backend::PostgreSQL) {
    ADD_FAILURE() << "TESSALY_TEST_PG is not a PostgreSQL Data Link string: " << error.toStdString();
    return std::nullopt;
  }
  return link;
}

// The databases on the test server form a pool shared by the test processes: a process
// claims database k by holding an advisory lock on a connection that stays open until the
// process ends, and creates the database the first time it is used. Reusing them spares a
// CREATE and DROP DATABASE per test process.
constexpr int kPoolLockClass = 0x7E55;
constexpr int kPoolSize = 256;
constexpr const char* kPoolLockConnection = "test-pool-lock";
std::optional<DataLink> processDatabase;
int processDatabaseNumber = 0;

DataLink ProcessPostgresDatabase() {
  if (processDatabase) {
    // Without the claim another process may take the database and empty it under this one.
    if (!HoldsTestPostgresDatabase())
      throw DbError(QStringLiteral("this process lost its claim on the test database ") + processDatabase->database);
    return *processDatabase;
  }
  DataLink maintenance = *ServerLink();
  maintenance.database = QStringLiteral("postgres");
  QSqlDatabase lock = OpenDatabase(maintenance, kPoolLockConnection);
  for (int k = 1; k <= kPoolSize; ++k) {
    if (QueryScalar(lock, QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"), {kPoolLockClass, k}) != "true")
      continue;
    DataLink link = *ServerLink();
    link.database = QStringLiteral("%1_pool_%2").arg(link.database).arg(k);
    if (IsQueryEmpty(lock, QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {link.database}))
      CreateEmptyPostgreSQLDatabase(link);
    else  // a test that made it refuse connections may have ended before it could undo that
      ExecCommand(lock, QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true CONNECTION LIMIT -1")
                            .arg(Dialect::Quoted(link.database)));
    processDatabase = link;
    processDatabaseNumber = k;
    return link;
  }
  throw DbError(QStringLiteral("every test database of the pool is in use"));
}

// Empties the process database and installs the shipped scripts.
void ReinstallPostgres(const DataLink& link) {
  WithDatabase(link, [](const QSqlDatabase& connection) {
    ExecCommand(connection, QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE"));
    ExecCommand(connection, QStringLiteral("CREATE SCHEMA public"));
    InstallShippedDatabase(connection, DbTest::kAdminPassword);
  });
}

// The scratch folder of the running test, also removed when a test ends the process on
// purpose (as ConnectDB does in a death test's child, which sets up a folder of its own).
QTemporaryDir* runningTestHome = nullptr;

void RemoveRunningTestHome() {
  if (runningTestHome) runningTestHome->remove();
}

}  // namespace

std::vector<Backend> TestBackends() { return {Backend::SQLite, Backend::PostgreSQL}; }

std::string BackendTestName(const testing::TestParamInfo<Backend>& info) {
  return BackendName(info.param).toStdString();
}

void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend).toStdString(); }

void DbTest::SetUp() {
  if (backend() == Backend::PostgreSQL && qEnvironmentVariable("TESSALY_TEST_PG").isEmpty())
    GTEST_SKIP() << "TESSALY_TEST_PG is not set";
  home_ = std::make_unique<QTemporaryDir>();
  ASSERT_TRUE(home_->isValid());
  static const bool removedAtExit = std::atexit(RemoveRunningTestHome) == 0;
  ASSERT_TRUE(removedAtExit);
  runningTestHome = home_.get();
  SetAppDir(home_->path());
  ResetClock();
  SetPasswordHashIterationsForTesting(kTestHashIterations);
  previousPrompter_ = SetPrompter(&prompter);

  DataLink link;
  try {
    if (backend() == Backend::SQLite) {
      link.backend = Backend::SQLite;
      link.dataSource = home() + QStringLiteral("tessaly.db");
      CreateSQLiteDatabase(link.dataSource, kAdminPassword);
    } else {
      ASSERT_TRUE(ServerLink().has_value());
      link = ProcessPostgresDatabase();
      ReinstallPostgres(link);
    }
  } catch (const DbError& error) {
    FAIL() << "cannot install the test database: " << error.what();
  }
  ASSERT_TRUE(WriteDataLinkFile(DataLinkFilePath(), DataLinkInitString(link)));
  QString reason;
  ASSERT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
}

void DbTest::TearDown() {
  if (!home_) return;  // skipped
  if (backend() == Backend::PostgreSQL) {
    EXPECT_TRUE(HoldsTestPostgresDatabase()) << "the test's database was given back to the pool while in use";
  }
  DisconnectDB();
  SetPrompter(previousPrompter_);
  SetPasswordHashIterationsForTesting(0);
  ResetClock();
  SetAppDir(QString());
  runningTestHome = nullptr;
  home_.reset();
}

QString DbTest::home() const { return AppDir(); }

void DbTest::Reconnect() {
  QString reason;
  ASSERT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
}

void DropTestPostgresDatabase() {
  // The database stays for the next process; closing the lock connection frees it.
  if (QSqlDatabase::contains(kPoolLockConnection)) {
    QSqlDatabase lock = QSqlDatabase::database(kPoolLockConnection, false);
    CloseDatabase(lock);
  }
  processDatabase.reset();
  processDatabaseNumber = 0;
}

bool HoldsTestPostgresDatabase() {
  if (!processDatabase || !QSqlDatabase::contains(kPoolLockConnection)) return false;
  try {
    return !IsQueryEmpty(QSqlDatabase::database(kPoolLockConnection, false),
                         QStringLiteral("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() "
                                        "AND classid = ? AND objid = ? AND objsubid = 2 AND granted"),
                         {kPoolLockClass, processDatabaseNumber});
  } catch (const DbError&) {
    return false;  // the session has ended, and the claim with it
  }
}

void DbTest::CreateRefusingTrigger(const QString& name, const QString& event, const QString& table,
                                   const QString& when) {
  const QString condition = when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when);
  if (backend() == Backend::SQLite) {
    ExecCommand(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW%4 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(name, event, table, condition));
    return;
  }
  ExecCommand(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$BEGIN RAISE EXCEPTION 'refused'; END$$").arg(name));
  ExecCommand(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW%4 EXECUTE FUNCTION %1()")
                  .arg(name, event, table, condition));
}

void DbTest::DropRefusingTrigger(const QString& name, const QString& table) {
  if (backend() == Backend::SQLite) {
    ExecCommand(QStringLiteral("DROP TRIGGER %1").arg(name));
    return;
  }
  ExecCommand(QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table));
  ExecCommand(QStringLiteral("DROP FUNCTION %1()").arg(name));
}
