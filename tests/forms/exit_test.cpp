// The end of the run on the embedded SQLite database: the program, run as a process of its own
// (a connection of the test would keep the write-ahead log), issues and tops up a card,
// collects records, leaves a list and a summary open and exits with 退出系统; afterwards no
// -wal file is left and a copy of the database file alone holds every row of the session.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

#include "core/database.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"

namespace {

const QString kPassword = QStringLiteral("exit-test-pw");

std::map<QString, QString> ReadCounts(const QByteArray& output)
{
    std::map<QString, QString> counts;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) counts[QString::fromUtf8(parts[0])] = QString::fromUtf8(parts[1]);
    }
    return counts;
}

TEST(ProgramExit, LeavesTheDatabaseFileAloneHoldingEveryRowOfTheSession)
{
    QTemporaryDir home, comDir, copy;
    ASSERT_TRUE(home.isValid() && comDir.isValid() && copy.isValid());
    const QString file = home.filePath(QStringLiteral("tessaly.db"));
    SetPasswordHashIterationsForTesting(1000);
    CreateSQLiteDatabase(file, kPassword);
    SetPasswordHashIterationsForTesting(0);
    ASSERT_TRUE(WriteDataLinkFile(home.filePath(QStringLiteral("数据库连结测试.udl")),
                                  QStringLiteral("Provider=SQLite;Data Source=tessaly.db")));
    WithDatabase(ReadDataLinkFile(home.filePath(QStringLiteral("数据库连结测试.udl"))).value(), [](const QSqlDatabase& db) {
        ExecCommand(db, QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {QStringLiteral("食堂")});
    });
    ASSERT_FALSE(QFile::exists(file + QStringLiteral("-wal")));

    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_HOME"), home.path());
    environment.insert(QStringLiteral("TESSALY_COM_DIR"), comDir.path());
    environment.insert(QStringLiteral("TESSALY_SESSION_PASSWORD"), kPassword);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::SeparateChannels);
    session.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-test-session"), {});
    ASSERT_TRUE(session.waitForFinished(120000));
    const QByteArray output = session.readAllStandardOutput();
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(session.exitCode(), 0) << output.toStdString() << session.readAllStandardError().toStdString();

    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    const QString alone = copy.filePath(QStringLiteral("tessaly.db"));
    ASSERT_TRUE(QFile::copy(file, alone));
    const std::map<QString, QString> expected = ReadCounts(output);
    ASSERT_EQ(expected.size(), 3u) << output.toStdString();
    EXPECT_NE(expected.at(QStringLiteral("ryxx")), QStringLiteral("0"));
    EXPECT_NE(expected.at(QStringLiteral("lssj")), QStringLiteral("0"));
    DataLink link;
    link.backend = Backend::SQLite;
    link.dataSource = alone;
    WithDatabase(link, [&](const QSqlDatabase& db) {
        for (const auto& [table, count] : expected)
            EXPECT_EQ(QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), count) << table.toStdString();
        EXPECT_EQ(QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM log WHERE nr LIKE ?"), {QStringLiteral("%退出系统")}),
                  QStringLiteral("1"));
    });
}

}  // namespace
