// Grey-record settlement on a filled database: SettleGreyRecords (what 自动处理灰记录 of
// "灰记录明细表" runs, batches of one transaction each) next to one set-based INSERT ... SELECT
// plus DELETE in one transaction that gives the same result, on SQLite and on PostgreSQL when a
// benchmark server is named (see bench_database.h).
//
//   tessaly-bench-grey [--per-account N] [--sqlite-year FILE] [--pg-year DATABASE]
//
// The grey rows are made from the database's own terminal records, ten per account by default:
// of each account's records taken in counter order, the 1st, 101st, ... 701st are moved from lssj
// into lssjtemp (settlement moves them back), the 801st is copied (lssj holds it already) and the
// 901st becomes a record one counter beyond the account's highest (it stays grey). Both ways start
// from the same rows; the result (rows appended, rows left grey, a checksum of the appended rows)
// must be the same.
#include "bench_database.h"
#include "bench_timing.h"
#include "core/database.h"
#include "core/query.h"
#include "core/transaction.h"
#include "terminals/greyrecords.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

const QString Columns = QStringLiteral("ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, ExecCnt, RecordKey");

// What a settlement left behind, to compare the two ways.
struct Outcome {
    QString settledRows;  // lssj rows made from the grey rows: count, counters, amounts
    QString greyLeft;     // lssjtemp rows left: count and counters
    bool operator==(const Outcome&) const = default;
};

Outcome Observe(const QSqlDatabase& db)
{
    return {QueryScalar(db, QStringLiteral("SELECT COUNT(*) || '/' || COALESCE(SUM(bs), 0) || '/' || COALESCE(SUM(xfje), 0) FROM lssj "
                                           "WHERE RecordKey IN (SELECT RecordKey FROM bench_grey)")),
            QueryScalar(db, QStringLiteral("SELECT COUNT(*) || '/' || COALESCE(SUM(bs), 0) FROM lssjtemp"))};
}

// Picks the grey rows once: `perAccount` of each account's terminal records, 100 counters apart.
int PickGreyRows(const QSqlDatabase& db, int perAccount)
{
    DropTableIfExists(db, QStringLiteral("bench_grey"));
    // Made empty first: a statement with bound values cannot create a table on PostgreSQL.
    ExecCommand(db, QStringLiteral("CREATE TABLE bench_grey AS SELECT %1, bs AS rn FROM lssj WHERE 1 = 0").arg(Columns));
    ExecCommand(db, QStringLiteral("INSERT INTO bench_grey SELECT %1, rn FROM ("
                                   "SELECT l.*, ROW_NUMBER() OVER (PARTITION BY l.ryid ORDER BY l.bs, l.RecordKey) AS rn "
                                   "FROM lssj l WHERE l.RecordKey IS NOT NULL AND l.ryid IN (SELECT ryid FROM ryxx WHERE ryid > 0)) q "
                                   "WHERE q.rn % 100 = 1 AND q.rn <= ?")
                        .arg(Columns),
                {(perAccount - 1) * 100 + 1});
    const int last = (perAccount - 1) * 100 + 1;
    // The last of each account: one counter beyond the account's highest, so it stays grey.
    ExecCommand(db, QStringLiteral("UPDATE bench_grey SET bs = (SELECT MAX(l.bs) FROM lssj l WHERE l.ryid = bench_grey.ryid) + 1, "
                                   "RecordKey = NULL WHERE rn = ?"),
                {last});
    return QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM bench_grey")).toInt();
}

// Puts the grey rows in place: the moved ones out of lssj, all of them into lssjtemp.
void PrepareGreyRows(const QSqlDatabase& db, int perAccount)
{
    const int moved = (perAccount - 3) * 100 + 1;  // the 1st to this one leave lssj
    Transaction transaction(db);
    ExecCommand(db, QStringLiteral("DELETE FROM lssj WHERE RecordKey IN (SELECT RecordKey FROM bench_grey WHERE rn <= ?)"), {moved});
    ExecCommand(db, QStringLiteral("DELETE FROM lssjtemp"));
    ExecCommand(db, QStringLiteral("INSERT INTO lssjtemp (%1) SELECT %1 FROM bench_grey").arg(Columns));
    transaction.Commit();
}

