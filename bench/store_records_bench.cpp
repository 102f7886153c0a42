// Store path alone: batches of 12 terminal records stored with StoreRecordBatch (one
// transaction per batch) on SQLite, and on PostgreSQL when TESSALY_TEST_PG names a server.
// Prints batches per second next to the fastest wire rate of one serial line at 115200 baud
// (GetEvent request and 12-record reply, acknowledgement request and reply; 10 bits a byte).
//
//   tessaly-bench-store [batches]
#include "core/database.h"
#include "core/datalink.h"
#include "core/install.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "terminals/recordstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int RecordsPerBatch = 12;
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

void Measure(const char* name, const QSqlDatabase& db, int batches)
{
    RunStartupUpgrade(db);
    for (int card = 1; card <= 500; ++card)
        ExecCommand(db, "INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount) VALUES (?, 32, ?, ?, ?, 0, 0, 0)",
                    {card, QString::number(card), QStringLiteral("员工%1").arg(card),
                     QStringLiteral("%1").arg(card, 6, 10, QLatin1Char('0'))});
    const RecordStoreSettings settings{QStringLiteral("bench"), 100};
    QElapsedTimer timer;
    timer.start();
    int counter = 0;
    for (int b = 0; b < batches; ++b) {
        QList<RecordTextLine> lines;
        for (int r = 0; r < RecordsPerBatch; ++r, ++counter)
            lines << Line(1 + b % 8, 1 + counter % 500, counter);
        StoreRecordBatch(db, lines, settings);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int stored = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj")).toInt();
    if (stored != batches * RecordsPerBatch)
        std::printf("%s: only %d of %d records stored\n", name, stored, batches * RecordsPerBatch);
    const double rate = batches / seconds;
    std::printf("%-10s %6d batches in %6.2f s: %8.1f batches/s (%8.0f records/s); serial 115200 wire limit %.1f "
                "batches/s; ratio %.1fx (goal >= 20x)\n",
                name, batches, seconds, rate, rate * RecordsPerBatch, SerialBatchesPerSecond, rate / SerialBatchesPerSecond);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int batches = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir dir;
    DataLink sqlite;
    sqlite.backend = Backend::SQLite;
    sqlite.dataSource = dir.filePath("bench.db");
    CreateSQLiteDatabase(sqlite.dataSource, QStringLiteral("bench-admin"));
    {
        QSqlDatabase db = OpenDatabase(sqlite, QStringLiteral("bench-sqlite"));
        Measure("SQLite", db, batches);
        CloseDatabase(db);
    }
    const QString server = qEnvironmentVariable("TESSALY_TEST_PG");
    if (!server.isEmpty()) {
        std::optional<DataLink> link = ParseDataLink(server, QDir::currentPath());
        if (link) {
            link->database += QStringLiteral("_bench_store");
            DataLink maintenance = *link;
            maintenance.database = QStringLiteral("postgres");
            QSqlDatabase admin = OpenDatabase(maintenance, QStringLiteral("bench-admin"));
            ExecCommand(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(link->database));
            CloseDatabase(admin);
            CreatePostgreSQLDatabase(*link, QStringLiteral("bench-admin"));
            QSqlDatabase db = OpenDatabase(*link, QStringLiteral("bench-pg"));
            Measure("PostgreSQL", db, batches);
            CloseDatabase(db);
            admin = OpenDatabase(maintenance, QStringLiteral("bench-admin"));
            ExecCommand(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(link->database));
            CloseDatabase(admin);
        }
    }
    return 0;
}
