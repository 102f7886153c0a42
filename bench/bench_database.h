// Scratch databases of the benchmarks: an SQLite file in a temporary folder, and a PostgreSQL
// database on the benchmark server (created for the run, dropped at its end). Either is new
// (installed from the shipped scripts) or a copy of a filled database, such as the year that
// tessaly-gendata writes, so that a run never changes the database it starts from. Both are
// brought up to date by the start-up upgrade.
//
// The PostgreSQL server is the one TESSALY_BENCH_PG names (scripts/bench-postgres.sh starts one
// with durable commits), else the test server of TESSALY_TEST_PG.
#pragma once

#include "core/datalink.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Filled databases to start from instead of new ones (empty: a new database).
struct BenchSources
{
    QString sqliteFile;        // an SQLite database file, copied for the run
    QString postgresDatabase;  // a database on the benchmark server, copied as a template
};

class BenchDatabase
{
public:
    ~BenchDatabase();
    const char* name() const { return FName; }
    const DataLink& link() const { return FLink; }
    // A folder for the run's files (the SQLite database lives there).
    QString folder() const { return FFolder.path(); }
    // Whether the database is a copy of a filled one.
    bool copied() const { return FCopied; }

    // SQLite always; PostgreSQL when a server is named. `tag` keeps the PostgreSQL database
    // apart from those of other benchmarks. The program folder (TESSALY_HOME) of the run
    // becomes the SQLite database's scratch folder.
    static std::vector<std::unique_ptr<BenchDatabase>> Available(const QString& tag, const BenchSources& sources = {});

private:
    BenchDatabase() = default;
    const char* FName = "";
    DataLink FLink;
    QTemporaryDir FFolder;
    bool FCopied = false;
};

// One line naming what decides how fast a commit is on the connection: the back end's
// durability settings and caches, so that every figure says what it was measured with.
QString CommitSettings(const QSqlDatabase& db);
