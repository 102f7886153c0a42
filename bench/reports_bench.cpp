// The summaries on a large database (the one tessaly-gendata fills): each case runs the
// builder as the form does (its statement on a connection of its own in a worker, the result
// written into the result table of the report connection and read back as the print form
// loads them) next to the plainest single aggregate query giving the same numbers (one GROUP
// BY over the period with conditional sums, written by hand for each back end, every row
// read), on the same database; the two in turn, median of 5 runs after a warm one, totals
// checked equal. Each case runs in a process of its own, so that its peak memory is its own.
//
//   tessaly-bench-reports --connection "Provider=SQLite;Data Source=/path/bench.db"
//   tessaly-bench-reports --connection "..." --case meal0 --period year   (one case)
#include "bench_connection.h"
#include "bench_timing.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/depositsummary.h"
#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/mealcount.h"
#include "core/query.h"
#include "core/reconciliation.h"
#include "core/reportconnection.h"
#include "core/scratchtable.h"
#include "core/subsidystatement.h"
#include "core/summarysnapshot.h"
#include "core/todaysummary.h"
#include "core/transactionstatement.h"
#include "core/workerread.h"
#include "plain_sql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

int Runs = 5;  // --runs

// The peak memory after the builder's runs, before the plain query ran (its own figure).
double builderPeakMb = 0;

struct Totals {
    qint64 records = 0;
    Money amount;
    bool operator==(const Totals&) const = default;
};

// A read as the forms run it: on a connection of its own, in a worker.
void InWorker(const std::function<void(const QSqlDatabase&)>& read)
{
    WorkerRead worker;
    worker.Start(DM_main().acn, [&](const QSqlDatabase& own, const std::function<bool()>&) { read(own); }, {});
    worker.Finish();
}

const SliceStep kNoStop = [](int, int) { return true; };

// The meal-count summary as its form builds it; the totals of its "合计：" row.
Totals BuildMeal(int mode, const QDateTime& from, const QDateTime& to)
{
    const QSqlDatabase connection = ReportConnection();
    const SummarySnapshot snapshot(SnapshotKind::Consumption, from, to, BoundSql{QStringLiteral(" and 1=1"), {}});
    const auto& all = FRMfuncpub().MealPeriods;
    MealCountBuild build;
    InWorker([&](const QSqlDatabase& own) {
        build = BuildMealCount(own, snapshot, mode, from.date(), to.date(), {all[0], all[1], all[2], all[3]}, kNoStop);
    });
    const QString table = QString::fromLatin1(kMealCountTable);
    WriteScratchTable(connection, table, build.table.columns, build.table.rows);
    const ScratchRows rows = ReadScratchTable(connection, table, MealCountColumns(mode));
    const QVariantList& last = rows.rows.last();
    if (mode == kMealByPeriod) {
        Totals t;
        for (int p = 0; p < 4; ++p) t.records += last[2 + 2 * p].toLongLong();
        t.amount = last[10].value<Money>();
        return t;
    }
    const int first = mode == kMealByTerminal ? 2 : 1;
    return {last[first].toLongLong(), last[first + 1].value<Money>()};
}

