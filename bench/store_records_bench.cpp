// Store path alone: batches of 12 terminal records stored with RecordStore::StoreBatch (one
// transaction per batch) on SQLite, and on PostgreSQL when a benchmark server is named (see
// bench_database.h). Prints batches per second and the milliseconds one batch takes, next to
// the fastest wire rate of one serial line at 115200 baud (GetEvent request and 12-record
// reply, acknowledgement request and reply; 10 bits a byte).
//
// The measured batches go into a database that already holds a history: by default a new
// database with synthetic rows, or a copy of a filled database (the year of tessaly-gendata).
// The records are those of the database's active accounts, each newer than the account's own
// counter, on the database's terminals, after its last row: the path of a real collection.
//
// Each back end is measured twice: with its durable commits (the program's settings; the
// server's on PostgreSQL), and with commits that do not wait for the disk, which leaves the
// store's own work per batch.
//
//   tessaly-bench-store [--batches N] [--history ROWS]
//                       [--sqlite-year FILE] [--pg-year DATABASE] [--sqlite-pragma NAME=VALUE ...]
#include "bench_database.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "terminals/recordstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RecordsPerBatch = 12;
constexpr int SyntheticCards = 500;
constexpr int Rounds = 5;
constexpr double WireBytesPerBatch = 9 + (8 + 1 + RecordsPerBatch * 25) + 13 + 8;
constexpr double SerialBatchesPerSecond = 115200.0 / 10.0 / WireBytesPerBatch;
constexpr double GoalRatio = 20;

// One measured record as a plain store writes it: the values of its lssj row and its account's.
struct PlainRecord
{
    QString card;  // rfkh: the card number as the line carries it
    int terminal = 0;
    QString time;  // yyyy-MM-dd HH:mm:ss
    int counter = 0;
    QString identity;  // RecordKey
};

// An account whose card the measured records carry, with its transaction counter.
struct Card
{
    QString number;
    int counter = 0;
};

// Makes the measured records: card after card of the database's active accounts, each
// record one counter above the card's last, one second after the record before.
class RecordMaker
{
public:
    explicit RecordMaker(const QSqlDatabase& db)
    {
        QSqlQuery query = NewQuery(db);
        RunSQL(query, QStringLiteral("SELECT rfkh, LssjCount FROM ryxx WHERE rfzt = 32 ORDER BY ryid"), true);
        while (query.next())
            FCards.push_back({query.value(0).toString().trimmed(), query.value(1).toInt()});
        RunSQL(query, QStringLiteral("SELECT jh FROM jhsz ORDER BY jh"), true);
        while (query.next())
            FTerminals.push_back(query.value(0).toInt());
        if (FTerminals.empty())
            FTerminals = {1, 2, 3, 4, 5, 6, 7, 8};
        RunSQL(query, QStringLiteral("SELECT MAX(xfsj) FROM lssj"), true);
        const QDateTime last = query.next() ? DateTimeFromSql(query.value(0)) : QDateTime();
        // Counted in UTC, which is plain arithmetic: only the text of the time reaches the line.
        FTime = last.isValid() ? QDateTime(last.date(), last.time(), Qt::UTC).addSecs(60)
                               : QDateTime(QDate(2024, 6, 12), QTime(6, 0), Qt::UTC);
    }
    std::size_t Cards() const { return FCards.size(); }

    QList<RecordTextLine> Batch() { return Batch(nullptr); }

