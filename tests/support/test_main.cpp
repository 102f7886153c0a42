// The main of the Qt test programs: a QApplication (offscreen unless a platform is chosen),
// then every test; the PostgreSQL test database of the process is dropped at the end.

#include "db_fixture.h"

#include "core/transaction.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A death test's child runs the program anew instead of being a fork of this process: a
  // forked child shares this process's server sessions, and closing them as it ends (the
  // connections' destructors at exit) ends them for this process too, the claim on its test
  // database among them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  // A transaction begun over an open statement fails the test that took that path, even
  // where the code under test handles the error as a database failure.
  SetOpenStatementObserver([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
  const int result = RUN_ALL_TESTS();
  DropTestPostgresDatabase();
  return result;
}