// The same numbers from one statement over the period, written by hand for each back end:
// GROUP BY the key with the conditional counts, every row read.
Totals PlainMeal(int mode, const QDateTime& from, const QDateTime& to)
{
    const QSqlDatabase& db = DM_main().acn;
    BoundSql statement;
    if (mode == kMealByPeriod) {
        // The day and the first period holding the record; a period whose end lies before its
        // start holds the times from its start to midnight and, for the day before, from
        // midnight to its end.
        const auto& all = FRMfuncpub().MealPeriods;
        const QString time = PlainTime(db, QStringLiteral("a.xfsj"));
        const QString value = PlainTimeValue(db);
        statement.Append(QStringLiteral("SELECT ") + PlainDay(db, QStringLiteral("a.xfsj")) + QStringLiteral(", CASE"));
        for (int p = 0; p < 4; ++p) {
            const QString start = all[p].start.toString(QStringLiteral("HH:mm:ss"));
            const QString end = all[p].end.toString(QStringLiteral("HH:mm:ss"));
            if (all[p].start <= all[p].end)
                statement.Append(QStringLiteral(" WHEN %1 BETWEEN %2 AND %2 THEN %3").arg(time, value).arg(p + 1), {start, end});
            else
                statement.Append(QStringLiteral(" WHEN %1 >= %2 THEN %3 WHEN %1 <= %2 THEN %4").arg(time, value).arg(p + 1).arg(101 + p),
                                 {start, end});
        }
        statement.Append(QStringLiteral(" ELSE 0 END, COUNT(*), ") + PlainSum(db, QStringLiteral("a.xfje")));
    } else {
        QString key;
        switch (mode) {
        case kMealByDay: key = PlainDay(db, QStringLiteral("a.xfsj")); break;
        case kMealByMonth: key = PlainMonth(db, QStringLiteral("a.xfsj")); break;
        case kMealByDepartment: key = QStringLiteral("b.bmmc"); break;
        case kMealByTerminal: key = QStringLiteral("a.xfjh"); break;
        default: key = QStringLiteral("a.ryid"); break;
        }
        statement.Append(QStringLiteral("SELECT ") + key + QStringLiteral(", COUNT(*), ") + PlainSum(db, QStringLiteral("a.xfje"))
                             + QStringLiteral(", COUNT(CASE WHEN a.xffs = ? THEN 1 END), COUNT(CASE WHEN a.xffs = ? THEN 1 END)"
                                              ", COUNT(CASE WHEN a.xffs IN (?, ?) THEN 1 END), SUM(a.ExecCnt)"
                                              ", COUNT(CASE WHEN a.xffs = ? THEN 1 END), COUNT(CASE WHEN a.xffs = ? THEN 1 END)"),
                         {QStringLiteral("正常消费"), QStringLiteral("补贴消费"), QStringLiteral("计时进入"), QStringLiteral("计时退出"),
                          QStringLiteral("现金记账"), QStringLiteral("计次记账")});
    }
    statement.Append(QStringLiteral(" FROM lssj a JOIN ryxx b ON b.ryid = a.ryid WHERE a.xfzl = ? AND a.xfsj BETWEEN ? AND ?"),
                     {QStringLiteral("消费"), from, to});
    // Only the keys the summary lists count: level-1 departments, registered terminals,
    // accounts not of state 0.
    if (mode == kMealByDepartment) statement.Append(QStringLiteral(" AND b.bmmc IN (SELECT bmmc FROM bmxx)"));
    if (mode == kMealByTerminal)
        statement.Append(QStringLiteral(" AND a.xfjh IN (SELECT CAST(TRIM(jh) AS INTEGER) FROM jhsz)"));
    if (mode == kMealByPerson) statement.Append(QStringLiteral(" AND b.rfzt <> 0"));
    statement.Append(mode == kMealByPeriod ? QStringLiteral(" GROUP BY 1, 2") : QStringLiteral(" GROUP BY 1"));
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL(query, statement.sql, true, statement.values);
    Totals t;
    while (query.next()) {
        if (mode == kMealByPeriod) {
            const int number = query.value(1).toInt();
            QDate day = QDate::fromString(PlainKey(query.value(0), 10), QStringLiteral("yyyy-MM-dd"));
            if (number > 100) day = day.addDays(-1);
            if (number == 0 || day < from.date() || day > to.date()) continue;
        } else {
            for (int f = 3; f < 9; ++f) query.value(f);
        }
        const int counted = mode == kMealByPeriod ? 2 : 1;
        t.records += query.value(counted).toLongLong();
        t.amount += PlainMoney(db, query.value(counted + 1));
    }
    return t;
}

