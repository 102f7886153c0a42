// Two programs on one SQLite file: a running program (tessaly-test-walholder, a process of its
// own) keeps its hold on the database while it opens further connections, so another process
// that opens and closes the database meanwhile leaves the write-ahead log alone, and every
// row the running program commits reaches the file.
#include "core/appdir.h"
#include "core/database.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The running program's second connection, as each part of the program opens one.
class SecondConnection : public testing::TestWithParam<const char*> {};

QString ReadLine(QProcess& process)
{
    while (!process.canReadLine() && process.state() != QProcess::NotRunning) process.waitForReadyRead(1000);
    return QString::fromUtf8(process.readLine()).trimmed();
}

TEST_P(SecondConnection, AnotherProcessOpeningTheDatabaseLeavesTheRunningProgramsLogAndRows)
{
    QTemporaryDir home, copy;
    ASSERT_TRUE(home.isValid() && copy.isValid());
    const QString file = home.filePath(QStringLiteral("tessaly.db"));
    SetPasswordHashIterationsForTesting(1000);
    CreateSQLiteDatabase(file, QStringLiteral("pw"));
    SetPasswordHashIterationsForTesting(0);
    ASSERT_TRUE(WriteDataLinkFile(home.filePath(QStringLiteral("数据库连结测试.udl")),
                                  QStringLiteral("Provider=SQLite;Data Source=tessaly.db")));
    DataLink link;
    link.backend = Backend::SQLite;
    link.dataSource = file;

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_HOME"), home.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-test-walholder"),
                  {QString::fromLatin1(GetParam()), home.filePath(QStringLiteral("backup/tessaly.bak"))});
    ASSERT_TRUE(program.waitForStarted(30000));
    const QString walBefore = ReadLine(program);
    ASSERT_NE(walBefore.toULong(), 0u) << program.readAllStandardError().toStdString();

    // Another program opens and closes the database while the first one runs.
    WithDatabase(link, [](const QSqlDatabase& db) {
        EXPECT_EQ(QueryScalar(db, QStringLiteral("SELECT count(*) FROM bmxx WHERE bmmc = ?"), {QStringLiteral("甲")}), "1");
    });
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-wal")));

    program.write("go\n");
    EXPECT_EQ(ReadLine(program).toStdString(), walBefore.toStdString()) << "the running program's log was removed";
    ASSERT_TRUE(program.waitForFinished(30000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    const QString alone = copy.filePath(QStringLiteral("tessaly.db"));
    ASSERT_TRUE(QFile::copy(file, alone));
    link.dataSource = alone;
    WithDatabase(link, [](const QSqlDatabase& db) {
        EXPECT_EQ(QueryScalar(db, QStringLiteral("SELECT count(*) FROM bmxx WHERE bmmc IN (?, ?)"),
                              {QStringLiteral("甲"), QStringLiteral("乙")}),
                  "2");
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, SecondConnection, testing::Values("collection", "short", "backup"));

}  // namespace
