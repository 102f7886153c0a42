// The developer tools as programs: tessaly-createdb makes its folder, database and Data Link
// file for their owner alone; tessaly-gendata writes nothing beside itself, announces exactly
// the rows it then writes and leaves fresh statistics behind.

#include "core/database.h"
#include "core/datalink.h"
#include "core/dberror.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "db_fixture.h"
#include "file_mode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

namespace {

QStringList FolderEntries(const QString& folder) {
  QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries.sort();
  return entries;
}

struct ToolRun {
  int exitCode = -1;
  QString out, err;
};

// The tool run with its input from a pipe (no terminal) and the administrator's password in
// its environment, unless `withPassword` is false.
ToolRun RunTool(const QString& program, const QStringList& arguments, const QString& workingFolder,
                bool withPassword = true) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("TESSALY_HOME");
  environment.remove("TESSALY_ADMIN_PASSWORD");
  if (withPassword) environment.insert("TESSALY_ADMIN_PASSWORD", "tools-admin-pw");
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(workingFolder);
  process.start(program, arguments);
  ToolRun run;
  if (!process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// tessaly-createdb with a terminal as its input and no password in its environment: `typed`
// is what the operator types (written to the terminal before the tool reads it); the prompts
// and messages are its error output.
ToolRun RunCreateDbOnTerminal(const QString& folder, const QByteArray& typed) {
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ToolRun run;
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return run;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("TESSALY_HOME");
  environment.remove("TESSALY_ADMIN_PASSWORD");
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QString::fromLocal8Bit(name));
  process.start(TESSALY_CREATEDB, {folder});
  if (process.waitForStarted() && ::write(master, typed.constData(), size_t(typed.size())) == typed.size() &&
      process.waitForFinished(300000))
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  ::close(master);
  ::close(slave);
  return run;
}

}  // namespace

// On a terminal the password is asked for again, as the attach tool's dialog does, until the
// two entries agree and are not empty; the end of the terminal's input gives up and makes
// nothing.
TEST(CreateDb, AsksForThePasswordAgainUntilBothEntriesAgree) {
  const QString first = "管理员密码：\n";
  const QString again = "再次输入：\n";
  const struct {
    const char* what;
    QByteArray typed;
    int exitCode;
    QString err;
  } cases[] = {
      {"a mismatch, an empty password, then two that agree", "first-pw\nfirst-pX\n\nsecond-pw\nsecond-pw\n", 0,
       first + again + "两次输入的密码不一致！\n" + first + "密码不能为空！\n" + first + again},
      {"a mismatch, then the end of the input", "first-pw\nfirst-pX\n\x04", 1,
       first + again + "两次输入的密码不一致！\n" + first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir root;
    const QString folder = root.filePath("site");
    const ToolRun run = RunCreateDbOnTerminal(folder, c.typed);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_EQ(run.err, c.err);
    if (c.exitCode != 0) {
      EXPECT_FALSE(QFileInfo::exists(folder));
      continue;
    }
    DataLink link;
    link.backend = Backend::SQLite;
    link.dataSource = folder + "/tessaly.db";
    WithDatabase(link, [](const QSqlDatabase& db) {
      EXPECT_TRUE(CheckOperatorPassword(db, kAdministratorName, "second-pw"));
      EXPECT_FALSE(CheckOperatorPassword(db, kAdministratorName, "first-pw"));
    });
  }
}

// Without a terminal to ask on and without a password in the environment, nothing is created:
// neither the folder nor any above it.
TEST(CreateDb, WithoutATerminalOrAPasswordLeavesNothingBehind) {
  QTemporaryDir root;
  const ToolRun run = RunTool(TESSALY_CREATEDB, {root.filePath("site/run")}, root.path(), false);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "没有可输入密码的终端：请设置环境变量 TESSALY_ADMIN_PASSWORD\n");
  EXPECT_EQ(FolderEntries(root.path()), QStringList());
}

TEST(CreateDb, MakesTheFolderTheDatabaseAndTheDataLinkForTheirOwnerAlone) {
  QTemporaryDir root;
  const QString folder = root.filePath("site/run");
  const ToolRun first = RunTool(TESSALY_CREATEDB, {folder}, root.path());
  ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
  EXPECT_EQ(FileMode(folder), 0700);
  EXPECT_EQ(FolderEntries(folder), (QStringList{"tessaly.db", kDataLinkFileName}));
  EXPECT_EQ(FileMode(folder + "/tessaly.db"), 0600);
  EXPECT_EQ(FileMode(folder + "/" + kDataLinkFileName), 0600);
  EXPECT_TRUE(IsSQLiteDatabaseFile(folder + "/tessaly.db"));

  // A second run leaves the database as it is.
  const QByteArray before = [&] {
    QFile file(folder + "/tessaly.db");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  const ToolRun second = RunTool(TESSALY_CREATEDB, {folder}, root.path());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err, "数据库文件已存在：" + folder + "/tessaly.db，未做任何改动\n");
  QFile file(folder + "/tessaly.db");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  EXPECT_EQ(FolderEntries(folder), (QStringList{"tessaly.db", kDataLinkFileName}));
}

