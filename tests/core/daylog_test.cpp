/*
 * Checks the daily log: lines written by AppendDayLog go to a file per day under the Txt folder of
 * the program folder, and each line ends with CR LF. The fixture points the program folder at a
 * temporary directory and fixes the clock, so the file's name is known in advance.
 */
#include "core/appdir.h"
#include "core/clock.h"
#include "core/daylog.h"
#include "file_mode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DayLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        SetAppDir(home_.path());
        // The clock stands two seconds before midnight, so the test can move it to the next day.
        SetClock([] { return QDateTime(QDate(2024, 3, 9), QTime(23, 59, 58)); });
    }
    void TearDown() override
    {
        ResetClock();
        SetAppDir(QString());
    }
    QString FileText(const QString& name) const
    {
        QFile file(home_.filePath(name));
        // A file that does not exist reads as "<missing>" rather than as empty text, so it fails
        // the comparison visibly.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    QTemporaryDir home_;
};

TEST_F(DayLogTest, AppendsLinesWithCrLfToTheFileOfTheDay)
{
    // The Txt folder has to exist first, because AppendDayLog does not create it (see the next
    // test).
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("Txt")));
    AppendDayLog(QStringLiteral("first"));
    AppendDayLog(QStringLiteral("second"));
    EXPECT_EQ(FileText(QStringLiteral("Txt/20240309.txt")), QStringLiteral("first\r\nsecond\r\n"));
    // The staff's transactions: readable by the owner only.
    EXPECT_EQ(FileMode(home_.filePath(QStringLiteral("Txt/20240309.txt"))), 0600);

    // Just after midnight, lines go to a new file, and the previous day's file stays as it was.
    SetClock([] { return QDateTime(QDate(2024, 3, 10), QTime(0, 0, 1)); });
    AppendDayLog(QStringLiteral("next day"));
    EXPECT_EQ(FileText(QStringLiteral("Txt/20240310.txt")), QStringLiteral("next day\r\n"));
    EXPECT_EQ(FileText(QStringLiteral("Txt/20240309.txt")), QStringLiteral("first\r\nsecond\r\n"));
}

TEST_F(DayLogTest, AMissingFolderRaisesAndCreatesNothing)
{
    EXPECT_THROW(AppendDayLog(QStringLiteral("line")), DayLogError);
    EXPECT_FALSE(QDir(home_.filePath(QStringLiteral("Txt"))).exists());
}

} // namespace
