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
    const WhereTail tail = BuildConsumeWhere(conditions);
    BoundSql statement = FRMfuncpub().ListSQL;
    statement.Append(tail.conditions);
    statement.Append(tail.orderBy);
    return statement;
}

// The baseline, written apart from the list's builders: the newest 256 consumption records of
// the period with the default kinds (timed consumption stored as its entry and exit), joined to
// their persons.
BoundSql PlainStatement(const QDateTime& from, const QDateTime& to)
{
    BoundSql plain;
    plain.Append(QStringLiteral("SELECT b.ryxm, b.rybh, b.bmmc, a.* FROM lssj a JOIN ryxx b ON b.ryid = a.ryid "
                                "WHERE a.xfzl = ? AND a.xfsj >= ? AND a.xfsj <= ? AND a.xffs IN ("),
                 {QStringLiteral("消费"), from, to});
    QStringList kinds;
    FillConsumeKinds(kinds);
    QStringList marks;
    for (const QString& kind : kinds) {
        const QStringList stored = kind == QStringLiteral("计时消费")
                                       ? QStringList{QStringLiteral("计时进入"), QStringLiteral("计时退出")}
                                       : QStringList{kind};
        for (const QString& one : stored) {
            marks << QStringLiteral("?");
            plain.values << one;
        }
    }
    plain.Append(marks.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY a.xfsj DESC LIMIT 256"));
    return plain;
}

// The times of the first 256 rows of a statement (the list's and the baseline's must agree).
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
double PlainRowsMs(const QSqlDatabase& connection, const BoundSql& statement)
{
    QElapsedTimer timer;
    timer.start();
    PGconn* pg = PgConnection(connection);
    if (!pg) {
        QSqlQuery query = NewQuery(connection);
        query.setForwardOnly(true);
        RunSQL2(query, statement.sql, 1, statement.values);
        const int fields = query.record().count();
        for (int i = 0; i < ListQueryModel::BatchSize && query.next(); ++i) {
            for (int f = 0; f < fields; ++f)
                query.value(f);
        }
        return timer.nsecsElapsed() / 1e6;
    }
    const PgStatement bound = PgBound(statement.sql, statement.values);
    const std::vector<const char*> parameters = bound.Parameters();
    if (!PQsendQueryParams(pg, bound.sql.constData(), int(parameters.size()), nullptr, parameters.data(), nullptr, nullptr, 0)
        || !PQsetSingleRowMode(pg))
        throw DbError(QString::fromUtf8(PQerrorMessage(pg)));
    for (int i = 0; i < ListQueryModel::BatchSize; ++i) {
        PGresult* row = PQgetResult(pg);
        const bool isRow = row && PQresultStatus(row) == PGRES_SINGLE_TUPLE;
        for (int f = 0; isRow && f < PQnfields(row); ++f)
            PQgetvalue(row, 0, f);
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
                RunTotals();
                std::printf("%s: peak %.1f MB (%.1f MB before the open), %d rows read\n", name, PeakMegabytes(), before,
                            model.rowCount());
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
            const BoundSql baseline = PlainStatement(from, end);
            if (FirstTimes(statement) != FirstTimes(baseline)) {
                std::fprintf(stderr, "%s: the list's first rows differ from the baseline's\n", name);
                return 1;
            }
            const double open = MedianMs(Runs, [&] { model.Open(statement); });
            const double plainOpen = MedianOf(Runs, [&] { return PlainRowsMs(plain, baseline); });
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
