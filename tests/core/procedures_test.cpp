// Dellssjorlog and cguserinfo.

#include "core/procedures.h"
#include "core/query.h"
#include "db_fixture.h"

class Procedures : public DbTest {};

TEST_P(Procedures, DellssjorlogDeletesOneDayOfRecordsOrLogRows) {
  const QDate day(2024, 3, 10);
  // One second before the day, its first and last seconds, and the first second of the next day;
  // only the middle two fall in the range from day up to but not including the next day.
  for (const QDateTime& when : {QDateTime(day.addDays(-1), QTime(23, 59, 59)), QDateTime(day, QTime(0, 0, 0)),
                                QDateTime(day, QTime(23, 59, 59)), QDateTime(day.addDays(1), QTime(0, 0, 0))}) {
    ExecCommand("INSERT INTO lssj (ryid, xfsj) VALUES (?, ?)", {1, when});
    ExecCommand("INSERT INTO log VALUES (?, ?, ?, ?, ?)", {"pc", when, "x", "系统", "AAXE"});
  }
  // Records removes rows from lssj only, so log still holds all four rows.
  Dellssjorlog(day, day.addDays(1), DayRows::Records);
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM lssj"), "2");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM log"), "4");
  Dellssjorlog(day, day.addDays(1), DayRows::LogRows);
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM log"), "2");
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM log WHERE sjrq >= ? AND sjrq < ?", {day, day.addDays(1)}));
}

TEST_P(Procedures, CguserinfoStoresTheCompanyDetails) {
  // Quotes in the values are stored intact. The second argument lands in companyaddress and the
  // third in companyemail.
  cguserinfo("O'Brien 食堂", "010-1234", "北京'路");
  EXPECT_EQ(QueryScalar("SELECT companyname FROM systemset"), "O'Brien 食堂");
  EXPECT_EQ(QueryScalar("SELECT companyaddress FROM systemset"), "010-1234");
  EXPECT_EQ(QueryScalar("SELECT companyemail FROM systemset"), "北京'路");
}

TESSALY_DB_TEST_SUITE(Procedures);
