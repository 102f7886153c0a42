// The program folder and the clock.

#include "core/appdir.h"
#include "core/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// AppDir takes TESSALY_HOME when it is set. SetAppDir overrides it with a normalized path,
// "/tmp/x/../y" becoming "/tmp/y/", and an empty string drops the override so the variable applies
// again.
TEST(AppDir, EndsWithASlashAndFollowsTessalyHome) {
  EXPECT_TRUE(AppDir().endsWith('/'));
  QTemporaryDir dir;
  qputenv("TESSALY_HOME", dir.path().toUtf8());
  EXPECT_EQ(AppDir(), dir.path() + '/');
  SetAppDir("/tmp/x/../y");
  EXPECT_EQ(AppDir(), "/tmp/y/");
  SetAppDir(QString());
  EXPECT_EQ(AppDir(), dir.path() + '/');
  // Unset so later tests see the default folder.
  qunsetenv("TESSALY_HOME");
}

TEST(Clock, CanBeReplacedAndKeepsWholeSeconds) {
  // The 678 ms of the replacement clock are cut off by now().
  SetClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678)); });
  EXPECT_EQ(DateTimeText(now()), "2024-01-02 03:04:05");
  EXPECT_EQ(now().time().msec(), 0);
  ResetClock();
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime read = now();
  const QDateTime after = QDateTime::currentDateTime();
  // now() drops milliseconds, so the lower bound drops them from before as well.
  EXPECT_LE(before.addMSecs(-before.time().msec()), read);
  EXPECT_LE(read, after);
}

TEST(Clock, ReadsTheTextFormsOfBothBackends) {
  const QDateTime expected(QDate(2024, 2, 29), QTime(23, 59, 58));
  EXPECT_EQ(DateTimeFromText("2024-02-29 23:59:58"), expected);
  EXPECT_EQ(DateTimeFromText("2024-02-29T23:59:58"), expected);
  EXPECT_EQ(DateTimeFromText("2024-02-29"), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
  EXPECT_FALSE(DateTimeFromText("29/02/2024").isValid());
  EXPECT_EQ(DateTimeFromSql(QVariant(expected)), expected);
  EXPECT_FALSE(DateTimeFromSql(QVariant()).isValid());
  EXPECT_EQ(DateText(QDate(2024, 3, 1)), "2024-03-01");
}

TEST(Clock, ReadsATimeOfDayAsTyped) {
  const struct {
    const char* text;
    QTime expected;  // invalid: refused
  } cases[] = {
      {"7:30", QTime(7, 30)},         {"07:30:00", QTime(7, 30)}, {" 23:59:59 ", QTime(23, 59, 59)},
      {"0:0", QTime(0, 0)},           {"24:00", QTime()},         {"7:60", QTime()},
      {"7", QTime()},                 {"7:30:00:00", QTime()},    {"7:3a", QTime()},
      {"007:30", QTime()},            {"", QTime()},              {"-1:30", QTime()},
      {"7:5", QTime(7, 5)},           {"12:00:60", QTime()},
  };
  // Accepted: one or two digits for hours 0–23 and minutes 0–59, optional seconds, and surrounding
  // blanks. "007:30", "24:00" and extra parts are refused.
  for (const auto& c : cases) EXPECT_EQ(TimeOfDayFromText(c.text), c.expected) << c.text;
}
