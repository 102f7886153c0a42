// The two record lists as the window opens them, on a large database (the one tessaly-gendata
// fills): the consumption list and the deposit list with their condition forms' defaults over
// the last day, month and year that hold records. For each:
//   - the open: OpenList (the first page read, the status line showing "合计统计中……") and the
//     window's next pass through its events (the grid painted), until the window is free: its
//     processor time on the window's thread (what the machine's load does not change), OpenList
//     alone, and the whole (median and longest);
//   - the longest pause of the window's thread while the totals are counted on the list's own
//     connection (the largest gap between the ticks of a 1 ms timer), next to the same of an idle
//     window (what the machine's load alone does);
//   - the totals: from the open to the status line showing them, next to a plain aggregate
//     written apart from the program's statements that gives the same totals (checked equal to
//     the fen), run on a connection of its own.
// The list and the baseline run in turn, median of --runs (default 5) after one warm run.
//
//   QT_QPA_PLATFORM=offscreen tessaly-bench-listform --connection "Provider=SQLite;Data Source=/path/year.db"
//   ... --picture /tmp/list   (also saves each list over the year as the window shows it)
//   ... --memory              (only the resident memory with a list open, after each count and
//                              once the list has been idle past kLaneIdleRelease)
#include "bench_connection.h"
#include "bench_timing.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dberror.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "core/workerread.h"
#include "reports/wheretail.h"
#include "reports/xfls.h"
#include "reports/zjk.h"
#include "ui/formhelpers.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

int Runs = 5;  // --runs
QString Picture;  // --picture: where the lists are saved as the window shows them

// The totals as the two lists keep them, in one shape.
struct Totals {
    qint64 counts[3] = {0, 0, 0};
    Money sums[2];
    bool operator==(const Totals& other) const
    {
        return std::equal(std::begin(counts), std::end(counts), std::begin(other.counts)) && sums[0] == other.sums[0]
            && sums[1] == other.sums[1];
    }
};

Totals Of(const ConsumeTotals& t)
{
    Totals totals;
    totals.counts[0] = t.transactions;
    totals.counts[1] = t.cashBooked;
    totals.counts[2] = t.countBooked;
    totals.sums[0] = t.amount;
    totals.sums[1] = Money::FromYuan(t.counted);
    return totals;
}

Totals Of(const DepositTotals& t)
{
    Totals totals;
    totals.counts[0] = t.topUps;
    totals.sums[0] = t.deposits;
    totals.sums[1] = t.withdrawals;
    return totals;
}

// The baselines: the period's records of the list joined to their persons, summed as the status
// line shows them. Consumption: the six kinds of the condition form, timed consumption stored
// as its entry and its exit.
const char* const kPlainConsumption =
    "SELECT count(*), sum(a.xfje), sum(a.ExecCnt), sum(CASE WHEN a.xffs = '现金记账' THEN 1 ELSE 0 END), "
    "sum(CASE WHEN a.xffs = '计次记账' THEN 1 ELSE 0 END) FROM lssj a JOIN ryxx b ON b.ryid = a.ryid "
    "WHERE a.xfzl = '消费' AND a.xfsj >= ? AND a.xfsj <= ? "
    "AND a.xffs IN ('正常消费', '补贴消费', '计时进入', '计时退出', '计次消费', '现金记账', '计次记账')";
const char* const kPlainDeposits =
    "SELECT sum(CASE WHEN a.xffs = '充次交费' THEN a.ExecCnt ELSE 0 END), "
    "sum(CASE WHEN a.xfzl = '增款' THEN a.xfje ELSE 0 END), sum(CASE WHEN a.xfzl = '减款' THEN a.xfje ELSE 0 END) "
    "FROM lssj a JOIN ryxx b ON b.ryid = a.ryid WHERE a.xfzl <> '消费' AND a.xfsj >= ? AND a.xfsj <= ?";

Totals PlainTotals(const QSqlDatabase& connection, bool consumption, const QDateTime& from, const QDateTime& to)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QString::fromUtf8(consumption ? kPlainConsumption : kPlainDeposits), true, {from, to});
    QVariantList row;
    if (query.next())
        for (int f = 0; f < query.record().count(); ++f) row << query.value(f);
    return consumption ? Of(ConsumeTotalsOf(row)) : Of(DepositTotalsOf(row));
}

