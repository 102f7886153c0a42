// The two statements and today's lists on a large database (the one tessaly-gendata fills),
// each next to the plainest single query giving the same numbers, on the same connection:
//
//   transaction statement (交易信息表), the middle month and the whole year: the builder (one
//     grouped pass per month, the result table RepAllMoney written) next to one GROUP BY over
//     the period with every row read;
//   subsidy receipt statement (补贴领取信息表), the same periods: the builder (the accounts, one
//     grouped pass over lssj ⋈ ryxx, TempTabSub written) next to one INSERT ... SELECT writing
//     the same rows (every account with its state and money) into a temporary table;
//   today's deposit and consumption lists on the busiest day: their open (first screen and
//     totals) next to the same statement's first rows and one plain aggregate.
//
// Each figure is the median of 5 runs after a warm one, the form and its baseline in turn; the
// baselines are written by hand for each back end, and the numbers of each pair are checked
// equal. The longest slice of a builder run is printed too, and for the subsidy statement the
// medians of its parts: the builder, the hand-over from the reading thread, TempTabSub written. With --memory CASE one case runs once and the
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

// The plainest queries with the same numbers: one GROUP BY over the period, every row read,
// the totals by group; and what the accounts hold now (the statement's last rows).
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
    // The statement's last rows: what the accounts hold now.
    RunSQL2(query, QStringLiteral("SELECT %1, %2, %3 FROM ryxx")
                       .arg(PlainSum(db, QStringLiteral("rfye")), PlainSum(db, QStringLiteral("Mrfye")),
                            PlainSum(db, QStringLiteral("yj"))),
            1);
    if (query.next()) {
        totals[QStringLiteral("当前现金余额")] = PlainMoney(db, query.value(0));
        totals[QStringLiteral("当前补贴余额")] = PlainMoney(db, query.value(1));
        totals[QStringLiteral("当前开卡押金")] = PlainMoney(db, query.value(2));
    }
    return totals;
}

