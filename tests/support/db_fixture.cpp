#include "db_fixture.h"

#include "core/appdir.h"
#include "core/clock.h"
#include "core/datalink.h"
#include "core/dberror.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>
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

// The database of this test process on the test server, created on first use.
std::optional<DataLink> processDatabase;

DataLink ProcessPostgresDatabase() {
  if (processDatabase) return *processDatabase;
  DataLink link = *ServerLink();
  link.database = QStringLiteral("%1_p%2_%3")
                      .arg(link.database)
                      .arg(QCoreApplication::applicationPid())
                      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
  DataLink maintenance = *ServerLink();
  maintenance.database = QStringLiteral("postgres");
  QSqlDatabase server = OpenDatabase(maintenance, QStringLiteral("test-server"));
  ExecCommand(server, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(link.database));
  CloseDatabase(server);
  processDatabase = link;
  return link;
}

// Empties the process database and installs the shipped scripts.
void ReinstallPostgres(const DataLink& link) {
  QSqlDatabase connection = OpenDatabase(link, QStringLiteral("test-install"));
  try {
    ExecCommand(connection, QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE"));
    ExecCommand(connection, QStringLiteral("CREATE SCHEMA public"));
    InstallShippedDatabase(connection, DbTest::kAdminPassword);
  } catch (...) {
    CloseDatabase(connection);
    throw;
  }
  CloseDatabase(connection);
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
  DisconnectDB();
  SetPrompter(previousPrompter_);
  SetPasswordHashIterationsForTesting(0);
  ResetClock();
  SetAppDir(QString());
  home_.reset();
}

QString DbTest::home() const { return AppDir(); }

void DbTest::Reconnect() {
  QString reason;
  ASSERT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
}

void DropTestPostgresDatabase() {
  if (!processDatabase) return;
  DataLink maintenance = *processDatabase;
  maintenance.database = QStringLiteral("postgres");
  try {
    QSqlDatabase server = OpenDatabase(maintenance, QStringLiteral("test-server"));
    ExecCommand(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(processDatabase->database));
    CloseDatabase(server);
  } catch (const DbError&) {
  }
  processDatabase.reset();
}