    // The next batch as the values a plain store writes, and as the lines when `lines` is given.
    std::vector<PlainRecord> PlainBatch(QList<RecordTextLine>* lines = nullptr)
    {
        std::vector<PlainRecord> plain;
        Batch(&plain, lines);
        return plain;
    }

private:
    QList<RecordTextLine> Batch(std::vector<PlainRecord>* plain, QList<RecordTextLine>* alsoLines = nullptr)
    {
        const int terminal = FTerminals[FBatches++ % FTerminals.size()];
        QList<RecordTextLine> lines;
        for (int r = 0; r < RecordsPerBatch; ++r) {
            Card& card = FCards[FNext++ % FCards.size()];
            card.counter = (card.counter + 1) % 65536;
            FTime = FTime.addSecs(1);
            lines << Line(terminal, card);
            if (plain) {
                const QString number = QStringLiteral("%1").arg(card.number.right(6), 6, QLatin1Char('0'));
                const QString terminalText = QStringLiteral("%1").arg(terminal % 1000, 3, 10, QLatin1Char('0'));
                const QString counterText = QStringLiteral("%1").arg(card.counter, 5, 10, QLatin1Char('0'));
                // The identity: terminal, card, the time's digits from the year's last two on,
                // amount, kind and counter, as the line carries them.
                plain->push_back({number, terminal % 1000, FTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                  card.counter,
                                  terminalText + number + FTime.toString(QStringLiteral("yyMMddHHmmss")) +
                                      QStringLiteral("0000000500") + QStringLiteral("000") + counterText});
            }
        }
        if (alsoLines)
            *alsoLines = lines;
        return lines;
    }

public:

private:
    RecordTextLine Line(int terminal, const Card& card) const
    {
        // terminal, card, time, balance, subsidy balance, amount, kind 0 (consumption), counter
        return QStringLiteral("%1%2%3%4%5%6%7%8")
            .arg(terminal % 1000, 3, 10, QLatin1Char('0'))
            .arg(card.number.right(6), 6, QLatin1Char('0'))
            .arg(FTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(100000, 10, 10, QLatin1Char('0'))
            .arg(0, 10, 10, QLatin1Char('0'))
            .arg(500, 10, 10, QLatin1Char('0'))
            .arg(0, 3, 10, QLatin1Char('0'))
            .arg(card.counter, 5, 10, QLatin1Char('0'));
    }

    std::vector<Card> FCards;
    std::vector<int> FTerminals;
    QDateTime FTime;
    std::size_t FNext = 0;
    std::size_t FBatches = 0;
};

// The baseline: a plain store of the same records into the same table and indexes, written
// with Qt's own queries apart from the program's store. One transaction a batch: look for rows
// already stored (card, counter and identity), insert the rows with their account's number, move
// the accounts' counter and balances on. SQLite runs a prepared statement a record (no round
// trips to save); PostgreSQL one statement of each kind a batch.
class PlainStore
{
public:
    explicit PlainStore(const QSqlDatabase& db)
        : FDb(db)
        , FPostgres(BackendOf(db) == Backend::PostgreSQL)
        , FCheck(db)
        , FInsert(db)
        , FUpdate(db)
    {
        const QString row = QStringLiteral("(CAST(? AS VARCHAR(10)), CAST(? AS INTEGER), CAST(? AS TIMESTAMP), "
                                           "CAST(? AS INTEGER), CAST(? AS VARCHAR(50)))");
        if (!FPostgres) {
            Prepare(FCheck, "SELECT 1 FROM lssj WHERE rfkh = ? AND bs = ? AND RecordKey = ?");
            Prepare(FInsert, "INSERT INTO lssj (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, RecordKey) "
                             "SELECT ryid, ?, ?, 0, 5, 1000, ?, ?, 0, '正常消费', '消费', 'bench', ? FROM ryxx WHERE rfkh = ?");
            Prepare(FUpdate, "UPDATE ryxx SET LssjCount = ?, Mrfye = 0, rfye = 1000 WHERE rfkh = ? AND LssjCount < ?");
            return;
        }
        QStringList rows;
        for (int r = 0; r < RecordsPerBatch; ++r)
            rows << row;
        const QString values = rows.join(QStringLiteral(", "));
        Prepare(FCheck, "SELECT v.column5 FROM (VALUES " + values + ") AS v JOIN lssj ON lssj.rfkh = v.column1 "
                        "AND lssj.bs = v.column4 AND lssj.RecordKey = v.column5");
        Prepare(FInsert, "INSERT INTO lssj (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, RecordKey) "
                         "SELECT ryxx.ryid, v.column1, v.column2, 0, 5, 1000, v.column3, v.column4, 0, '正常消费', '消费', "
                         "'bench', v.column5 FROM (VALUES " + values + ") AS v JOIN ryxx ON ryxx.rfkh = v.column1");
        Prepare(FUpdate, "UPDATE ryxx SET LssjCount = v.column4, Mrfye = 0, rfye = 1000 FROM (VALUES " + values +
                             ") AS v WHERE ryxx.rfkh = v.column1 AND ryxx.LssjCount < v.column4");
    }

