#include "bench_database.h"

#include "core/database.h"
#include "core/dberror.h"
#include "core/install.h"
#include "core/upgrade.h"

#include <QDir>

namespace {

const QString AdminPassword = QStringLiteral("bench-admin");

void Upgrade(const DataLink& link)
{
    WithDatabase(link, [](const QSqlDatabase& db) { RunStartupUpgrade(db); });
}

}  // namespace

BenchDatabase::~BenchDatabase()
{
    if (FLink.backend != Backend::PostgreSQL)
        return;
    try {
        DropPostgreSQLDatabase(FLink);
    } catch (const DbError&) {
        // left for the next run, which drops it first
    }
}

std::vector<std::unique_ptr<BenchDatabase>> BenchDatabase::Available(const QString& tag)
{
    std::vector<std::unique_ptr<BenchDatabase>> databases;
    std::unique_ptr<BenchDatabase> sqlite(new BenchDatabase);
    sqlite->FName = "SQLite";
    sqlite->FLink.backend = Backend::SQLite;
    sqlite->FLink.dataSource = sqlite->FFolder.filePath(QStringLiteral("bench.db"));
    // The program folder of the run (the upgrade's files, the day files) is scratch too.
    qputenv("TESSALY_HOME", sqlite->FFolder.path().toLocal8Bit());
    CreateSQLiteDatabase(sqlite->FLink.dataSource, AdminPassword);
    Upgrade(sqlite->FLink);
    databases.push_back(std::move(sqlite));

    const QString server = qEnvironmentVariable("TESSALY_TEST_PG");
    std::optional<DataLink> link = server.isEmpty() ? std::nullopt : ParseDataLink(server, QDir::currentPath());
    if (link) {
        std::unique_ptr<BenchDatabase> postgres(new BenchDatabase);
        postgres->FName = "PostgreSQL";
        postgres->FLink = *link;
        postgres->FLink.database += QStringLiteral("_bench_") + tag;
        DropPostgreSQLDatabase(postgres->FLink);  // left over from an interrupted run
        CreatePostgreSQLDatabase(postgres->FLink, AdminPassword);
        Upgrade(postgres->FLink);
        databases.push_back(std::move(postgres));
    }
    return databases;
}
