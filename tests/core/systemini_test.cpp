/*
 * Checks ReadSystemIni, which reads the reader port and the backup-on-exit flag from the [SYSTEM]
 * section of a workstation file. Absent or unusable values fall back to port 1 and no backup, and
 * each value that is not a number adds a problem text. ReadText writes the given bytes to a
 * temporary system.ini and reads that file.
 */
#include "core/systemini.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The temporary directory lives until the return, so ReadSystemIni runs before the file is
// removed.
WorkstationSettings ReadText(const QByteArray& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("system.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    return ReadSystemIni(path);
}

TEST(SystemIni, MissingFileGivesPortOneAndNoBackup)
{
    QTemporaryDir dir;
    const WorkstationSettings settings = ReadSystemIni(dir.filePath(QStringLiteral("system.ini")));
    EXPECT_EQ(settings.readerPort, 1);
    EXPECT_FALSE(settings.backupOnExit);
    EXPECT_TRUE(settings.problems.isEmpty());
}

TEST(SystemIni, ReadsBothKeys)
{
    // An Rport in another section is ignored, and blanks around a number are accepted.
    const struct { const char* text; int port; bool backup; } cases[] = {
        {"[SYSTEM]\r\nRport=3\r\nIsBackUp=1\r\n", 3, true},
        {"[SYSTEM]\nIsBackUp=2\nRport= 4 \n", 4, false},   // only 1 means yes
        {"[OTHER]\nRport=7\n[SYSTEM]\nIsBackUp=0\n", 1, false},
    };
    for (const auto& c : cases) {
        const WorkstationSettings settings = ReadText(c.text);
        EXPECT_EQ(settings.readerPort, c.port) << c.text;
        EXPECT_EQ(settings.backupOnExit, c.backup) << c.text;
        EXPECT_TRUE(settings.problems.isEmpty()) << c.text;
    }
}

TEST(SystemIni, NonNumericValueGivesTheDefaultAndNamesTheProblem)
{
    const WorkstationSettings settings = ReadText("[SYSTEM]\nRport=COM3\nIsBackUp=yes\n");
    EXPECT_EQ(settings.readerPort, 1);
    EXPECT_FALSE(settings.backupOnExit);
    // Each bad key gives one problem, in the order the keys are read, and the first one quotes the
    // rejected value.
    ASSERT_EQ(settings.problems.size(), 2);
    EXPECT_TRUE(settings.problems[0].contains(QStringLiteral("Rport")));
    EXPECT_TRUE(settings.problems[0].contains(QStringLiteral("COM3")));
    EXPECT_TRUE(settings.problems[1].contains(QStringLiteral("IsBackUp")));
}

} // namespace