    // Stores one batch; the records are new, so none is found (a found one would be left out).
    // With `beforeEnd`, calls it before the end of the transaction, which is then rolled back.
    void Store(const std::vector<PlainRecord>& batch, const std::function<void()>& beforeEnd = {})
    {
        if (!FDb.transaction())
            throw std::runtime_error("plain store: BEGIN failed");
        if (!FPostgres) {
            for (const PlainRecord& r : batch) {
                Run(FCheck, {r.card, r.counter, r.identity});
                if (FCheck.next())
                    continue;
                Run(FInsert, {r.card, r.terminal, r.time, r.counter, r.identity, r.card});
                Run(FUpdate, {r.counter, r.card, r.counter});
            }
        } else {
            QVariantList values;
            for (const PlainRecord& r : batch)
                values << r.card << r.terminal << r.time << r.counter << r.identity;
            Run(FCheck, values);
            if (FCheck.next())
                throw std::runtime_error(("plain store: a measured record was there already: " + FCheck.value(0).toString()).toStdString());
            Run(FInsert, values);
            Run(FUpdate, values);
        }
        if (beforeEnd) {
            beforeEnd();
            FDb.rollback();
            return;
        }
        if (!FDb.commit())
            throw std::runtime_error("plain store: COMMIT failed");
    }

private:
    static void Prepare(QSqlQuery& query, const QString& sql)
    {
        if (!query.prepare(sql))
            throw std::runtime_error(("plain store: " + query.lastError().text()).toStdString());
    }
    static void Run(QSqlQuery& query, const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        if (!query.exec())
            throw std::runtime_error(("plain store: " + query.lastError().text()).toStdString());
    }

    QSqlDatabase FDb;
    bool FPostgres;
    QSqlQuery FCheck;
    QSqlQuery FInsert;
    QSqlQuery FUpdate;
};

// A new database's accounts and the rows they collected before the measurement.
void FillSyntheticHistory(const QSqlDatabase& db, int rows)
{
    for (int card = 1; card <= SyntheticCards; ++card)
        ExecCommand(db, "INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount) VALUES (?, 32, ?, ?, ?, 0, 0, 0)",
                    {card, QString::number(card), QStringLiteral("员工%1").arg(card),
                     QStringLiteral("%1").arg(card, 6, 10, QLatin1Char('0'))});
    RecordRowAppender appender(db, "lssj");
    Transaction transaction(db);
    std::vector<LssjRow> chunk;
    for (int i = 0; i < rows; ++i) {
        LssjRow row;
        row.cardNo = QStringLiteral("%1").arg(1 + i % SyntheticCards, 6, 10, QLatin1Char('0'));
        row.terminal = 1 + i % 8;
        row.counter = 70000 + i / SyntheticCards;  // above the measured records' counters, as older cards might
        row.time = QDateTime(QDate(2023, 1, 1), QTime(12, 0)).addSecs(i);
        row.amount = Money::FromFen(500);
        row.kind = QStringLiteral("正常消费");
        row.group = QStringLiteral("消费");
        chunk.push_back(row);
        if (chunk.size() == RecordRowAppender::kRowsPerStatement || i + 1 == rows) {
            appender.Append(chunk);
            chunk.clear();
        }
    }
    transaction.Commit();
    // A database in use has statistics of what it holds (PostgreSQL's autovacuum takes them).
    if (rows > 0)
        for (const char* table : {"lssj", "ryxx"})
            ExecCommand(db, QStringLiteral("ANALYZE %1").arg(QLatin1String(table)));
}

// Commits that return before the disk has the batch: what is left is the store's own work.
void StopWaitingForTheDisk(const QSqlDatabase& db)
{
    ExecCommand(db, BackendOf(db) == Backend::SQLite ? QStringLiteral("PRAGMA synchronous = NORMAL")
                                                     : QStringLiteral("SET synchronous_commit = off"));
}

// Processor time used so far: of this process, and of the PostgreSQL server process that serves
// the connection when it runs on this machine (its /proc entry is readable), else 0. On
// PostgreSQL also the bytes written to the write-ahead log.
class CpuClock
{
public:
    explicit CpuClock(const QSqlDatabase& db)
        : FDb(db)
    {
        if (BackendOf(db) == Backend::PostgreSQL)
            FServerStat = QStringLiteral("/proc/%1/stat").arg(QueryScalar(db, QStringLiteral("SELECT pg_backend_pid()")));
    }
    double ProgramSeconds() const
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec / 1e9;
    }
    double ServerSeconds() const
    {
        QFile file(FServerStat);
        if (FServerStat.isEmpty() || !file.open(QIODevice::ReadOnly))
            return 0;
        // Fields after the command's closing parenthesis: state is the 3rd field, utime the 14th, stime the 15th.
        const QByteArray stat = file.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
    }

