// The main of the Qt test programs: a QApplication (offscreen unless a platform is chosen),
// then every test; the PostgreSQL test database of the process is dropped at the end.

#include "db_fixture.h"

#include "core/transaction.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  // A transaction begun over an open statement fails the test that took that path, even
  // where the code under test handles the error as a database failure.
  SetOpenStatementObserver([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
  const int result = RUN_ALL_TESTS();
  DropTestPostgresDatabase();
  return result;
}