// The deposit summary as its form builds it: 充值次数 and the net of 增款 and 减款 over its rows.
Totals BuildDeposit(int mode, const QDateTime& from, const QDateTime& to)
{
    const QSqlDatabase connection = ReportConnection();
    const DepositSumMode sumMode = DepositSumMode(mode);
    const SummarySnapshot snapshot(SnapshotKind::Deposit, from, to, BoundSql{QStringLiteral(" and 1=1"), {}});
    const QList<DepositKind> kinds = DepositKinds(connection);
    std::optional<DepositSummaryBuilder> builder;
    if (sumMode == DepositSumMode::ByPerson)
        builder.emplace(kinds, DepositPersons(connection, BoundSql{QStringLiteral("select b.ryid, b.ryxm, b.rfkh, b.yj "
                                                                                  "from ryxx b order by b.ryid"), {}}));
    else
        builder.emplace(sumMode, kinds, from.date(), to.date());
    InWorker([&](const QSqlDatabase& own) { builder->ReadSlice(own, snapshot, snapshot.Whole()); });
    const QString table = NewDepositSumTable(connection, sumMode);
    const QList<ScratchColumn> columns = DepositSumColumns(sumMode, kinds);
    WriteScratchTable(connection, table, columns, builder->TableRows());
    const DepositSumTotals totals = DepositSumTotals::Of(ReadScratchTable(connection, table, columns), kinds);
    DropScratchTable(connection, table);
    return {totals.topUps, totals.deposits + totals.withdrawals};
}

// The same numbers from one GROUP BY the key with conditional sums, written by hand for each
// back end, every row read.
Totals PlainDeposit(int mode, const QDateTime& from, const QDateTime& to)
{
    const QSqlDatabase& db = DM_main().acn;
    const QString key = mode == 0 ? PlainDay(db, QStringLiteral("a.xfsj"))
                        : mode == 2 ? PlainMonth(db, QStringLiteral("a.xfsj"))
                                    : QStringLiteral("a.ryid");
    BoundSql statement;
    statement.Append(QStringLiteral("SELECT ") + key + QStringLiteral(", SUM(CASE WHEN a.xffs = ? THEN a.ExecCnt END), ")
                         + PlainSum(db, QStringLiteral("CASE WHEN a.xfzl = ? THEN a.xfje END")) + QStringLiteral(", ")
                         + PlainSum(db, QStringLiteral("CASE WHEN a.xfzl = ? THEN a.xfje END")),
                     {QStringLiteral("充次交费"), QStringLiteral("增款"), QStringLiteral("减款")});
    QSqlQuery kinds = NewQuery(db);
    RunSQL(kinds, QStringLiteral("select name from zjlb"), true);
    while (kinds.next())
        statement.Append(QStringLiteral(", ") + PlainSum(db, QStringLiteral("CASE WHEN a.xffs = ? THEN a.xfje END")),
                         {kinds.value(0).toString().trimmed()});
    statement.Append(QStringLiteral(" FROM lssj a JOIN ryxx b ON b.ryid = a.ryid WHERE a.xfzl IN (?, ?) AND a.xfsj BETWEEN ? "
                                    "AND ? GROUP BY 1"),
                     {QStringLiteral("增款"), QStringLiteral("减款"), from, to});
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL(query, statement.sql, true, statement.values);
    Totals t;
    while (query.next()) {
        t.records += query.value(1).toLongLong();
        t.amount += PlainMoney(db, query.value(2)) + PlainMoney(db, query.value(3));
    }
    return t;
}

// The transaction statement as its form builds it (read in a worker, written to its table):
// the records and the amount of its three "(合计)：" rows.
Totals BuildTransaction(const QDate& first, const QDate& last)
{
    std::optional<QList<QVariantList>> rows;
    InWorker([&](const QSqlDatabase& own) { rows = BuildTransactionStatement(own, first, last, kNoStop); });
    WriteScratchTable(ReportConnection(), QString::fromLatin1(kTransactionStatementTable), TransactionStatementColumns(), *rows);
    Totals t;
    for (const QVariantList& row : *rows) {
        if (!row[0].toString().endsWith(QStringLiteral("(合计)："))) continue;
        t.records += row[1].toLongLong();
        t.amount += row[2].value<Money>();
    }
    return t;
}

// The same from one GROUP BY xfzl over the days' records.
Totals PlainTransaction(const QDate& first, const QDate& last)
{
    const QSqlDatabase& db = DM_main().acn;
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT xfzl, COUNT(*), ") + PlainSum(db, QStringLiteral("xfje"))
               + QStringLiteral(" FROM lssj WHERE xfsj >= ? AND xfsj < ? GROUP BY xfzl"),
           true, {QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))});
    Totals t;
    while (query.next()) {
        const QString group = query.value(0).toString().trimmed();
        if (group != QStringLiteral("增款") && group != QStringLiteral("减款") && group != QStringLiteral("消费")) continue;
        t.records += query.value(1).toLongLong();
        t.amount += PlainMoney(db, query.value(2));
    }
    return t;
}

