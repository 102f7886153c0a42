#pragma once
// The database backup: one consistent copy of the program's database in a file, with a
// manifest beside it that names the file's size, its SHA-256 and the row count of every
// table in the same snapshot, so that a restore can be checked.
//
// SQLite: the online backup API, from a connection of its own that holds one read
// transaction for the whole copy (writers go on; the copy is that one snapshot).
// PostgreSQL: pg_dump -Fc of the Data Link's database, in the snapshot of a REPEATABLE READ
// transaction that also counts the rows; the password reaches pg_dump only through its
// environment. The copy is written to "<file>.part" and renamed when complete; the file and
// the manifest are readable by the owner only (they hold the card key).
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

#include "core/datalink.h"

class BackupError : public std::runtime_error {
public:
    explicit BackupError(const QString& message);
    const QString& Message() const { return message_; }

private:
    QString message_;
};

struct BackupManifest {
    QString fileName;               // the backup file's name, without folder
    qint64 size = 0;
    QByteArray sha256;              // hex
    QMap<QString, qint64> rowCounts;  // table -> rows
};

// "<backup file>.manifest".
QString ManifestPath(const QString& backupFile);
// Reads a manifest; throws BackupError when it cannot be read.
BackupManifest ReadManifest(const QString& path);
// The SHA-256 of a file (hex); throws BackupError when it cannot be read.
QByteArray FileSha256(const QString& path);

// Creates the folder (and its parents) when missing and makes it readable by the owner only.
void MakePrivateFolder(const QString& folder);

class TSQLBackup {
public:
    explicit TSQLBackup(DataLink link);

    // Progress: a message and a percentage (0 to 100). Runs on the caller's thread,
    // between steps of the copy.
    std::function<void(const QString& message, int percent)> PercentComplete;

    // Writes the backup and its manifest. Throws BackupError; a failed backup leaves no file.
    void BackupToFile(const QString& fileName);

private:
    BackupManifest backupSqlite(const QString& partFile);
    BackupManifest backupPostgres(const QString& partFile);
    void progress(const QString& message, int percent);

    DataLink link_;
    QStringList lastLines_;  // pg_dump's last messages, for the error text
};