// A folder it may not write in is named as given: the error names the database file asked for
// there, never the temporary file the database is built under. (sysfs takes no new file, not
// even root's.)
TEST(CreateDb, AFolderItCannotWriteInIsNamedAsGiven) {
  QTemporaryDir root;
  const ToolRun run = RunTool(TESSALY_CREATEDB, {"/sys"}, root.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.startsWith("数据库创建失败!,原因:无法创建数据库文件：/sys/tessaly.db（")) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(".building")) << run.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists("/sys/tessaly.db"));
}

class GenData : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::PostgreSQL) {
      const QString server = qEnvironmentVariable("TESSALY_TEST_PG");
      if (server.isEmpty()) GTEST_SKIP() << "TESSALY_TEST_PG is not set";
      link_ = *ParseDataLink(server, QDir::currentPath());
      link_.database = QStringLiteral("tessaly_gendata_%1").arg(QCoreApplication::applicationPid());
      DropPostgreSQLDatabase(link_);
    } else {
      link_.backend = Backend::SQLite;
      link_.dataSource = QDir(work_.path()).filePath("bench.db");
    }
  }
  void TearDown() override {
    if (GetParam() == Backend::PostgreSQL && !IsSkipped()) DropPostgreSQLDatabase(link_);
  }

  QTemporaryDir bin_, work_;
  DataLink link_;
};

TEST_P(GenData, WritesNothingBesideItselfAnnouncesItsRowsAndLeavesStatistics) {
  // The tool runs from a folder of its own, without TESSALY_HOME.
  const QString program = QDir(bin_.path()).filePath("tessaly-gendata");
  ASSERT_TRUE(QFile::copy(TESSALY_GENDATA, program));
  QStringList arguments{"--staff", "40", "--days", "45", "--from", "2024-01-01"};
  if (GetParam() == Backend::SQLite)
    arguments << "--sqlite" << link_.dataSource;
  else
    arguments << "--create" << "--connection" << DataLinkInitString(link_);
  const ToolRun run = RunTool(program, arguments, work_.path());
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  EXPECT_EQ(FolderEntries(bin_.path()), QStringList{"tessaly-gendata"});
  EXPECT_EQ(FolderEntries(work_.path()), GetParam() == Backend::SQLite ? QStringList{"bench.db"} : QStringList{});

  const QRegularExpressionMatch announced = QRegularExpression(R"((\d+) records\n)").match(run.err);
  const QRegularExpressionMatch written = QRegularExpression(R"(^(\d+) records, )").match(run.out);
  ASSERT_TRUE(announced.hasMatch()) << run.err.toStdString();
  ASSERT_TRUE(written.hasMatch()) << run.out.toStdString();
  EXPECT_EQ(announced.captured(1), written.captured(1));

  WithDatabase(link_, [&](const QSqlDatabase& db) {
    EXPECT_EQ(QueryScalar(db, "SELECT count(*) FROM lssj"), written.captured(1));
    // Replacements belong to accounts; every row carries a kind the program knows.
    EXPECT_TRUE(IsQueryEmpty(db, "SELECT 1 FROM hk h WHERE NOT EXISTS (SELECT 1 FROM ryxx r WHERE r.ryid = h.ryid)"));
    EXPECT_TRUE(IsQueryEmpty(db, "SELECT 1 FROM lssj WHERE xffs NOT IN ('开户押金', '现金交费', '充次交费', '单位补贴', "
                                 "'补贴扣除', '现金提取', '退还余额', '退还押金', '因错退还', '换卡交费', '正常消费', "
                                 "'补贴消费', '计次消费', '计时进入', '计时退出', '现金记账', '计次记账')"));
    if (GetParam() == Backend::SQLite)
      EXPECT_FALSE(IsQueryEmpty(db, "SELECT 1 FROM sqlite_stat1 WHERE tbl = 'lssj'"));
    else
      EXPECT_FALSE(IsQueryEmpty(db, "SELECT 1 FROM pg_stats WHERE schemaname = current_schema() AND tablename = 'lssj'"));
  });
}

INSTANTIATE_TEST_SUITE_P(Db, GenData, testing::ValuesIn(TestBackends()), BackendTestName);
