// The program itself on a database made by the install routine: it opens the database
// named by the Data Link file in its folder, upgrades it and ends with exit code 0.

#include "core/query.h"
#include "db_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

class Program : public DbTest {};

TEST_P(Program, OpensAndUpgradesTheShippedDatabase) {
  DisconnectDB();
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TESSALY_HOME", home());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.start(TESSALY_PROGRAM, {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(program.readAllStandardOutput().contains("database open"));
  Reconnect();
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM CardType"), "10");
  EXPECT_TRUE(TableExists("lssjtemp"));
}

TESSALY_DB_TEST_SUITE(Program);
