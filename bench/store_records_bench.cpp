// Store path alone: batches of 12 terminal records stored with StoreRecordBatch (one
// transaction per batch) on SQLite, and on PostgreSQL when TESSALY_TEST_PG names a server.
// Prints batches per second next to the fastest wire rate of one serial line at 115200 baud
// (GetEvent request and 12-record reply, acknowledgement request and reply; 10 bits a byte).
//
// The measured batches go into a database that already holds a history of collected rows.
//
//   tessaly-bench-store [batches [history rows]]
#include "bench_database.h"
#include "core/database.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "terminals/recordstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int RecordsPerBatch = 12;
constexpr int Cards = 500;
constexpr int Rounds = 5;
constexpr double WireBytesPerBatch = 9 + (8 + 1 + RecordsPerBatch * 25) + 13 + 8;
constexpr double SerialBatchesPerSecond = 115200.0 / 10.0 / WireBytesPerBatch;

RecordTextLine Line(int terminal, int card, int counter)
{
    // terminal, card, time, balance, subsidy, amount, kind 0, counter
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(terminal, 3, 10, QLatin1Char('0'))
        .arg(card, 6, 10, QLatin1Char('0'))
        .arg(QStringLiteral("2024-06-12 %1:%2:%3")
                 .arg(counter / 3600 % 24, 2, 10, QLatin1Char('0'))
                 .arg(counter / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(counter % 60, 2, 10, QLatin1Char('0')))
        .arg(100000 - counter, 10, 10, QLatin1Char('0'))
        .arg(0, 10, 10, QLatin1Char('0'))
        .arg(500, 10, 10, QLatin1Char('0'))
        .arg(QStringLiteral("000") + QStringLiteral("%1").arg(counter % 65536, 5, 10, QLatin1Char('0')));
}

// Rows already collected before the measurement: the duplicate check must stay an index
// look-up however long lssj has grown.
void FillHistory(const QSqlDatabase& db, int rows)
{
    RecordRowAppender appender(db, "lssj");
    Transaction transaction(db);
    std::vector<LssjRow> chunk;
    for (int i = 0; i < rows; ++i) {
        LssjRow row;
        row.cardNo = QStringLiteral("%1").arg(1 + i % Cards, 6, 10, QLatin1Char('0'));
        row.terminal = 1 + i % 8;
        row.counter = 70000 + i / Cards;  // above the measured records' counters, as older cards might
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

void Measure(const char* name, const QSqlDatabase& db, int batches, int history)
{
    for (int card = 1; card <= Cards; ++card)
        ExecCommand(db, "INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount) VALUES (?, 32, ?, ?, ?, 0, 0, 0)",
                    {card, QString::number(card), QStringLiteral("员工%1").arg(card),
                     QStringLiteral("%1").arg(card, 6, 10, QLatin1Char('0'))});
    FillHistory(db, history);
    const RecordStoreSettings settings{QStringLiteral("bench"), 100};
    RecordStore store(db);  // kept for the connection, as the collection thread keeps one
    std::vector<double> roundRates;
    QElapsedTimer total;
    total.start();
    int counter = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const int roundBatches = batches / Rounds;
        for (int b = 0; b < roundBatches; ++b) {
            QList<RecordTextLine> lines;
            for (int r = 0; r < RecordsPerBatch; ++r, ++counter)
                lines << Line(1 + b % 8, 1 + counter % Cards, counter);
            store.StoreBatch(lines, settings);
        }
        roundRates.push_back(roundBatches / (timer.nsecsElapsed() / 1e9));
    }
    const int measured = batches / Rounds * Rounds;
    const double seconds = total.nsecsElapsed() / 1e9;
    const int stored = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj")).toInt() - history;
    if (stored != measured * RecordsPerBatch)
        std::printf("%s: only %d of %d records stored\n", name, stored, measured * RecordsPerBatch);
    std::sort(roundRates.begin(), roundRates.end());
    const double median = roundRates[roundRates.size() / 2];
    std::printf("%-10s %6d batches of %d records over %d rows of history in %6.2f s: median of %d rounds "
                "%7.1f batches/s (%6.0f records/s); serial 115200 wire limit %.1f batches/s; "
                "ratio %.1fx (goal >= 20x)\n",
                name, measured, RecordsPerBatch, history, seconds, Rounds, median, median * RecordsPerBatch,
                SerialBatchesPerSecond, median / SerialBatchesPerSecond);
}

// The time the disk takes to make one small write durable: every committed batch on SQLite
// waits for at least one such sync, so it bounds the rate whatever the store does.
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
    const int batches = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int history = argc > 2 ? std::atoi(argv[2]) : 200000;
    for (const auto& database : BenchDatabase::Available(QStringLiteral("store"))) {
        if (database->link().backend == Backend::SQLite)
            std::printf("disk: %.2f ms per durable write in %s\n", SyncMilliseconds(database->folder()),
                        qPrintable(database->folder()));
        QSqlDatabase db = OpenDatabase(database->link(), QStringLiteral("bench"));
        Measure(database->name(), db, batches, history);
        CloseDatabase(db);
    }
    return 0;
}