    // PostgreSQL: the position in the write-ahead log, and the bytes written since one.
    QString WalPosition() const
    {
        return FServerStat.isEmpty() ? QString() : QueryScalar(FDb, QStringLiteral("SELECT pg_current_wal_lsn()"));
    }
    double WalBytesSince(const QString& position) const
    {
        return position.isEmpty() ? 0
                                  : QueryScalar(FDb, QStringLiteral("SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), CAST(? AS pg_lsn))"),
                                                {position})
                                        .toDouble();
    }

private:
    QSqlDatabase FDb;
    QString FServerStat;
};

struct Figures
{
    int batches = 0;
    double seconds = 0;
    double programCpu = 0;  // seconds of processor time, all batches
    double serverCpu = 0;
    double walBytes = 0;  // PostgreSQL: bytes written to the write-ahead log, all batches
    double median = 0;  // batches per second, the median of the rounds
    double slowest = 0;
    double fastest = 0;
};

// Processor time, wall time and WAL of one side of a measurement, added up over its rounds.
struct Side
{
    std::vector<double> roundRates;
    Figures figures;
};

// The store and the plain store in turn, a round of each at a time, on the same connection.
std::pair<Figures, Figures> MeasureRounds(RecordStore& store, PlainStore& plain, RecordMaker& records, const CpuClock& cpu,
                                          int batches)
{
    const RecordStoreSettings settings{QStringLiteral("bench"), 100};
    Side sides[2];
    const int roundBatches = std::max(1, batches / Rounds);
    for (int round = 0; round < Rounds; ++round)
        for (int which = 0; which < 2; ++which) {
            Figures& f = sides[which].figures;
            const double programCpu = cpu.ProgramSeconds();
            const double serverCpu = cpu.ServerSeconds();
            const QString walBefore = cpu.WalPosition();
            QElapsedTimer timer;
            timer.start();
            for (int b = 0; b < roundBatches; ++b)
                if (which == 0)
                    store.StoreBatch(records.Batch(), settings);
                else
                    plain.Store(records.PlainBatch());
            const double seconds = timer.nsecsElapsed() / 1e9;
            sides[which].roundRates.push_back(roundBatches / seconds);
            f.seconds += seconds;
            f.programCpu += cpu.ProgramSeconds() - programCpu;
            f.serverCpu += cpu.ServerSeconds() - serverCpu;
            f.walBytes += cpu.WalBytesSince(walBefore);
            f.batches += roundBatches;
        }
    for (Side& side : sides) {
        std::sort(side.roundRates.begin(), side.roundRates.end());
        side.figures.median = side.roundRates[side.roundRates.size() / 2];
        side.figures.slowest = side.roundRates.front();
        side.figures.fastest = side.roundRates.back();
    }
    return {sides[0].figures, sides[1].figures};
}