// The subsidy statement as its form builds it, every account: the accounts that received a
// subsidy and what they received.
Totals BuildSubsidy(const QDate& first, const QDate& last)
{
    std::optional<SubsidyStatement> statement;
    InWorker([&](const QSqlDatabase& own) { statement = BuildSubsidyStatement(own, {}, first, last, kNoStop); });
    WriteScratchTable(ReportConnection(), QString::fromLatin1(kSubsidyStatementTable), SubsidyStatementColumns(),
                      statement->rows);
    Totals t;
    for (const QVariantList& row : statement->rows) {
        if (row[1].toString() != kSubsidyReceived) continue;
        ++t.records;
        t.amount += row[2].value<Money>();
    }
    return t;
}

// The same from one GROUP BY account over the period's subsidies of the money-card accounts
// in normal state (each received amount is positive in the generator's data).
Totals PlainSubsidy(const QDate& first, const QDate& last)
{
    const QSqlDatabase& db = DM_main().acn;
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT a.ryid, ") + PlainSum(db, QStringLiteral("a.xfje"))
               + QStringLiteral(" FROM lssj a JOIN ryxx b ON b.ryid = a.ryid WHERE a.xffs = ? AND a.xfsj >= ? AND a.xfsj < ? "
                                "AND b.rfzt = 32 AND b.CardType <> ? GROUP BY a.ryid"),
           true,
           {QStringLiteral("单位补贴"), QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0)),
            QStringLiteral("计次卡")});
    Totals t;
    while (query.next()) {
        const Money received = PlainMoney(db, query.value(1));
        if (received.IsZero()) continue;
        ++t.records;
        t.amount += received;
    }
    return t;
}

// The reconciliation as its form runs it: the abnormal accounts and the sum of differences.
Totals BuildReconciliation()
{
    const QSqlDatabase connection = ReportConnection();
    const QList<ReconciledAccount> accounts = ReconciledAccounts(connection, QString());
    QList<ReconciliationRow> rows;
    InWorker([&](const QSqlDatabase& own) { ReconcileAccounts(own, accounts, rows, kNoStop); });
    WriteReconciliationTable(connection, rows);
    Totals t;
    for (const ReconciliationRow& row : ReadReconciliationTable(connection)) {
        t.records += row.normal ? 0 : 1;
        t.amount += row.difference;
    }
    return t;
}

// The same from one GROUP BY account and kind over every record.
Totals PlainReconciliation()
{
    const QSqlDatabase& db = DM_main().acn;
    QHash<int, AccountReconciliation> sums;
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT ryid, xffs, ") + PlainSum(db, QStringLiteral("xfje")) + QStringLiteral(", ")
               + PlainSum(db, QStringLiteral("ABS(xfje)")) + QStringLiteral(" FROM lssj GROUP BY ryid, xffs"),
           true);
    while (query.next())
        sums[query.value(0).toInt()].Add(
            {query.value(1).toString(), PlainMoney(db, query.value(2)), PlainMoney(db, query.value(3))});
    Totals t;
    for (const ReconciledAccount& account : ReconciledAccounts(db, QString())) {
        const ReconciliationRow row = sums.value(account.ryid).Result(account);
        t.records += row.normal ? 0 : 1;
        t.amount += row.difference;
    }
    return t;
}

// Each of the report centre's two summaries is a report of its own (a click each): each is
// timed next to one plain GROUP BY xffs over the day, its own kinds kept.
const QStringList kTodayDepositKinds = {QStringLiteral("现金交费"), QStringLiteral("充次交费"), QStringLiteral("单位补贴"),
                                        QStringLiteral("开户押金"), QStringLiteral("换卡交费"), QStringLiteral("设备充值"),
                                        QStringLiteral("现金提取"), QStringLiteral("补贴扣除"), QStringLiteral("退还余额"),
                                        QStringLiteral("退还押金")};
const QStringList kTodayConsumptionKinds = {QStringLiteral("正常消费"), QStringLiteral("补贴消费"), QStringLiteral("计时进入"),
                                            QStringLiteral("计时退出"), QStringLiteral("计次消费"), QStringLiteral("现金记账"),
                                            QStringLiteral("计次记账"), QStringLiteral("因错退还")};

