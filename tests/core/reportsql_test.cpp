// The list hand-over: the texts BuildReportSQL writes for a period, their order, and the
// period members.

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/reportsql.h"
#include "core/upgrade.h"
#include "db_fixture.h"

namespace {

// The fixed clock makes kTodayStart..kTodayEnd "today", which BuildReportSQL treats differently
// from other periods.
const QDateTime kNow(QDate(2024, 5, 6), QTime(12, 30, 15));
const QDateTime kTodayStart(QDate(2024, 5, 6), QTime(0, 0));
// Periods end at 23:59:59, and that last second is included.
const QDateTime kTodayEnd(QDate(2024, 5, 6), QTime(23, 59, 59));

// Turns UTF-8 literals into QString, because the Chinese test texts are written as narrow
// literals.
QString Q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class ReportSql : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RunStartupUpgrade(db());
    SetClock([] { return kNow; });
    // Person 1 exists, so records with ryid 1 are joined to an account and listed; records with
    // ryid 0 are not.
    ExecCommand("INSERT INTO ryxx (ryid, rybh, ryxm, rfkh, bmmc) VALUES (1, 'P1', ?, '000001', ?)",
                {Q("张'三"), Q("食堂")});
  }
  void TearDown() override {
    ResetClock();
    DbTest::TearDown();
  }

  // amount is in whole yuan; bs and the other columns are fixed, so rows differ only in time,
  // group, kind, amount and person.
  void AddRecord(const QDateTime& time, const QString& group, const QString& kind, int amount, int ryid = 1) {
    ExecCommand("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                "VALUES (?, '000001', 1, ?, 0, ?, 1, ?, ?, 'op', 1)",
                {ryid, Money::FromYuan(amount), time, kind, group});
  }

  // The times of the rows of a statement, in its order.
  QStringList Times(const BoundSql& statement) {
    QSqlQuery query = NewDMQuery();
    OpenBound(query, statement);
    QStringList times;
    while (query.next()) times << DateTimeText(DateTimeFromSql(query.value("xfsj")));
    return times;
  }
  QString Scalar(const BoundSql& statement, int field = 0) {
    QSqlQuery query = NewDMQuery();
    OpenBound(query, statement);
    // The text "no row" marks an empty result, so it is not mistaken for a NULL or a value.
    return query.next() ? query.value(field).toString() : QString("no row");
  }
};

TEST_P(ReportSql, ATodaysListComesNewestFirstAndAnOtherPeriodInTheOrderOfTheDatabase) {
  AddRecord(QDateTime(kNow.date(), QTime(8, 0)), Q("增款"), Q("现金交费"), 10);
  AddRecord(QDateTime(kNow.date(), QTime(9, 0)), Q("增款"), Q("现金交费"), 20);
  BuildReportSQL(kDepositList, false, kTodayStart, kTodayEnd);
  // Only a period that is today, and built with false as the second argument, gets the
  // newest-first order.
  EXPECT_TRUE(FRMfuncpub().ListSQL.sql.endsWith(" order by a.xfsj desc"));
  EXPECT_EQ(Times(FRMfuncpub().ListSQL), (QStringList{"2024-05-06 09:00:00", "2024-05-06 08:00:00"}));

  // A period that starts yesterday, or the true flag below, leaves the order to the database.
  BuildReportSQL(kDepositList, false, kTodayStart.addDays(-1), kTodayEnd);
  EXPECT_FALSE(FRMfuncpub().ListSQL.sql.contains("order by"));
  BuildReportSQL(kDepositList, true, kTodayStart, kTodayEnd);
  EXPECT_FALSE(FRMfuncpub().ListSQL.sql.contains("order by"));
}

TEST_P(ReportSql, ThePeriodIncludesItsLastSecondAndNotTheNextDay) {
  AddRecord(QDateTime(kNow.date(), QTime(0, 0)), Q("消费"), Q("正常消费"), 1);
  AddRecord(QDateTime(kNow.date(), QTime(23, 59, 59)), Q("消费"), Q("正常消费"), 2);
  AddRecord(QDateTime(kNow.date().addDays(1), QTime(0, 0)), Q("消费"), Q("正常消费"), 4);
  AddRecord(QDateTime(kNow.date(), QTime(12, 0)), Q("消费"), Q("现金记账"), 8);
  AddRecord(QDateTime(kNow.date(), QTime(12, 0)), Q("消费"), Q("正常消费"), 16, 0);  // no person: never listed
  BuildReportSQL(kConsumptionList, false, kTodayStart, kTodayEnd);
  // Of the five rows, the next day's midnight and the row with person 0 fall out, leaving 00:00,
  // 23:59:59 and the 12:00 cash-book row.
  EXPECT_EQ(Times(FRMfuncpub().ListSQL).size(), 3);
  EXPECT_EQ(Scalar(FRMfuncpub().ConsumeTotalsSQL, 0), "3");
  // The sum covers the same three rows: 1 + 2 + 8 = 11 yuan.
  EXPECT_EQ(Money::FromSql(QVariant(Scalar(FRMfuncpub().ConsumeTotalsSQL, 1))), Money::FromYuan(11));
  // Only the row of kind 现金记账 is counted here.
  EXPECT_EQ(Scalar(FRMfuncpub().CashBookCountSQL), "1");
  EXPECT_EQ(Scalar(FRMfuncpub().CountBookCountSQL), "0");
  // The one-pass totals agree with the single counts.
  EXPECT_EQ(Scalar(FRMfuncpub().ConsumeTotalsSQL, 3), "1");
  EXPECT_EQ(Scalar(FRMfuncpub().ConsumeTotalsSQL, 4), "0");
}

TEST_P(ReportSql, EachKindKeepsItsOwnTextsAndThePeriodIsCommon) {
  BuildReportSQL(kDepositList, true, kTodayStart, kTodayEnd);
  // A copy is kept so that the next build can be checked against it.
  const BoundSql deposits = FRMfuncpub().DepositSumSQL;
  const QDateTime lastMonth(QDate(2024, 4, 1), QTime(0, 0));
  BuildReportSQL(kConsumptionList, true, lastMonth, kTodayEnd);
  // A consumption build leaves the deposit texts' bound values as they were, while the period
  // members below follow the latest call.
  EXPECT_EQ(FRMfuncpub().DepositSumSQL.values, deposits.values);
  EXPECT_EQ(FRMfuncpub().PeriodFrom, lastMonth);
  EXPECT_EQ(FRMfuncpub().PrintFrom, lastMonth);
  EXPECT_EQ(FRMfuncpub().PrintTo, kTodayEnd);
  // Sums over no rows are NULL, shown as 0.
  EXPECT_TRUE(Money::FromSql(QVariant(Scalar(FRMfuncpub().ConsumeTotalsSQL, 1))).IsZero());
}

TESSALY_DB_TEST_SUITE(ReportSql);

// The time is dropped only at exact midnight; one second later the full time is shown.
TEST(PeriodText, MidnightShowsTheDateAlone) {
  EXPECT_EQ(PeriodText(kTodayStart), "2024-05-06");
  EXPECT_EQ(PeriodText(kTodayEnd), "2024-05-06 23:59:59");
  EXPECT_EQ(PeriodText(QDateTime(QDate(2024, 5, 6), QTime(0, 0, 1))), "2024-05-06 00:00:01");
}