// The same settlement as one statement pair: a row of an account whose highest counter has
// reached its own moves to lssj unless lssj holds it (by account and counter, or by identity).
void SettleSetBased(const QSqlDatabase& db)
{
    const QString reached = QStringLiteral("t.bs <= COALESCE((SELECT MAX(l.bs) FROM lssj l WHERE l.ryid = t.ryid), 0)");
    Transaction transaction(db);
    ExecCommand(db, QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, xffs, xfzl, sky, RecordKey, hjl) "
                                   "SELECT t.ryid, t.rfkh, t.xfjh, t.ExecCnt, t.xfje, t.rfye, t.xfsj, t.bs, t.xffs, TRIM(t.xfzl), "
                                   "TRIM(t.sky), t.RecordKey, 0 FROM lssjtemp t WHERE t.ryid IN (SELECT ryid FROM ryxx) AND %1 "
                                   "AND NOT EXISTS (SELECT 1 FROM lssj l WHERE l.ryid = t.ryid AND l.bs = t.bs) "
                                   "AND (t.RecordKey IS NULL OR NOT EXISTS (SELECT 1 FROM lssj l WHERE "
                                   "substr(l.RecordKey, 10, 12) = substr(t.RecordKey, 10, 12) AND l.RecordKey = t.RecordKey))")
                        .arg(reached));
    ExecCommand(db, QStringLiteral("DELETE FROM lssjtemp WHERE ryid IN (SELECT ryid FROM ryxx) AND bs <= "
                                   "COALESCE((SELECT MAX(l.bs) FROM lssj l WHERE l.ryid = lssjtemp.ryid), 0)"));
    transaction.Commit();
}

void Measure(const BenchDatabase& database, const QSqlDatabase& db, int perAccount, int rounds)
{
    const int rows = PickGreyRows(db, perAccount);
    const int accounts = QueryScalar(db, QStringLiteral("SELECT COUNT(DISTINCT ryid) FROM bench_grey")).toInt();
    std::printf("%-10s %d grey rows of %d accounts (%s)\n", database.name(), rows, accounts,
                database.copied() ? "a copy of a filled database" : "a new database");
    double settleBest = 0, setBest = 0;
    Outcome settled, setBased;
    for (int round = 0; round < rounds; ++round) {
        PrepareGreyRows(db, perAccount);
        GreySettlement result;
        const double settleMs = ElapsedMs([&] { result = SettleGreyRecords(std::nullopt, {}, db); });
        settled = Observe(db);
        PrepareGreyRows(db, perAccount);
        const double setMs = ElapsedMs([&] { SettleSetBased(db); });
        setBased = Observe(db);
        settleBest = round == 0 ? settleMs : std::min(settleBest, settleMs);
        setBest = round == 0 ? setMs : std::min(setBest, setMs);
        std::printf("%-10s round %d: settlement %.0f ms (moved %d, already settled %d, stayed %d), set-based %.0f ms\n",
                    database.name(), round + 1, settleMs, result.moved, result.alreadySettled, result.stayed, setMs);
    }
    if (!(settled == setBased)) {
        std::printf("%-10s the results differ: settlement %s, grey left %s; set-based %s, grey left %s\n", database.name(),
                    qPrintable(settled.settledRows), qPrintable(settled.greyLeft), qPrintable(setBased.settledRows),
                    qPrintable(setBased.greyLeft));
    }
    std::printf("%-10s settlement %.0f ms, set-based %.0f ms (best of %d): %.2fx (goal <= 3x); %.1f us a grey row\n",
                database.name(), settleBest, setBest, rounds, settleBest / setBest, 1000 * settleBest / std::max(rows, 1));
    std::fflush(stdout);
    DropTableIfExists(db, QStringLiteral("bench_grey"));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption perAccountOption(QStringLiteral("per-account"), QStringLiteral("Grey rows per account (default 10, at least 3)."),
                                              QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each way (default 2)."),
                                          QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite-year"), QStringLiteral("SQLite database to copy and settle in."),
                                          QStringLiteral("file"));
    const QCommandLineOption postgresOption(QStringLiteral("pg-year"),
                                            QStringLiteral("Database on the benchmark server to copy and settle in."),
                                            QStringLiteral("database"));
    parser.addOptions({perAccountOption, roundsOption, sqliteOption, postgresOption});
    parser.process(app);
    const int perAccount = std::max(3, parser.value(perAccountOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const BenchSources sources{parser.value(sqliteOption), parser.value(postgresOption)};
    for (const auto& database : BenchDatabase::Available(QStringLiteral("grey"), sources)) {
        QSqlDatabase db = OpenDatabase(database->link(), QStringLiteral("bench"));
        std::printf("%-10s %s\n", database->name(), qPrintable(CommitSettings(db)));
        Measure(*database, db, perAccount, rounds);
        CloseDatabase(db);
    }
    return 0;
}