// Where a subsidy statement run's time goes: the builder on the reading thread (its
// statement and the rows fetched into the program), the hand-over back to the caller, and
// the rows written into TempTabSub on the report connection; one entry per run.
struct SubsidySplit {
    std::vector<double> build, handOver, write;
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

SubsidyStatement SubsidyRows(const Period& period, SliceClock& clock, SubsidySplit* split = nullptr)
{
    const QSqlDatabase connection = ReportConnection();
    SubsidyStatement statement;
    QElapsedTimer whole;
    whole.start();
    double builtMs = 0;
    InWorker([&](const QSqlDatabase& own) {
        QElapsedTimer built;
        built.start();
        statement = *BuildSubsidyStatement(own, {}, period.first, period.last, clock.Step());
        builtMs = built.nsecsElapsed() / 1e6;
    });
    const double workerMs = whole.nsecsElapsed() / 1e6;
    WriteScratchTable(connection, QString::fromLatin1(kSubsidyStatementTable), SubsidyStatementColumns(), statement.rows);
    if (split) {
        split->build.push_back(builtMs);
        split->handOver.push_back(workerMs - builtMs);
        split->write.push_back(whole.nsecsElapsed() / 1e6 - workerMs);
    }
    return statement;
}

// The statement's own result written by hand: every account of the statement (active, not a
// count card) with what it received in the period, or else what its level is due when level
// subsidies are on, written into a temporary table of its own by one INSERT ... SELECT (the
// form writes its result table too). Money in fen on SQLite.
void PlainSubsidyTable(const Period& period)
{
    QSqlDatabase db = DM_main().acn;
    const bool pg = PlainIsPostgres(db);
    const QString money = pg ? QStringLiteral("NUMERIC(19,4)") : QStringLiteral("INTEGER");
    const QString levelMoney = pg ? QStringLiteral("m.btMoney") : QStringLiteral("CAST(ROUND(m.btMoney * 100) AS INTEGER)");
    const QString levelOn = QStringLiteral("COALESCE((SELECT ISbt FROM BtInfo LIMIT 1), 0) = 1");
    db.transaction();
    ExecCommand(db, QStringLiteral("DROP TABLE IF EXISTS plain_subsidies"));
    ExecCommand(db, QStringLiteral("CREATE TEMPORARY TABLE plain_subsidies (ryid INTEGER, state VARCHAR(10), due %1)").arg(money));
    ExecCommand(db,
                QStringLiteral("INSERT INTO plain_subsidies (ryid, state, due) "
                               "SELECT b.ryid, CASE WHEN r.got <> 0 THEN ? ELSE ? END, "
                               "CASE WHEN r.got <> 0 AND (r.got > 0 OR NOT (%2)) THEN r.got "
                               "WHEN %2 THEN COALESCE(%3, 0) ELSE 0 END "
                               "FROM ryxx b "
                               "LEFT JOIN (SELECT ryid, %1 AS got FROM lssj WHERE xffs = ? AND xfsj >= ? AND xfsj < ? "
                               "GROUP BY ryid) r ON r.ryid = b.ryid "
                               "LEFT JOIN BtMoneyInfo m ON TRIM(m.GBName) = TRIM(b.UserGB) "
                               "WHERE b.rfzt = 32 AND b.CardType <> ?")
                    .arg(PlainSum(db, QStringLiteral("xfje")), levelOn, levelMoney),
                {kSubsidyReceived, kSubsidyNotReceived, QStringLiteral("单位补贴"), QDateTime(period.first, QTime(0, 0)),
                 QDateTime(period.last.addDays(1), QTime(0, 0)), QStringLiteral("计次卡")});
    db.commit();
}

// The plain table's rows against the statement's, account by account, money to the fen.
bool SameSubsidyRows(const SubsidyStatement& statement)
{
    const QSqlDatabase& db = DM_main().acn;
    QSqlQuery query = NewQuery(db);
    RunSQL2(query, QStringLiteral("SELECT ryid, state, due FROM plain_subsidies ORDER BY ryid"), 1);
    qsizetype i = 0;
    for (; query.next(); ++i) {
        if (i >= statement.rows.size()) return false;
        const QVariantList& row = statement.rows[i];
        if (row.value(0).toInt() != query.value(0).toInt() || row.value(1).toString() != query.value(1).toString()
            || row.value(2).value<Money>() != PlainMoney(db, query.value(2)))
            return false;
    }
    return i == statement.rows.size();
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
    return kind == kDepositList ? DepositTotalsOf(ReadTotalsRow(DM_main().acn, FRMfuncpub().DepositTotalsSQL)).deposits
                                 : ConsumeTotalsOf(ReadTotalsRow(DM_main().acn, FRMfuncpub().ConsumeTotalsSQL)).amount;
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
            for (const char* held : {"当前现金余额", "当前补贴余额", "当前开卡押金"})
                Check(TotalOf(rows, QString::fromUtf8(held) + QStringLiteral("：")) == plain[QString::fromUtf8(held)], held);
            std::printf("%-28s %9.1f ms %9.1f ms %6.2fx %11.0f ms\n", qPrintable(QStringLiteral("交易信息表 ") + period.name),
                        built, direct, built / direct, clock.longestMs);
        }
        for (const Period& period : {month, year}) {
            SliceClock clock;
            SubsidyStatement statement;
            SubsidySplit split;
            const auto [built, direct] = PairedMediansMs(5, [&] { statement = SubsidyRows(period, clock, &split); },
                                                         [&] { PlainSubsidyTable(period); });
            Check(SameSubsidyRows(statement), "补贴领取信息表 (every account's state and money)");
            std::printf("%-28s %9.1f ms %9.1f ms %6.2fx %11.0f ms  (%lld rows; build %.1f, hand-over %.1f, "
                        "TempTabSub %.1f ms)\n",
                        qPrintable(QStringLiteral("补贴领取信息表 ") + period.name), built, direct, built / direct,
                        clock.longestMs, (long long)statement.rows.size(), SubsidySplit::Median(split.build),
                        SubsidySplit::Median(split.handOver), SubsidySplit::Median(split.write));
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