Totals TotalsOf(const QList<KindFigure>& figures)
{
    Totals t;
    for (const KindFigure& f : figures) {
        t.records += f.count;
        t.amount += f.amount;
    }
    return t;
}

Totals BuildTodayDeposits(const QDate& day)
{
    const TodayDepositSummary s = BuildTodayDepositSummary(DM_main().acn, day);
    return TotalsOf(s.deposits + s.withdrawals);
}

Totals BuildTodayConsumption(const QDate& day)
{
    return TotalsOf(BuildTodayConsumptionSummary(DM_main().acn, day).kinds);
}

Totals PlainToday(const QDate& day, const QStringList& kinds)
{
    QSqlQuery query = NewDMQuery();
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT xffs, COUNT(*), ") + PlainSum(DM_main().acn, QStringLiteral("xfje"))
               + QStringLiteral(" FROM lssj WHERE xfsj >= ? AND xfsj < ? GROUP BY xffs"),
           true, {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))});
    Totals t;
    while (query.next()) {
        if (!kinds.contains(query.value(0).toString().trimmed())) continue;
        t.records += query.value(1).toLongLong();
        t.amount += PlainMoney(DM_main().acn, query.value(2));
    }
    return t;
}

// One line of figures: the builder next to its baseline and the ratio; 0 when the builder's
// numbers equal the plain query's.
int Report(const QString& what, const std::pair<double, double>& ms, const Totals& built, const Totals& plain)
{
    std::printf("%-26s %10.1f ms %10.1f ms %6.2fx  peak %6.1f MB (builder %6.1f MB)  %s (%lld records)\n",
                qPrintable(what), ms.first, ms.second, ms.first / ms.second, PeakMegabytes(), builderPeakMb,
                built == plain ? "equal" : "DIFFERENT", static_cast<long long>(built.records));
    if (!(built == plain))
        std::printf("  builder %lld %s, plain %lld %s\n", static_cast<long long>(built.records), qPrintable(built.amount.ToText()),
                    static_cast<long long>(plain.records), qPrintable(plain.amount.ToText()));
    std::fflush(stdout);
    return built == plain ? 0 : 1;
}

// The builder and its baseline in turn; the builder's own peak memory is taken after its
// first (warming) run, before the baseline has run.
std::pair<double, double> Measure(const std::function<void()>& builder, const std::function<void()>& plain)
{
    builder();
    builderPeakMb = PeakMegabytes();
    return PairedMediansMs(Runs, builder, plain);
}