void Print(const char* name, const char* what, const Figures& f)
{
    std::printf("%-10s %-30s %5d batches in %6.2f s: %7.1f batches/s (rounds %.1f-%.1f), %6.2f ms a batch "
                "(processor: program %.2f ms, server %.2f ms%s); wire %.1f ms a batch; ratio %5.1fx "
                "(goal >= %.0fx, <= %.2f ms a batch)\n",
                name, what, f.batches, f.seconds, f.median, f.slowest, f.fastest, 1000 / f.median,
                1000 * f.programCpu / f.batches, 1000 * f.serverCpu / f.batches,
                f.walBytes > 0 ? qPrintable(QStringLiteral("; WAL %1 kB").arg(f.walBytes / f.batches / 1024, 0, 'f', 1)) : "",
                1000 / SerialBatchesPerSecond,
                f.median / SerialBatchesPerSecond, GoalRatio, 1000 / SerialBatchesPerSecond / GoalRatio);
}

void PrintPair(const char* name, const char* commits, const std::pair<Figures, Figures>& pair)
{
    Print(name, qPrintable(QStringLiteral("store, %1").arg(QLatin1String(commits))), pair.first);
    Print(name, qPrintable(QStringLiteral("plain store, %1").arg(QLatin1String(commits))), pair.second);
    const double cpuStore = (pair.first.programCpu + pair.first.serverCpu) / pair.first.batches;
    const double cpuPlain = (pair.second.programCpu + pair.second.serverCpu) / pair.second.batches;
    std::printf("%-10s %-30s store / plain store: %.2fx wall (medians of %d rounds each, in turn), %.2fx processor\n",
                name, commits, pair.second.median / pair.first.median, Rounds, cpuPlain > 0 ? cpuStore / cpuPlain : 0.0);
}

