#include "bench_database.h"

#include "core/database.h"
#include "core/dberror.h"
#include "core/dialect.h"
#include "core/install.h"
#include "core/query.h"
#include "core/upgrade.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <optional>

namespace {

// Given to both installers of a new database; a copied database never receives it.
const QString AdminPassword = QStringLiteral("bench-admin");

void Upgrade(const DataLink& link)
{
    WithDatabase(link, [](const QSqlDatabase& db) { RunStartupUpgrade(db); });
}

// The database file and its write-ahead log, as they are (nobody may write to them meanwhile).
void CopySQLiteDatabase(const QString& from, const QString& to)
{
    // A missing main file is an error, but a missing -wal file is skipped. QFile::copy does not
    // overwrite, so `to` must not exist yet; the fresh temporary folder gives that.
    if (!QFile::exists(from))
        throw DbError(QStringLiteral("no database to copy: ") + from);
    // Example: from /x/y.db this copies y.db and, when present, y.db-wal to `to` and `to` plus
    // -wal.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (!QFile::exists(from + suffix))
            continue;
        if (!QFile::copy(from + suffix, to + suffix))
            throw DbError(QStringLiteral("cannot copy ") + from + suffix);
    }
}

// A file copy of the template (no other session may use it meanwhile): its tables, indexes
// and statistics as they are, without writing them all to the write-ahead log.
void CopyPostgreSQLDatabase(const DataLink& link, const QString& templateName)
{
    // arg() places the name into the SQL text unquoted, so only a plain identifier is let through.
    if (!IsPlainIdentifier(templateName))
        throw DbError(QStringLiteral("the database name must be a plain name: ") + templateName);
    // The database being created cannot be connected to, so the command runs through the server's
    // postgres database with the same credentials.
    DataLink server = link;
    server.database = QStringLiteral("postgres");
    WithDatabase(server, [&](const QSqlDatabase& db) {
        ExecCommand(db, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(link.database, templateName));
    });
}

// The benchmark server takes precedence over the test server. With neither set, no PostgreSQL
// database is made. The current folder is passed to ParseDataLink as its base folder.
std::optional<DataLink> BenchServer()
{
    QString server = qEnvironmentVariable("TESSALY_BENCH_PG");
    if (server.isEmpty())
        server = qEnvironmentVariable("TESSALY_TEST_PG");
    if (server.isEmpty())
        return std::nullopt;
    return ParseDataLink(server, QDir::currentPath());
}

}  // namespace

// A destructor must not throw, so a failed drop is swallowed. Available drops the same name before
// creating it again.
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

std::vector<std::unique_ptr<BenchDatabase>> BenchDatabase::Available(const QString& tag, const BenchSources& sources)
{
    std::vector<std::unique_ptr<BenchDatabase>> databases;
    // new rather than make_unique, because the constructor is private.
    std::unique_ptr<BenchDatabase> sqlite(new BenchDatabase);
    sqlite->FName = "SQLite";
    sqlite->FLink.backend = Backend::SQLite;
    sqlite->FLink.dataSource = sqlite->FFolder.filePath(QStringLiteral("bench.db"));
    // The program folder of the run (the upgrade's files, the day files) is scratch too.
    qputenv("TESSALY_HOME", sqlite->FFolder.path().toLocal8Bit());
    // An empty sqliteFile means a fresh install; otherwise the file is copied and FCopied records
    // that.
    if (sources.sqliteFile.isEmpty()) {
        CreateSQLiteDatabase(sqlite->FLink.dataSource, AdminPassword);
    } else {
        CopySQLiteDatabase(sources.sqliteFile, sqlite->FLink.dataSource);
        sqlite->FCopied = true;
    }
    Upgrade(sqlite->FLink);
    databases.push_back(std::move(sqlite));

    // Skipped when no server is named, so the vector then holds only SQLite.
    if (const std::optional<DataLink> link = BenchServer()) {
        std::unique_ptr<BenchDatabase> postgres(new BenchDatabase);
        postgres->FName = "PostgreSQL";
        postgres->FLink = *link;
        // Example: source year2024 and tag collect give year2024_bench_collect, so benchmarks with
        // different tags never share a database.
        postgres->FLink.database =
            (sources.postgresDatabase.isEmpty() ? link->database : sources.postgresDatabase) + QStringLiteral("_bench_") + tag;
        // CREATE DATABASE fails on an existing name, and a swallowed drop failure in the
        // destructor can leave one behind.
        DropPostgreSQLDatabase(postgres->FLink);  // left over from an interrupted run
        if (sources.postgresDatabase.isEmpty()) {
            CreatePostgreSQLDatabase(postgres->FLink, AdminPassword);
        } else {
            CopyPostgreSQLDatabase(postgres->FLink, sources.postgresDatabase);
            postgres->FCopied = true;
        }
        Upgrade(postgres->FLink);
        databases.push_back(std::move(postgres));
    }
    return databases;
}

QString CommitSettings(const QSqlDatabase& db)
{
    QStringList settings;
    if (BackendOf(db) == Backend::SQLite) {
        for (const char* pragma : {"journal_mode", "synchronous", "cache_size", "mmap_size", "wal_autocheckpoint"})
            settings << QStringLiteral("%1=%2").arg(QLatin1String(pragma),
                                                    QueryScalar(db, QStringLiteral("PRAGMA ") + QLatin1String(pragma)));
    } else {
        for (const char* name : {"server_version", "fsync", "synchronous_commit", "full_page_writes", "wal_sync_method",
                                 "wal_compression", "shared_buffers", "max_wal_size", "checkpoint_timeout"})
            settings << QStringLiteral("%1=%2").arg(QLatin1String(name),
                                                    QueryScalar(db, QStringLiteral("SHOW ") + QLatin1String(name)));
    }
    return settings.join(QLatin1Char(' '));
}
