// The two statements and today's lists on a large database (the one tessaly-gendata fills),
// each next to the plainest single query giving the same numbers, on the same connection:
//
//   transaction statement (交易信息表), the middle month and the whole year: the builder (one
//     grouped pass per month, the result table RepAllMoney written) next to one GROUP BY over
//     the period with every row read;
//   subsidy receipt statement (补贴领取信息表), the same periods: the builder (the accounts, one
//     grouped pass per month over lssj ⋈ ryxx, TempTabSub written) next to one GROUP BY ryid;
//   today's deposit and consumption lists on the busiest day: their open (first screen and
//     totals) next to the same statement's first rows and one plain aggregate.
//
// Each figure is the median of 5 runs after a warm one, the form and its baseline in turn; the
// baselines are written by hand for each back end, and the numbers of each pair are checked
// equal. The
// longest slice of a builder run is printed too. With --memory CASE one case runs once and the
// peak memory of the process is printed (run each case in its own process).
//
//   tessaly-bench-reportlists --connection "Provider=SQLite;Data Source=/path/bench.db"
//   tessaly-bench-reportlists --connection "..." --memory statement-year
#include "bench_connection.h"
#include "bench_timing.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/reportsql.h"
#include "core/scratchtable.h"
#include "core/subsidystatement.h"
#include "core/summarysnapshot.h"
#include "core/transactionstatement.h"
#include "core/workerread.h"
#include "plain_sql.h"
#include "reports/listtotals.h"
#include "ui/listmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {


// A step between slices that notes the longest slice.
struct SliceClock {
    QElapsedTimer timer;
    double longestMs = 0;
    SliceStep Step()
    {
        timer.start();
        return [this](int, int) {
            longestMs = std::max(longestMs, timer.nsecsElapsed() / 1e6);
            timer.restart();
            return true;
        };
    }
};

struct Period {
    const char* name;
    QDate first;
    QDate last;
};

// A read as the forms run it: on a connection of its own, in a worker.
void InWorker(const std::function<void(const QSqlDatabase&)>& read)
{
    WorkerRead worker;
    worker.Start(DM_main().acn, [&](const QSqlDatabase& own, const std::function<bool()>&) { read(own); }, {});
    worker.Finish();
}

// The transaction statement as the form builds it; returns the 增款, 减款 and 消费 totals.
QList<QVariantList> TransactionStatement(const Period& period, SliceClock& clock)
{
    const QSqlDatabase connection = ReportConnection();
    QList<QVariantList> rows;
    InWorker([&](const QSqlDatabase& own) { rows = *BuildTransactionStatement(own, period.first, period.last, clock.Step()); });
    WriteScratchTable(connection, QString::fromLatin1(kTransactionStatementTable), TransactionStatementColumns(), rows);
    return rows;
}

// The plainest query with the same numbers: one GROUP BY over the period, every row read;
// the totals by group.
std::map<QString, Money> PlainTransactionTotals(const Period& period)
{
    const QSqlDatabase& db = DM_main().acn;
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL2(query,
            QStringLiteral("SELECT xfzl, xffs, COUNT(ryid), %1 FROM lssj WHERE xfsj >= ? AND xfsj < ? GROUP BY xfzl, xffs")
                .arg(PlainSum(db, QStringLiteral("xfje"))),
            1, {QDateTime(period.first, QTime(0, 0)), QDateTime(period.last.addDays(1), QTime(0, 0))});
    std::map<QString, Money> totals;
    while (query.next()) totals[query.value(0).toString().trimmed()] += PlainMoney(db, query.value(3));
    return totals;
}

SubsidyStatement SubsidyRows(const Period& period, SliceClock& clock)
{
    const QSqlDatabase connection = ReportConnection();
    SubsidyStatement statement;
    InWorker([&](const QSqlDatabase& own) { statement = *BuildSubsidyStatement(own, {}, period.first, period.last, clock.Step()); });
    WriteScratchTable(connection, QString::fromLatin1(kSubsidyStatementTable), SubsidyStatementColumns(), statement.rows);
    return statement;
}

