// Opening the consumption list and its status-line totals on a large database (the one
// tessaly-gendata fills), for one day, one month and one year ending on the last day that
// holds records: the list's open (its first 256 rows) next to the same statement run
// directly (its first 256 rows as the database hands them out), and the list's totals (one aggregate over the join with the
// persons) next to the plain indexed aggregate over lssj alone. Each figure is the median of
// 5 runs (--runs N); --opens-only leaves the totals out (to profile the opens).
//
//   tessaly-bench-lists --connection "Provider=SQLite;Data Source=/path/bench.db"
//   tessaly-bench-lists --connection "..." --memory year   (peak memory of one open, in MB)
#include "bench_connection.h"
#include "bench_timing.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "core/rowcursor.h"
#include "reports/wheretail.h"
#include "ui/formhelpers.h"
#include "ui/listmodel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <vector>
#include "bench_timing.h"

namespace {

int Runs = 5;  // --runs

// The condition form's search with its defaults: every kind ticked, sorted by 消费时间 with
// 降序 ticked (newest first).
BoundSql ListStatement(const QDateTime& from, const QDateTime& to)
{
    BuildReportSQL(kConsumptionList, true, from, to);
    ConsumeConditions conditions;
    FillConsumeKinds(conditions.kinds);
    conditions.sortIndex = 0;
    conditions.descending = true;
    return ListStatementOf(BuildConsumeWhere(conditions));
}

// The baseline, written apart from the list's builders: the period's consumption records
// joined to their persons, newest first by the time index, the default kinds (timed
// consumption stored as its entry and its exit) kept by the reader until 256 are read. (The
// same kinds as an IN condition let SQLite's planner take the index of kind and time and sort
// the whole period first: seconds over a year.)
const char* const kPlainList = "SELECT b.ryxm, b.rybh, b.bmmc, a.* FROM lssj a JOIN ryxx b ON b.ryid = a.ryid "
                               "WHERE a.xfzl = ? AND a.xfsj >= ? AND a.xfsj <= ? ORDER BY a.xfsj DESC";

QSet<QString> PlainKinds()
{
    QStringList kinds;
    FillConsumeKinds(kinds);
    QSet<QString> stored;
    for (const QString& kind : kinds) {
        if (kind == QStringLiteral("计时消费"))
            stored << QStringLiteral("计时进入") << QStringLiteral("计时退出");
        else
            stored << kind;
    }
    return stored;
}

// The times of the list's first 256 rows.
QStringList FirstTimes(const BoundSql& statement)
{
    QSqlQuery query = NewDMQuery();
    query.setForwardOnly(true);
    RunSQL2(query, statement.sql, 1, statement.values);
    const int time = query.record().indexOf(QStringLiteral("xfsj"));
    QStringList times;
    while (times.size() < ListQueryModel::BatchSize && query.next())
        times << query.value(time).toString();
    return times;
}

// The baseline's first 256 rows of the default kinds: their times.
QStringList PlainFirstTimes(const QDateTime& from, const QDateTime& to)
{
    const QSet<QString> kinds = PlainKinds();
    QSqlQuery query = NewDMQuery();
    query.setForwardOnly(true);
    RunSQL2(query, QString::fromLatin1(kPlainList), 1, {QStringLiteral("消费"), from, to});
    const int kind = query.record().indexOf(QStringLiteral("xffs"));
    const int time = query.record().indexOf(QStringLiteral("xfsj"));
    QStringList times;
    while (times.size() < ListQueryModel::BatchSize && query.next())
        if (kinds.contains(query.value(kind).toString().trimmed()))
            times << query.value(time).toString();
    return times;
}

// The columns of the consumption list's grid.
QList<ListColumn> GridColumns()
{
    QList<ListColumn> columns;
    for (const char* field : {"xfsj", "ryxm", "rfkh", "bmmc", "xfjh", "ExecCnt", "xfje", "rfye", "xffs", "xfzl"})
        columns.append({QString::fromLatin1(field), QString::fromLatin1(field)});
    return columns;
}

// The status line's totals as the list computes them.
void RunTotals()
{
    QSqlQuery query = NewDMQuery();
    OpenBound(query, FRMfuncpub().ConsumeTotalsSQL);
    query.next();
}

// The list's statement run directly on a connection of its own, until its first rows are
// read: on SQLite a forward-only query; on PostgreSQL libpq's single-row mode, the rows as
// the server sends them (Qt's driver would read the whole result first). The rest of the
// statement is stopped after the clock stops.
double PlainRowsMs(const QSqlDatabase& connection, const QDateTime& from, const QDateTime& to, const QSet<QString>& kinds)
{
    QElapsedTimer timer;
    timer.start();
    PGconn* pg = PgConnection(connection);
    if (!pg) {
        QSqlQuery query = NewQuery(connection);
        query.setForwardOnly(true);
        RunSQL2(query, QString::fromLatin1(kPlainList), 1, {QStringLiteral("消费"), from, to});
        const int fields = query.record().count();
        const int kind = query.record().indexOf(QStringLiteral("xffs"));
        for (int kept = 0; kept < ListQueryModel::BatchSize && query.next();) {
            if (!kinds.contains(query.value(kind).toString().trimmed()))
                continue;
            ++kept;
            for (int f = 0; f < fields; ++f)
                query.value(f);
        }
        return timer.nsecsElapsed() / 1e6;
    }
    const PgStatement bound = PgBound(QString::fromLatin1(kPlainList), {QStringLiteral("消费"), from, to});
    const std::vector<const char*> parameters = bound.Parameters();
    if (!PQsendQueryParams(pg, bound.sql.constData(), int(parameters.size()), nullptr, parameters.data(), nullptr, nullptr, 0)
        || !PQsetSingleRowMode(pg))
        throw DbError(QString::fromUtf8(PQerrorMessage(pg)));
    int kindField = -1;
    for (int kept = 0; kept < ListQueryModel::BatchSize;) {
        PGresult* row = PQgetResult(pg);
        const bool isRow = row && PQresultStatus(row) == PGRES_SINGLE_TUPLE;
        if (isRow && kindField < 0)
            kindField = PQfnumber(row, "xffs");
        if (isRow && kinds.contains(QString::fromUtf8(PQgetvalue(row, 0, kindField)).trimmed())) {
            ++kept;
            for (int f = 0; f < PQnfields(row); ++f)
                PQgetvalue(row, 0, f);
        }
        PQclear(row);
        if (!isRow)
            break;
    }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (PGcancel* cancel = PQgetCancel(pg)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
    while (PGresult* rest = PQgetResult(pg))
        PQclear(rest);
    return elapsed;
}

void PlainTotals(const QDateTime& from, const QDateTime& to)
{
    QSqlQuery query = NewDMQuery();
    RunSQL2(query, QStringLiteral("select count(*), sum(xfje), sum(ExecCnt) from lssj where xfzl=? and xfsj between ? and ?"),
            1, {QStringLiteral("消费"), from, to});
    query.next();
}


} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connection"), QStringLiteral("Connection string."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("memory"), QStringLiteral("Open one list (day, month or year) and print the peak memory."),
                      QStringLiteral("period")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each figure (default 5)."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("opens-only"), QStringLiteral("Time the opens alone, not the totals (for a profiler).")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("runs")))
        Runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const bool opensOnly = parser.isSet(QStringLiteral("opens-only"));
    try {
        if (!OpenNamedDatabase(parser.value(QStringLiteral("connection")))) return 2;
        FRMfuncpub().LoadLists();
        const QDate last = DateTimeFromSql(QueryScalar(QStringLiteral("select max(xfsj) from lssj"))).date();
        const QDateTime end(last, QTime(23, 59, 59));
        const std::pair<const char*, QDateTime> periods[] = {
            {"day", QDateTime(last, QTime(0, 0))},
            {"month", QDateTime(last.addMonths(-1).addDays(1), QTime(0, 0))},
            {"year", QDateTime(last.addYears(-1).addDays(1), QTime(0, 0))},
        };
        const QString memory = parser.value(QStringLiteral("memory"));
        if (!memory.isEmpty()) {
            for (const auto& [name, from] : periods) {
                if (memory != QLatin1String(name)) continue;
                const double before = PeakMegabytes();
                ListQueryModel model(GridColumns());
                model.Open(ListStatement(from, end));
                const double opened = PeakMegabytes();
                RunTotals();
                std::printf("%s: peak %.1f MB after the open, %.1f MB with the totals (%.1f MB before the open), %d rows read\n",
                            name, opened, PeakMegabytes(), before, model.rowCount());
            }
            return 0;
        }
        QSqlDatabase plain = OpenDatabaseLike(DM_main().acn, QStringLiteral("plain"));
        std::printf("%-6s %12s %12s %7s %12s %12s %7s %10s\n", "period", "list open", "plain rows", "ratio", "totals",
                    "plain total", "ratio", "rows");
        for (const auto& [name, from] : periods) {
            const QString count = QueryScalar(QStringLiteral("select count(*) from lssj where xfzl=? and xfsj between ? and ?"),
                                              {QStringLiteral("消费"), from, end});
            ListQueryModel model(GridColumns());
            const BoundSql statement = ListStatement(from, end);
            if (FirstTimes(statement) != PlainFirstTimes(from, end)) {
                std::fprintf(stderr, "%s: the list's first rows differ from the baseline's\n", name);
                return 1;
            }
            const QSet<QString> kinds = PlainKinds();
            // The list and the baseline in turn.
            std::vector<double> opens;
            std::vector<double> plainOpens;
            model.Open(statement);
            PlainRowsMs(plain, from, end, kinds);
            for (int r = 0; r < Runs; ++r) {
                opens.push_back(ElapsedMs([&] { model.Open(statement); }));
                plainOpens.push_back(PlainRowsMs(plain, from, end, kinds));
            }
            std::sort(opens.begin(), opens.end());
            std::sort(plainOpens.begin(), plainOpens.end());
            const double open = opens[std::size_t(Runs / 2)];
            const double plainOpen = plainOpens[std::size_t(Runs / 2)];
            const double totals = opensOnly ? 0 : MedianMs(Runs, RunTotals);
            const double plainTotals = opensOnly ? 1 : MedianMs(Runs, [&] { PlainTotals(from, end); });
            std::printf("%-6s %9.2f ms %9.2f ms %6.2fx %9.1f ms %9.1f ms %6.2fx %10s\n", name, open, plainOpen,
                        open / plainOpen, totals, plainTotals, totals / plainTotals, qPrintable(count));
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
