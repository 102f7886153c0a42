// Scratch databases of the benchmarks: an SQLite file in a temporary folder, and a PostgreSQL
// database on the server TESSALY_TEST_PG names (created for the run, dropped at its end), both
// installed from the shipped scripts and brought up to date by the start-up upgrade.
#pragma once

#include "core/datalink.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class BenchDatabase
{
public:
    ~BenchDatabase();
    const char* name() const { return FName; }
    const DataLink& link() const { return FLink; }
    // A folder for the run's files (the SQLite database lives there).
    QString folder() const { return FFolder.path(); }

    // SQLite always; PostgreSQL when TESSALY_TEST_PG is set. `tag` keeps the PostgreSQL
    // database apart from those of other benchmarks. The program folder (TESSALY_HOME) of
    // the run becomes the SQLite database's scratch folder.
    static std::vector<std::unique_ptr<BenchDatabase>> Available(const QString& tag);

private:
    BenchDatabase() = default;
    const char* FName = "";
    DataLink FLink;
    QTemporaryDir FFolder;
};