// One GROUP BY ryid over the subsidies of the period: the total received.
Money PlainSubsidyTotal(const Period& period)
{
    const QSqlDatabase& db = DM_main().acn;
    QSqlQuery query = NewQuery(db);
    query.setForwardOnly(true);
    RunSQL2(query,
            QStringLiteral("SELECT a.ryid, %1 FROM lssj a JOIN ryxx b ON a.ryid = b.ryid WHERE b.rfzt = 32 AND "
                           "b.CardType <> ? AND a.xffs = ? AND a.xfsj >= ? AND a.xfsj < ? GROUP BY a.ryid")
                .arg(PlainSum(db, QStringLiteral("a.xfje"))),
            1,
            {QStringLiteral("计次卡"), QStringLiteral("单位补贴"), QDateTime(period.first, QTime(0, 0)),
             QDateTime(period.last.addDays(1), QTime(0, 0))});
    Money total;
    while (query.next()) total += PlainMoney(db, query.value(1));
    return total;
}

Money ReceivedTotal(const SubsidyStatement& statement)
{
    Money total;
    for (const QVariantList& row : statement.rows)
        if (row.value(1).toString() == kSubsidyReceived) total += row.value(2).value<Money>();
    return total;
}

Money TotalOf(const QList<QVariantList>& rows, const QString& caption)
{
    for (const QVariantList& row : rows)
        if (row.value(0).toString() == caption) return row.value(2).isNull() ? Money() : row.value(2).value<Money>();
    return Money();
}