// The rows a batch left: its lssj rows and its accounts, as text to compare.
QStringList RowsOf(const QSqlDatabase& db, const std::vector<PlainRecord>& batch)
{
    QStringList rows;
    QSqlQuery query(db);
    for (const PlainRecord& r : batch) {
        query.prepare(QStringLiteral("SELECT ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, RecordKey "
                                     "FROM lssj WHERE RecordKey = ?"));
        query.addBindValue(r.identity);
        query.exec();
        QStringList row;
        while (query.next())
            for (int c = 0; c < 13; ++c)
                row << (c == 4 || c == 5 ? QString::number(std::llround(query.value(c).toDouble() * 100))
                        : c == 6         ? DateTimeFromSql(query.value(c)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                         : query.value(c).toString().trimmed());
        query.prepare(QStringLiteral("SELECT ryid, LssjCount, rfye, Mrfye, SurCnt FROM ryxx WHERE rfkh = ?"));
        query.addBindValue(r.card);
        query.exec();
        while (query.next())
            row << query.value(0).toString() << query.value(1).toString()
                << QString::number(std::llround(query.value(2).toDouble() * 100))
                << QString::number(std::llround(query.value(3).toDouble() * 100)) << query.value(4).toString();
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// One batch through the plain store (rolled back) and the same batch through the store: the
// rows and accounts they leave must be the same.
bool SameRows(const char* name, const QSqlDatabase& db, RecordStore& store, PlainStore& plain, RecordMaker& records)
{
    QList<RecordTextLine> lines;
    const std::vector<PlainRecord> batch = records.PlainBatch(&lines);
    QStringList plainRows;
    plain.Store(batch, [&] { plainRows = RowsOf(db, batch); });
    store.StoreBatch(lines, RecordStoreSettings{QStringLiteral("bench"), 100});
    const QStringList storeRows = RowsOf(db, batch);
    const bool same = plainRows == storeRows && !storeRows.contains(QString());
    std::printf("%-10s the plain store and the store leave %s rows and accounts for a batch%s\n", name,
                same ? "the same" : "DIFFERENT", same ? "" : ":");
    if (!same)
        for (int i = 0; i < storeRows.size(); ++i)
            std::printf("  store %s\n  plain %s\n", qPrintable(storeRows[i]), qPrintable(plainRows.value(i)));
    return same;
}

void Measure(const BenchDatabase& database, const QSqlDatabase& db, int batches, int history)
{
    if (!database.copied())
        FillSyntheticHistory(db, history);
    const int historyRows = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj")).toInt();
    RecordMaker records(db);
    std::printf("%-10s %s\n", database.name(), qPrintable(CommitSettings(db)));
    std::printf("%-10s %d rows of history in lssj (%s), records of %zu accounts\n", database.name(), historyRows,
                database.copied() ? "a copy of a filled database" : "synthetic", records.Cards());
    if (records.Cards() == 0) {
        std::printf("%-10s no active account to store records of\n", database.name());
        return;
    }
    RecordStore store(db);  // kept for the connection, as the collection thread keeps one
    PlainStore plain(db);
    if (!SameRows(database.name(), db, store, plain, records))
        return;
    const CpuClock cpu(db);
    PrintPair(database.name(), "durable commits", MeasureRounds(store, plain, records, cpu, batches));
    StopWaitingForTheDisk(db);
    PrintPair(database.name(), "no wait for disk", MeasureRounds(store, plain, records, cpu, batches));
    const int stored = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj")).toInt() - historyRows;
    const int expected = (batches / Rounds * Rounds * 4 + 1) * RecordsPerBatch;
    if (stored != expected)
        std::printf("%-10s only %d of %d records stored\n", database.name(), stored, expected);
}

// The time the disk takes to make one small write durable: every committed batch waits for at
// least one such sync, so it bounds the rate of durable commits whatever the store does.
double SyncMilliseconds(const QString& folder)
{
    QFile file(folder + QStringLiteral("/sync-probe"));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    const QByteArray page(4096, 'x');
    constexpr int Syncs = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Syncs; ++i) {
        file.write(page);
        file.flush();
        ::fdatasync(file.handle());
    }
    return timer.nsecsElapsed() / 1e6 / Syncs;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption batchesOption(QStringLiteral("batches"), QStringLiteral("Batches per measurement (default 2000)."),
                                           QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption historyOption(QStringLiteral("history"),
                                           QStringLiteral("Rows of synthetic history in a new database (default 200000)."),
                                           QStringLiteral("rows"), QStringLiteral("200000"));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite-year"), QStringLiteral("SQLite database to copy and store into."),
                                          QStringLiteral("file"));
    const QCommandLineOption postgresOption(QStringLiteral("pg-year"),
                                            QStringLiteral("Database on the benchmark server to copy and store into."),
                                            QStringLiteral("database"));
    const QCommandLineOption pragmaOption(QStringLiteral("sqlite-pragma"),
                                          QStringLiteral("A pragma to try on the SQLite connection, e.g. cache_size=-65536 (repeatable)."),
                                          QStringLiteral("name=value"));
    parser.addOptions({batchesOption, historyOption, sqliteOption, postgresOption, pragmaOption});
    parser.process(app);
    const int batches = std::max(Rounds, parser.value(batchesOption).toInt());
    const int history = std::max(0, parser.value(historyOption).toInt());
    const BenchSources sources{parser.value(sqliteOption), parser.value(postgresOption)};

    for (const auto& database : BenchDatabase::Available(QStringLiteral("store"), sources)) {
        if (database->link().backend == Backend::SQLite)
            std::printf("disk: %.2f ms per durable write in %s\n", SyncMilliseconds(database->folder()),
                        qPrintable(database->folder()));
        QSqlDatabase db = OpenDatabase(database->link(), QStringLiteral("bench"));
        if (database->link().backend == Backend::SQLite)
            for (const QString& pragma : parser.values(pragmaOption))
                if (QRegularExpression(QStringLiteral("^[a-z_]+=-?[0-9a-z_]+$")).match(pragma).hasMatch())
                    ExecCommand(db, QStringLiteral("PRAGMA ") + pragma);
        Measure(*database, db, batches, history);
        CloseDatabase(db);
    }
    return 0;
}
