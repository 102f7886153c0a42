#pragma once
// The database test fixture: every test gets a freshly installed shipped database
// (not yet upgraded), opened as DM_main().acn through a Data Link file in a scratch program
// folder (AppDir), a recording prompter and the system clock.
//
// Every test runs on SQLite and on PostgreSQL; the PostgreSQL case is skipped unless
// TESSALY_TEST_PG holds a Data Link string of a server whose role may create databases. Each
// test process then works in a database of its own (from a pool of databases named after the
// Initial Catalog, reused by later processes), emptied and reinstalled before every test.
//
//   class MyTest : public DbTest {};
//   TEST_P(MyTest, Something) { ExecCommand("..."); ... }
//   TESSALY_DB_TEST_SUITE(MyTest);

#include "core/backend.h"
#include "core/database.h"
#include "recording_prompter.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Both back ends (the PostgreSQL cases skip themselves when TESSALY_TEST_PG is not set; a
// fixture deriving from DbTest returns from its SetUp when IsSkipped() after the base SetUp).
std::vector<Backend> TestBackends();
std::string BackendTestName(const testing::TestParamInfo<Backend>& info);
// How GoogleTest prints a back end.
void PrintTo(Backend backend, std::ostream* out);

class DbTest : public testing::TestWithParam<Backend> {
 public:
  static constexpr const char* kAdminPassword = "test-admin-pw";

 protected:
  void SetUp() override;
  void TearDown() override;

  Backend backend() const { return GetParam(); }
  QSqlDatabase& db() { return DM_main().acn; }
  // The scratch program folder (AppDir), with a trailing '/'.
  QString home() const;

  // Closes DM_main().acn and opens it again from the Data Link file (a "restart").
  void Reconnect();

  // A trigger named `name` that fails every `event` ("INSERT", "UPDATE", "DELETE") on `table`
  // with the message "refused", on rows matching `when` (SQL on NEW or OLD; empty for all).
  // DropRefusingTrigger removes it.
  void CreateRefusingTrigger(const QString& name, const QString& event, const QString& table,
                             const QString& when = {});
  void DropRefusingTrigger(const QString& name, const QString& table);

  RecordingPrompter prompter;

 private:
  std::unique_ptr<QTemporaryDir> home_;
  class Prompter* previousPrompter_ = nullptr;
};

#define TESSALY_DB_TEST_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, testing::ValuesIn(TestBackends()), BackendTestName)

// Whether this process still holds its claim on its PostgreSQL test database of the pool
// (false before the first PostgreSQL test); a PostgreSQL test fails without it, in its SetUp
// or its TearDown.
bool HoldsTestPostgresDatabase();

// Gives the PostgreSQL database of this test process back to the pool (called by the test
// main at the end).
void DropTestPostgresDatabase();