// Today's list as the form opens it: the first screen and the totals.
Money OpenTodaysList(ListQueryModel& model, int kind)
{
    BuildReportSQL(kind, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
    model.Open(FRMfuncpub().ListSQL);
    return kind == kDepositList ? ReadDepositTotals().deposits : ReadConsumeTotals().amount;
}

// The same statement's first rows read directly, and one plain aggregate over lssj.
Money PlainTodaysList(const QSqlDatabase& plain, int kind)
{
    BuildReportSQL(kind, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
    const BoundSql statement = FRMfuncpub().ListSQL;
    QSqlQuery rows = NewQuery(plain);
    rows.setForwardOnly(true);
    RunSQL2(rows, statement.sql, 1, statement.values);
    const int fields = rows.record().count();
    for (int i = 0; i < ListQueryModel::BatchSize && rows.next(); ++i)
        for (int f = 0; f < fields; ++f) rows.value(f);
    QSqlQuery total = NewQuery(plain);
    RunSQL2(total,
            QStringLiteral("SELECT %1 FROM lssj a JOIN ryxx b ON a.ryid = b.ryid WHERE a.xfzl = ? AND a.xfsj >= ? AND a.xfsj < ?")
                .arg(PlainSum(plain, QStringLiteral("a.xfje"))),
            1, {kind == kDepositList ? QStringLiteral("增款") : QStringLiteral("消费"), TodayStart(), TomorrowStart()});
    total.next();
    return PlainMoney(plain, total.value(0));
}

void Check(bool same, const char* what)
{
    if (!same) std::printf("  !! %s: the numbers differ\n", what);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connection"), QStringLiteral("Connection string."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("memory"),
                      QStringLiteral("Run one case once and print the peak memory: statement-month, statement-year, "
                                     "subsidy-month, subsidy-year."),
                      QStringLiteral("case")});
    parser.process(app);
    try {
        if (!OpenNamedDatabase(parser.value(QStringLiteral("connection")))) return 2;
        FRMfuncpub().LoadLists();
        const QDate firstDay = DateTimeFromSql(QueryScalar(QStringLiteral("select min(xfsj) from lssj where xfzl = ?"),
                                                           {QStringLiteral("消费")})).date();
        const QDate lastDay = DateTimeFromSql(QueryScalar(QStringLiteral("select max(xfsj) from lssj"))).date();
        const QDate middle = firstDay.addDays(firstDay.daysTo(lastDay) / 2);
        const Period month{"month", QDate(middle.year(), middle.month(), 1),
                           QDate(middle.year(), middle.month(), 1).addMonths(1).addDays(-1)};
        const Period year{"year", firstDay, lastDay};

        const QString memory = parser.value(QStringLiteral("memory"));
        if (!memory.isEmpty()) {
            SliceClock clock;
            const double before = PeakMegabytes();
            if (memory == QLatin1String("statement-month")) TransactionStatement(month, clock);
            else if (memory == QLatin1String("statement-year")) TransactionStatement(year, clock);
            else if (memory == QLatin1String("subsidy-month")) SubsidyRows(month, clock);
            else if (memory == QLatin1String("subsidy-year")) SubsidyRows(year, clock);
            else return 2;
            std::printf("%s: peak %.1f MB (%.1f MB before), longest slice %.0f ms\n", qPrintable(memory), PeakMegabytes(),
                        before, clock.longestMs);
            return 0;
        }

        std::printf("%-28s %12s %12s %7s %14s\n", "case", "form", "plain", "ratio", "longest slice");
        for (const Period& period : {month, year}) {
            SliceClock clock;
            QList<QVariantList> rows;
            std::map<QString, Money> plain;
            const auto [built, direct] = PairedMediansMs(5, [&] { rows = TransactionStatement(period, clock); },
                                                         [&] { plain = PlainTransactionTotals(period); });
            for (const char* group : {"增款", "减款", "消费"})
                Check(TotalOf(rows, QString::fromUtf8(group) + QStringLiteral("(合计)：")) == plain[QString::fromUtf8(group)],
                      group);
            std::printf("%-28s %9.1f ms %9.1f ms %6.2fx %11.0f ms\n", qPrintable(QStringLiteral("交易信息表 ") + period.name),
                        built, direct, built / direct, clock.longestMs);
        }
        for (const Period& period : {month, year}) {
            SliceClock clock;
            SubsidyStatement statement;
            Money plain;
            const auto [built, direct] = PairedMediansMs(5, [&] { statement = SubsidyRows(period, clock); },
                                                         [&] { plain = PlainSubsidyTotal(period); });
            Check(ReceivedTotal(statement) == plain, "单位补贴");
            std::printf("%-28s %9.1f ms %9.1f ms %6.2fx %11.0f ms  (%lld rows)\n",
                        qPrintable(QStringLiteral("补贴领取信息表 ") + period.name), built, direct, built / direct,
                        clock.longestMs, (long long)statement.rows.size());
        }

        // Today's lists on the busiest day.
        const QDate busiest = DateTimeFromSql(QueryScalar(
            QStringLiteral("select min(d) from (select %1 as d, count(*) as n from lssj group by %1 order by n desc %2) t")
                .arg(PlainDay(DM_main().acn, QStringLiteral("xfsj")), QStringLiteral("limit 1")))).date();
        SetClock([busiest] { return QDateTime(busiest, QTime(12, 0)); });
        QSqlDatabase plainConnection = OpenDatabaseLike(DM_main().acn, QStringLiteral("plain"));
        for (int kind : {kDepositList, kConsumptionList}) {
            ListQueryModel model({{QStringLiteral("xfsj"), QStringLiteral("xfsj")}});
            Money listed;
            Money plain;
            const auto [open, direct] = PairedMediansMs(5, [&] { listed = OpenTodaysList(model, kind); },
                                                        [&] { plain = PlainTodaysList(plainConnection, kind); });
            Check(listed == plain, "today");
            std::printf("%-28s %9.1f ms %9.1f ms %6.2fx  (%s, %d rows on screen)\n",
                        kind == kDepositList ? "今日增减款明细表" : "今日消费明细表", open, direct, open / direct,
                        qPrintable(DateText(busiest)), model.rowCount());
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
