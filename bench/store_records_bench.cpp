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
#include <algorithm>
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

    QList<RecordTextLine> Batch()
    {
        const int terminal = FTerminals[FBatches++ % FTerminals.size()];
        QList<RecordTextLine> lines;
        for (int r = 0; r < RecordsPerBatch; ++r) {
            Card& card = FCards[FNext++ % FCards.size()];
            card.counter = (card.counter + 1) % 65536;
            FTime = FTime.addSecs(1);
            lines << Line(terminal, card);
        }
        return lines;
    }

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

Figures MeasureRounds(RecordStore& store, RecordMaker& records, const CpuClock& cpu, int batches)
{
    const RecordStoreSettings settings{QStringLiteral("bench"), 100};
    std::vector<double> roundRates;
    Figures figures;
    QElapsedTimer total;
    total.start();
    const double programCpu = cpu.ProgramSeconds();
    const double serverCpu = cpu.ServerSeconds();
    const QString walBefore = cpu.WalPosition();
    const int roundBatches = std::max(1, batches / Rounds);
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int b = 0; b < roundBatches; ++b)
            store.StoreBatch(records.Batch(), settings);
        roundRates.push_back(roundBatches / (timer.nsecsElapsed() / 1e9));
    }
    std::sort(roundRates.begin(), roundRates.end());
    figures.batches = roundBatches * Rounds;
    figures.seconds = total.nsecsElapsed() / 1e9;
    figures.programCpu = cpu.ProgramSeconds() - programCpu;
    figures.serverCpu = cpu.ServerSeconds() - serverCpu;
    figures.walBytes = cpu.WalBytesSince(walBefore);
    figures.median = roundRates[roundRates.size() / 2];
    figures.slowest = roundRates.front();
    figures.fastest = roundRates.back();
    return figures;
}

void Print(const char* name, const char* commits, const Figures& f)
{
    std::printf("%-10s %-18s %5d batches in %6.2f s: %7.1f batches/s (rounds %.1f-%.1f), %6.2f ms a batch "
                "(processor: program %.2f ms, server %.2f ms%s); wire %.1f ms a batch; ratio %5.1fx "
                "(goal >= %.0fx, <= %.2f ms a batch)\n",
                name, commits, f.batches, f.seconds, f.median, f.slowest, f.fastest, 1000 / f.median,
                1000 * f.programCpu / f.batches, 1000 * f.serverCpu / f.batches,
                f.walBytes > 0 ? qPrintable(QStringLiteral("; WAL %1 kB").arg(f.walBytes / f.batches / 1024, 0, 'f', 1)) : "",
                1000 / SerialBatchesPerSecond,
                f.median / SerialBatchesPerSecond, GoalRatio, 1000 / SerialBatchesPerSecond / GoalRatio);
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
    const CpuClock cpu(db);
    Print(database.name(), "durable commits", MeasureRounds(store, records, cpu, batches));
    StopWaitingForTheDisk(db);
    Print(database.name(), "no wait for disk", MeasureRounds(store, records, cpu, batches));
    const int stored = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj")).toInt() - historyRows;
    const int expected = batches / Rounds * Rounds * 2 * RecordsPerBatch;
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
