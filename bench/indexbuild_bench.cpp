// An index of the start-up upgrade built over a large SQLite database (the year of
// tessaly-gendata), as the start-up window has it built (on the reading thread's connection
// while the window's thread runs its events), next to a plain CREATE INDEX of the same index
// on a connection of Qt's own. The two in turn, the index dropped before each; median of the
// runs. Works on a copy of the file, which is never changed.
//
//   tessaly-bench-indexbuild --year FILE.db [--runs N]
#include "bench_timing.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "core/workerread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kIndex = QStringLiteral("lssj_by_kind_time");

// The upgrade's build: from its telling of the index to its next step (the statistics).
double UpgradeBuildMs(const QSqlDatabase& db)
{
    ExecCommand(db, QStringLiteral("DROP INDEX ") + kIndex);
    QElapsedTimer timer;
    double ms = 0;
    SetUpgradeProgress([&](const QString& step) {
        if (step.contains(kIndex))
            timer.start();
        else if (timer.isValid() && ms == 0)
            ms = timer.nsecsElapsed() / 1e6;
    });
    SetUpgradeWait(WaitRunningEvents);
    RunStartupUpgrade(db);
    SetUpgradeWait({});
    SetUpgradeProgress({});
    return ms;
}

double PlainBuildMs(const QString& file)
{
    double ms = 0;
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        plain.setDatabaseName(file);
        plain.open();
        QSqlQuery query(plain);
        query.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
        query.exec(QStringLiteral("DROP INDEX ") + kIndex);
        ms = ElapsedMs([&] {
            if (!query.exec(QStringLiteral("CREATE INDEX lssj_by_kind_time ON lssj (xffs, xfsj)")))
                std::printf("plain CREATE INDEX failed: %s\n", qPrintable(query.lastError().text()));
        });
        plain.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("year"), QStringLiteral("SQLite database to copy."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Pairs (default 3)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.process(app);
    const QString year = parser.value(QStringLiteral("year"));
    if (year.isEmpty()) {
        std::printf("--year FILE.db is needed\n");
        return 2;
    }
    QTemporaryDir folder;
    qputenv("TESSALY_HOME", folder.path().toLocal8Bit());
    const QString file = folder.filePath(QStringLiteral("year.db"));
    if (!QFile::copy(year, file)) {
        std::printf("cannot copy %s\n", qPrintable(year));
        return 2;
    }
    DataLink link;
    link.backend = Backend::SQLite;
    link.dataSource = file;
    QSqlDatabase db = OpenDatabase(link, QStringLiteral("bench"));
    RunStartupUpgrade(db);  // the one-time steps of a first start, before the measured ones
    const QString rows = QueryScalar(db, QStringLiteral("SELECT COUNT(*) FROM lssj"));
    std::vector<double> upgrade;
    std::vector<double> plain;
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    for (int run = 0; run < runs; ++run) {
        upgrade.push_back(UpgradeBuildMs(db));
        plain.push_back(PlainBuildMs(file));
        std::printf("run %d: upgrade %.0f ms, plain CREATE INDEX %.0f ms\n", run + 1, upgrade.back(), plain.back());
        std::fflush(stdout);
    }
    std::printf("%s over %s lssj rows: upgrade (own connection, events run meanwhile) %.0f ms, plain CREATE INDEX %.0f ms, "
                "ratio %.2fx (medians of %d, in turn)\n",
                qPrintable(kIndex), qPrintable(rows), Median(upgrade), Median(plain), Median(upgrade) / Median(plain), runs);
    CloseWorkerConnection();
    CloseDatabase(db);
    return 0;
}