// The list's statement of the condition form's search with its defaults: every consumption kind
// ticked, or no deposit kind chosen (every kind); sorted by the time, newest first.
BoundSql SearchStatement(bool consumption, const QDateTime& from, const QDateTime& to)
{
    BuildReportSQL(consumption ? kConsumptionList : kDepositList, true, from, to);
    if (consumption) {
        ConsumeConditions conditions;
        FillConsumeKinds(conditions.kinds);
        conditions.sortIndex = 0;
        conditions.descending = true;
        return ListStatementOf(BuildConsumeWhere(conditions));
    }
    DepositConditions conditions;
    conditions.sortIndex = 0;
    conditions.descending = true;
    return ListStatementOf(BuildDepositWhere(conditions));
}

// The processor time of the calling thread so far.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct ListRun {
    double cpuMs = 0;     // the window's thread's processor time for the open and its pass
    double listMs = 0;    // OpenList alone
    double openMs = 0;    // OpenList and the window's next pass
    double pauseMs = 0;   // the longest gap of the window's thread while the totals ran
    double totalsMs = 0;  // from the open to the totals shown
};

// Opens the list on `statement` and waits in the window's event loop for its totals.
ListRun OpenAndCount(RecordListForm& list, const BoundSql& statement)
{
    ListRun run;
    QEventLoop loop;
    const QMetaObject::Connection shown = QObject::connect(&list, &RecordListForm::totalsShown, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        run.pauseMs = std::max(run.pauseMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const double cpu = ThreadCpuMs();
    clock.start();
    list.OpenList(statement);
    run.listMs = clock.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    run.openMs = clock.nsecsElapsed() / 1e6;
    run.cpuMs = ThreadCpuMs() - cpu;
    sinceTick.start();
    tick.start();
    if (list.CountingTotals())
        loop.exec();
    run.totalsMs = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(shown);
    return run;
}

// The longest gap between the ticks of a 1 ms timer over `ms` milliseconds of an idle window:
// what the machine's load alone does to the window's thread.
double IdlePauseMs(int ms)
{
    double longest = 0;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    sinceTick.start();
    tick.start();
    loop.exec();
    return longest;
}

template <class List>
int Measure(const char* name, bool consumption, const QSqlDatabase& plain,
            const std::vector<std::pair<const char*, QDateTime>>& periods, const QDateTime& end)
{
    List list(nullptr);
    list.OpenList(SearchStatement(consumption, periods.back().second, end));
    list.show();
    if (!Picture.isEmpty()) {
        // The year's list while its totals are counted, and once they are shown.
        QCoreApplication::processEvents();
        list.grab().save(Picture + QLatin1Char('-') + QLatin1String(name) + QStringLiteral("-counting.png"));
        QEventLoop loop;
        QObject::connect(&list, &RecordListForm::totalsShown, &loop, &QEventLoop::quit);
        if (list.CountingTotals())
            loop.exec();
        list.grab().save(Picture + QLatin1Char('-') + QLatin1String(name) + QStringLiteral("-counted.png"));
    }
    for (const auto& [period, from] : periods) {
        const BoundSql statement = SearchStatement(consumption, from, end);
        OpenAndCount(list, statement);
        const Totals counted = Of(list.LastTotals());
        if (!(counted == PlainTotals(plain, consumption, from, end))) {
            std::fprintf(stderr, "%s, %s: the list's totals differ from the baseline's\n", name, period);
            return 1;
        }
        std::vector<double> cpus, lists, opens, pauses, totals, plains;
        for (int r = 0; r < Runs; ++r) {
            const ListRun run = OpenAndCount(list, statement);
            cpus.push_back(run.cpuMs);
            lists.push_back(run.listMs);
            opens.push_back(run.openMs);
            pauses.push_back(run.pauseMs);
            totals.push_back(run.totalsMs);
            plains.push_back(ElapsedMs([&] { PlainTotals(plain, consumption, from, end); }));
        }
        for (auto* figures : {&cpus, &lists, &opens, &pauses, &totals, &plains})
            std::sort(figures->begin(), figures->end());
        const std::size_t m = std::size_t(Runs / 2);
        std::printf("%-12s %-6s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %9.2f ms %10.1f ms %10.1f ms %6.2fx %9s\n", name,
                    period, cpus[m], lists[m], opens[m],
                    opens.back(), pauses.back(), totals[m], plains[m], totals[m] / plains[m],
                    qPrintable(QString::number(counted.counts[0])));
        std::fflush(stdout);
    }
    return 0;
}

// --memory: the resident memory of the process with one consumption list open, at rest after
// each count (the list's lane keeps its connection between counts): after the day's, the
// month's, the month's again, the year's and the day's again; then once the list has been idle
// past kLaneIdleRelease (the window's events running); then after the year counted again, whose
// totals are checked against the plain aggregate (on a connection opened only then, so that
// its cache is not in the figures above).
int MeasureMemory(const std::vector<std::pair<const char*, QDateTime>>& periods, const QDateTime& end)
{
    tFRmxfls list(nullptr);
    list.show();
    const auto print = [](const QString& when, double ms) {
        std::printf("%-36s resident %6.1f MB (peak %6.1f MB)", qPrintable(when), ResidentMegabytes(), PeakMegabytes());
        if (ms >= 0)
            std::printf(", count %.1f ms", ms);
        std::printf("\n");
        std::fflush(stdout);
    };
    const auto count = [&](const char* period, const QDateTime& from) {
        const ListRun run = OpenAndCount(list, SearchStatement(true, from, end));
        QCoreApplication::processEvents();
        print(QStringLiteral("after the count of the %1").arg(QLatin1String(period)), run.totalsMs);
    };
    print(QStringLiteral("before the list"), -1);
    const auto& [day, dayFrom] = periods[0];
    const auto& [month, monthFrom] = periods[1];
    const auto& [year, yearFrom] = periods[2];
    count(day, dayFrom);
    count(month, monthFrom);
    count(month, monthFrom);
    count(year, yearFrom);
    count(day, dayFrom);
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(kLaneIdleRelease) + std::chrono::seconds(2);
    QEventLoop loop;
    QTimer::singleShot(idle, &loop, &QEventLoop::quit);
    loop.exec();
    print(QStringLiteral("after %1 s idle").arg(idle.count() / 1000), -1);
    count(year, yearFrom);
    const Totals counted = Of(list.LastTotals());
    QSqlDatabase plain = OpenDatabaseLike(DM_main().acn, QStringLiteral("plain"));
    if (!(counted == PlainTotals(plain, true, yearFrom, end))) {
        std::fprintf(stderr, "the year's totals after the idle release differ from the baseline's\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connection"), QStringLiteral("Connection string."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each figure (default 5)."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("picture"),
                      QStringLiteral("Save each list over the year as PNG files PREFIX-list-counting.png and -counted.png."),
                      QStringLiteral("prefix")});
    parser.addOption({QStringLiteral("memory"),
                      QStringLiteral("Print the resident memory with the consumption list open after each count and once it has been idle, instead.")});
    parser.process(app);
    Picture = parser.value(QStringLiteral("picture"));
    if (parser.isSet(QStringLiteral("runs")))
        Runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    try {
        if (!OpenNamedDatabase(parser.value(QStringLiteral("connection"))))
            return 2;
        FRMfuncpub().LoadLists();
        const QDate last = DateTimeFromSql(QueryScalar(QStringLiteral("select max(xfsj) from lssj"))).date();
        const QDateTime end(last, QTime(23, 59, 59));
        const std::vector<std::pair<const char*, QDateTime>> periods = {
            {"day", QDateTime(last, QTime(0, 0))},
            {"month", QDateTime(last.addMonths(-1).addDays(1), QTime(0, 0))},
            {"year", QDateTime(last.addYears(-1).addDays(1), QTime(0, 0))},
        };
        if (parser.isSet(QStringLiteral("memory")))
            return MeasureMemory(periods, end);
        QSqlDatabase plain = OpenDatabaseLike(DM_main().acn, QStringLiteral("plain"));
        std::printf("%-12s %-6s %12s %12s %12s %12s %12s %13s %13s %7s %9s\n", "list", "period", "shown cpu", "OpenList",
                    "shown", "shown max",
                    "pause max", "totals", "plain", "ratio", "rows");
        std::printf("idle window, longest gap of a 1 ms timer over 2 s: %.2f ms\n", IdlePauseMs(2000));
        int failed = Measure<tFRmxfls>("consumption", true, plain, periods, end);
        failed |= Measure<tFRMzjk>("deposits", false, plain, periods, end);
        return failed;
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}