int RunCase(const QString& name, const QString& period)
{
    const QDate last = DateTimeFromSql(QueryScalar(QStringLiteral("select max(xfsj) from lssj"))).date();
    const QDate first = DateTimeFromSql(QueryScalar(QStringLiteral("select min(xfsj) from lssj where xfzl = ?"),
                                                    {QStringLiteral("消费")})).date();
    QDateTime from(first, QTime(0, 0));
    QDateTime to(last, QTime(23, 59, 59));
    if (period == QLatin1String("month")) {
        const QDate middle = first.addDays(first.daysTo(last) / 2);
        from = QDateTime(QDate(middle.year(), middle.month(), 1), QTime(0, 0));
        to = QDateTime(from.date().addMonths(1).addDays(-1), QTime(23, 59, 59));
    }
    Totals built;
    Totals plain;
    QString what;
    if (name == QLatin1String("today")) {
        const QString busiest = QueryScalar(
            QStringLiteral("select d from (select ") + PlainDay(DM_main().acn, QStringLiteral("xfsj"))
            + QStringLiteral(" as d, count(*) as n from lssj group by 1) t order by n desc limit 1"));
        const QDate day = QDate::fromString(busiest.left(10), QStringLiteral("yyyy-MM-dd"));
        const QString date = busiest.left(10);
        int failed = Report(QStringLiteral("today deposits %1").arg(date),
                            Measure([&] { built = BuildTodayDeposits(day); }, [&] { plain = PlainToday(day, kTodayDepositKinds); }),
                            built, plain);
        failed += Report(QStringLiteral("today consumption %1").arg(date),
                         Measure([&] { built = BuildTodayConsumption(day); },
                                 [&] { plain = PlainToday(day, kTodayConsumptionKinds); }),
                         built, plain);
        return failed;
    }
    std::pair<double, double> ms;
    if (name.startsWith(QLatin1String("deposit"))) {
        const int mode = name.mid(7).toInt();
        what = QStringLiteral("deposit summary %1 %2").arg(mode).arg(period);
        ms = Measure([&] { built = BuildDeposit(mode, from, to); }, [&] { plain = PlainDeposit(mode, from, to); });
    } else if (name == QLatin1String("transaction")) {
        what = QStringLiteral("transaction statement %1").arg(period);
        ms = Measure([&] { built = BuildTransaction(from.date(), to.date()); },
                     [&] { plain = PlainTransaction(from.date(), to.date()); });
    } else if (name == QLatin1String("subsidy")) {
        what = QStringLiteral("subsidy statement %1").arg(period);
        ms = Measure([&] { built = BuildSubsidy(from.date(), to.date()); }, [&] { plain = PlainSubsidy(from.date(), to.date()); });
    } else if (name == QLatin1String("reconcile")) {
        what = QStringLiteral("reconciliation, all");
        ms = Measure([&] { built = BuildReconciliation(); }, [&] { plain = PlainReconciliation(); });
    } else {
        const int mode = name.mid(4).toInt();
        what = QStringLiteral("meal count %1 %2").arg(mode).arg(period);
        ms = Measure([&] { built = BuildMeal(mode, from, to); }, [&] { plain = PlainMeal(mode, from, to); });
    }
    return Report(what, ms, built, plain);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connection"), QStringLiteral("Connection string."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("case"), QStringLiteral("One case: meal0 .. meal5, deposit0 .. deposit2, transaction, subsidy, reconcile, today."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs of each case (median)."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("period"), QStringLiteral("month or year."), QStringLiteral("period"), QStringLiteral("year")});
    parser.addOption({QStringLiteral("serial"),
                      QStringLiteral("PostgreSQL: no parallel workers for the builder nor the plain query (their processor "
                                     "cost alike, where a busy machine gives a parallel plan a share per worker).")});
    parser.process(app);
    const bool serial = parser.isSet(QStringLiteral("serial"));
    const QString connection = parser.value(QStringLiteral("connection"));
    Runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    if (!parser.isSet(QStringLiteral("case"))) {
        // Every case in a process of its own.
        std::printf("%-26s %13s %13s %7s\n", "case", "builder", "plain query", "ratio");
        std::fflush(stdout);
        int failures = 0;
        QStringList cases;
        for (const char* period : {"month", "year"})
            for (int mode = 0; mode <= 5; ++mode)
                cases << QStringLiteral("meal%1:%2").arg(mode).arg(QString::fromLatin1(period));
        for (const char* period : {"month", "year"})
            for (int mode = 0; mode <= 2; ++mode)
                cases << QStringLiteral("deposit%1:%2").arg(mode).arg(QString::fromLatin1(period));
        for (const char* period : {"month", "year"})
            for (const char* statement : {"transaction", "subsidy"})
                cases << QStringLiteral("%1:%2").arg(QString::fromLatin1(statement), QString::fromLatin1(period));
        cases << QStringLiteral("reconcile:all");
        cases << QStringLiteral("today:day");
        for (const QString& c : cases) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        QStringList{QStringLiteral("--connection"), connection, QStringLiteral("--runs"), QString::number(Runs),
                         QStringLiteral("--case"), c.section(QLatin1Char(':'), 0, 0),
                         QStringLiteral("--period"), c.section(QLatin1Char(':'), 1, 1)}
                            + (serial ? QStringList{QStringLiteral("--serial")} : QStringList()));
            child.waitForFinished(-1);
            failures += child.exitCode() != 0;
        }
        return failures == 0 ? 0 : 1;
    }
    try {
        if (!OpenNamedDatabase(connection)) return 2;
        FRMfuncpub().LoadSettings();
        if (serial && BackendOf(DM_main().acn) == Backend::PostgreSQL)
            for (const QSqlDatabase& db : {DM_main().acn, ReportConnection()})
                ExecCommand(db, QStringLiteral("SET max_parallel_workers_per_gather = 0"));
        return RunCase(parser.value(QStringLiteral("case")), parser.value(QStringLiteral("period")));
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}
