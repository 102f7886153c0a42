// The program itself on a database made by the install routine: it opens the database
// named by the Data Link file in its folder and upgrades it before the log-in.

#include "core/query.h"
#include "db_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

class Program : public DbTest {};

TEST_P(Program, OpensAndUpgradesTheShippedDatabase) {
  // The program upgrades the database before it shows the log-in dialog, where it then
  // waits for an operator: wait for the upgrade, then end the process.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TESSALY_HOME", home());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.start(TESSALY_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted(30000));
  bool upgraded = false;
  for (int wait = 0; wait < 300 && !upgraded && program.state() == QProcess::Running; ++wait) {
    program.waitForFinished(100);
    upgraded = TableExists("lssjtemp") && TableExists("CardType") &&
               QueryScalar("SELECT count(*) FROM CardType") == "10";
  }
  const bool stillRunning = program.state() == QProcess::Running;
  program.kill();
  program.waitForFinished(10000);
  EXPECT_TRUE(stillRunning) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(upgraded);
}

TESSALY_DB_TEST_SUITE(Program);

// Without a desktop the program says so in Chinese and ends with status 1, before it
// touches any database.
TEST(ProgramWithoutDesktop, SaysItNeedsADesktopAndEnds) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  environment.insert("TESSALY_HOME", "/nonexistent");
  program.setProcessEnvironment(environment);
  program.start(TESSALY_PROGRAM, {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), "本程序需要图形桌面才能运行，请在桌面中启动\n");
}
