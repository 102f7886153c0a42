#include "admin/sqlbackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "core/database.h"
#include "core/dialect.h"
#include "core/query.h"

namespace {

// Each sqlite3_backup_step copies at most this many pages, and progress is reported after each
// step.
constexpr int kPagesPerStep = 2048;
const QString kManifestSuffix = QStringLiteral(".manifest");

// For example, what "无法写入备份文件" with a path as detail gives "无法写入备份文件：<path>"; with no detail it is
// the message alone.
BackupError Failure(const QString& what, const QString& detail = {})
{
    return BackupError(detail.isEmpty() ? what : what + QStringLiteral("：") + detail);
}

// Creates an empty file readable by the owner only; refuses one that exists.
void CreatePrivateFile(const QString& path)
{
    // O_EXCL makes the open fail when the path exists, so an existing file is never reused. Mode
    // 0600, reduced by the umask, is fixed at creation, and later opens by name keep it. The
    // descriptor is only needed to create the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw Failure(QStringLiteral("无法创建备份文件"), path);
    ::close(fd);
}

void SyncPath(const QString& path, int flags)
{
    // Callers pass O_RDONLY for a file, or O_RDONLY | O_DIRECTORY for a folder so that a rename
    // inside it reaches the disk.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) throw Failure(QStringLiteral("无法写入备份文件"), path);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) throw Failure(QStringLiteral("无法写入备份文件"), path);
}

// The manifest as text: one "key value" per line, tables as "table <name> <rows>".
QByteArray ManifestText(const BackupManifest& manifest)
{
    // QMap iterates in key order, so the table lines come out sorted by name.
    QByteArray text = "file " + manifest.fileName.toUtf8() + '\n';
    text += "size " + QByteArray::number(manifest.size) + '\n';
    text += "sha256 " + manifest.sha256 + '\n';
    for (auto it = manifest.rowCounts.cbegin(); it != manifest.rowCounts.cend(); ++it)
        text += "table " + it.key().toUtf8() + ' ' + QByteArray::number(it.value()) + '\n';
    return text;
}

void WriteManifest(const QString& path, const BackupManifest& manifest)
{
    const QString part = path + QStringLiteral(".part");
    // A stale ".part" from an earlier run is removed first, because CreatePrivateFile refuses any
    // path that exists.
    QFile::remove(part);
    CreatePrivateFile(part);
    QFile file(part);
    // flush() empties Qt's buffer into the descriptor before fsync writes it to disk. The rename
    // then replaces the manifest in one step, so a reader sees either the old state or the whole
    // new file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ManifestText(manifest)) < 0 ||
        !file.flush() || ::fsync(file.handle()) != 0)
        throw Failure(QStringLiteral("无法写入备份清单"), path);
    file.close();
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0)
        throw Failure(QStringLiteral("无法写入备份清单"), path);
}

// A raw SQLite handle closed on scope exit.
struct SqliteHandle {
    sqlite3* db = nullptr;
    // sqlite3_close_v2 on a null pointer does nothing, so a handle that was never opened is fine
    // to destroy.
    ~SqliteHandle() { sqlite3_close_v2(db); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
    void exec(const char* sql) const
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Failure(QStringLiteral("备份数据库失败"), error());
    }
};

void OpenSqlite(SqliteHandle& handle, const QString& path, int flags)
{
    // sqlite3_open_v2 can leave a handle even when it fails, so its message is used when there is
    // one, otherwise the path. The handle's destructor closes it either way.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, flags, nullptr) != SQLITE_OK)
        throw Failure(QStringLiteral("无法打开数据库"), handle.db ? handle.error() : path);
    sqlite3_busy_timeout(handle.db, LockWaitMs());
}

qint64 SqliteScalar(const SqliteHandle& handle, const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle.db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw Failure(QStringLiteral("备份数据库失败"), handle.error());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
    // Only the first column of the first row is read; a query that returns no row throws.
    if (sqlite3_step(statement) != SQLITE_ROW) throw Failure(QStringLiteral("备份数据库失败"), handle.error());
    return sqlite3_column_int64(statement, 0);
}

QStringList SqliteTables(const SqliteHandle& handle)
{
    sqlite3_stmt* statement = nullptr;
    // The underscore is escaped because "_" alone matches any one character: 'sqlite_%' would also
    // match a user table such as "sqliteA1".
    const char* sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
    if (sqlite3_prepare_v2(handle.db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw Failure(QStringLiteral("备份数据库失败"), handle.error());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
    QStringList tables;
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    return tables;
}

// Transaction control, run as plain text (not as a prepared statement).
void RunPlain(const QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query(connection);
    if (!query.exec(sql)) throw Failure(QStringLiteral("备份数据库失败"), query.lastError().text());
}

// Removes the named files unless dismissed.
class FilesRemover {
public:
    // Deletes the listed files when it goes out of scope, including during stack unwinding.
    // dismiss() empties the list so that nothing is deleted.
    explicit FilesRemover(QStringList paths) : paths_(std::move(paths)) {}
    ~FilesRemover()
    {
        for (const QString& path : paths_) QFile::remove(path);
    }
    void dismiss() { paths_.clear(); }

private:
    QStringList paths_;
};

}  // namespace

// Keeps the QString as well as the std::string what(), so Message() returns the text without
// converting it again.
BackupError::BackupError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString ManifestPath(const QString& backupFile) { return backupFile + kManifestSuffix; }

QByteArray FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("无法读取文件"), path);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // Reads in 1 MiB chunks. read() returns -1 on error and 0 at end of file; toHex turns the
    // 32-byte digest into 64 lowercase characters.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) throw Failure(QStringLiteral("无法读取文件"), path);
        if (read == 0) break;
        EVP_DigestUpdate(context.get(), buffer.constData(), size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

BackupManifest ReadManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("无法读取备份清单"), path);
    BackupManifest manifest;
    // Lines that are not exactly "key value" or "table name rows", including the empty one after
    // the last newline, are ignored. Keys that never appear keep their defaults: size 0 and an
    // empty hash.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "file") manifest.fileName = QString::fromUtf8(words[1]);
        if (words.size() == 2 && words[0] == "size") manifest.size = words[1].toLongLong();
        if (words.size() == 2 && words[0] == "sha256") manifest.sha256 = words[1];
        if (words.size() == 3 && words[0] == "table") manifest.rowCounts[QString::fromUtf8(words[1])] = words[2].toLongLong();
    }
    return manifest;
}

void MakePrivateFolder(const QString& folder)
{
    // mkpath also succeeds when the folder exists. chmod applies only to the last folder; parents
    // that mkpath creates keep their default mode.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw Failure(QStringLiteral("无法创建备份文件夹"), folder);
}

TSQLBackup::TSQLBackup(DataLink link) : link_(std::move(link)) {}

void TSQLBackup::progress(const QString& message, int percent)
{
    if (PercentComplete) PercentComplete(message, percent);
}

void TSQLBackup::BackupToFile(const QString& fileName)
{
    const QFileInfo target(fileName);
    MakePrivateFolder(target.absolutePath());
    // Checked before anything is created, so an existing backup is never overwritten.
    if (target.exists()) throw Failure(QStringLiteral("备份文件已存在"), fileName);
    const QString part = fileName + QStringLiteral(".part");
    const QString manifestPath = ManifestPath(fileName);
    QFile::remove(part);
    // From here on, any exception deletes the ".part" copy and any manifest this run wrote.
    FilesRemover leftovers({part, manifestPath});
    CreatePrivateFile(part);
    BackupManifest manifest;
    try {
        manifest = link_.backend == Backend::SQLite ? backupSqlite(part) : backupPostgres(part);
    } catch (const DbError& error) {
        // Whatever the database says ends the backup like any other failure.
        throw Failure(QStringLiteral("备份数据库失败"), error.Message());
    }
    {
        // The digest reads the copy from the page cache while fsync writes it out.
        auto digest = std::async(std::launch::async, [&part] { return FileSha256(part); });
        SyncPath(part, O_RDONLY);
        manifest.sha256 = digest.get();
    }
    manifest.fileName = target.fileName();
    // The size is read after fsync, from the file that is about to be renamed, so it is the size
    // of the file the manifest names.
    manifest.size = QFileInfo(part).size();
    // The manifest is written before the copy is renamed. If the rename fails, FilesRemover
    // deletes both the manifest and ".part".
    WriteManifest(manifestPath, manifest);
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(fileName).constData()) != 0)
        throw Failure(QStringLiteral("无法写入备份文件"), fileName);
    // Syncing the folder makes the rename itself durable before the files are kept.
    SyncPath(target.absolutePath(), O_RDONLY | O_DIRECTORY);
    leftovers.dismiss();
    // The copy phases report at most 99, so 100 is reported only after everything is in place.
    progress(QString(), 100);
}

BackupManifest TSQLBackup::backupSqlite(const QString& partFile)
{
    SqliteHandle source;
    // A connection of its own, so the transaction below does not involve the program's other
    // connections.
    OpenSqlite(source, link_.dataSource, SQLITE_OPEN_READWRITE);
    // One read transaction for the counts and every step of the copy: one snapshot.
    source.exec("BEGIN");
    BackupManifest manifest;
    for (const QString& table : SqliteTables(source))
        manifest.rowCounts[table] = SqliteScalar(source, QStringLiteral("SELECT count(*) FROM ") + Dialect::Quoted(table));

    SqliteHandle target;
    OpenSqlite(target, partFile, SQLITE_OPEN_READWRITE);
    // The target is a fresh ".part" file that is deleted on failure and fsynced by BackupToFile
    // afterwards, so it needs no journal or syncing of its own.
    target.exec("PRAGMA journal_mode = OFF");
    target.exec("PRAGMA synchronous = OFF");
    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!backup) throw Failure(QStringLiteral("备份数据库失败"), target.error());
    int rc = SQLITE_OK;
    // sqlite3_backup_step returns SQLITE_OK while pages remain and SQLITE_DONE after the last one;
    // any other code, busy or locked included, ends the loop. For example, 1024 of 4096 pages done
    // reports 24.
    while (rc == SQLITE_OK) {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(backup);
        const int done = total - sqlite3_backup_remaining(backup);
        if (rc == SQLITE_OK || rc == SQLITE_DONE)
            progress(QStringLiteral("%1/%2").arg(done).arg(total), total > 0 ? int(qint64(done) * 99 / total) : 99);
    }
    // The backup object is finished before rc is checked, so it is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw Failure(QStringLiteral("备份数据库失败"), QString::fromUtf8(sqlite3_errstr(rc)));
    // Ends the read transaction. It only read, so rolling back discards nothing.
    source.exec("ROLLBACK");
    return manifest;
}

BackupManifest TSQLBackup::backupPostgres(const QString& partFile)
{
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty())
        throw BackupError(QStringLiteral("找不到备份程序 pg_dump，请安装 postgresql-client！"));

    // A unique name, so this connection cannot clash with any other named connection.
    const QString connectionName = QStringLiteral("backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase snapshot;
    try {
        snapshot = OpenDatabase(link_, connectionName);
    } catch (const DbError& error) {
        throw Failure(QStringLiteral("无法打开数据库"), error.Message());
    }
    // Closes the connection on every way out. A transaction still open at that point ends with the
    // connection.
    struct Closer {
        QSqlDatabase& db;
        ~Closer() { CloseDatabase(db); }
    } closer{snapshot};
    BackupManifest manifest;
    QString snapshotId;
    try {
        RunPlain(snapshot, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        // The exported snapshot stays usable only while this transaction is open, which is why the
        // COMMIT comes after pg_dump has finished.
        snapshotId = QueryScalar(snapshot, QStringLiteral("SELECT pg_export_snapshot()"));
    } catch (const DbError& error) {
        throw Failure(QStringLiteral("备份数据库失败"), error.Message());
    }

    // --no-password stops pg_dump from ever waiting for a prompt. --verbose writes per-table lines
    // to stderr, which readMessages counts. The dump goes to --file, so stdout is discarded.
    QStringList arguments = {QStringLiteral("--format=custom"), QStringLiteral("--verbose"), QStringLiteral("--no-password"),
                             QStringLiteral("--snapshot=") + snapshotId, QStringLiteral("--file=") + partFile};
    if (!link_.dataSource.isEmpty()) arguments << QStringLiteral("--host=") + link_.dataSource;
    arguments << QStringLiteral("--port=") + QString::number(link_.port);
    if (!link_.user.isEmpty()) arguments << QStringLiteral("--username=") + link_.user;
    arguments << QStringLiteral("--dbname=") + link_.database;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes to the child's environment only: never its arguments or a file.
    if (link_.hasPassword) environment.insert(QStringLiteral("PGPASSWORD"), link_.password);
    QProcess dump;
    dump.setProcessEnvironment(environment);
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.setStandardOutputFile(QProcess::nullDevice());
    dump.start(pgDump, arguments);
    if (!dump.waitForStarted()) throw Failure(QStringLiteral("无法启动 pg_dump"), dump.errorString());
    // The rows are counted while pg_dump copies them, in the same snapshot (the transaction that
    // exported it stays open until pg_dump is done).
    try {
        for (const QString& table : TableNames(snapshot))
            manifest.rowCounts[table] =
                QueryScalar(snapshot, QStringLiteral("SELECT count(*) FROM ") + Dialect::Quoted(table)).toLongLong();
    } catch (const DbError& error) {
        // pg_dump is stopped and waited for, so it is no longer writing the ".part" file when
        // FilesRemover deletes it.
        dump.kill();
        dump.waitForFinished();
        throw Failure(QStringLiteral("备份数据库失败"), error.Message());
    }

    // At least 1, so the percentage never divides by zero. For example, 3 of 12 tables dumped
    // reports 3 * 99 / 12 = 24.
    const int tables = std::max<qsizetype>(1, manifest.rowCounts.size());
    int dumped = 0;
    QByteArray messages;
    // Keeps any partial line in messages until its newline arrives. Table lines advance the count.
    // Those lines and any line containing "pg_dump: " go into lastLines_, which holds only the
    // five newest.
    auto readMessages = [&] {
        messages += dump.readAllStandardError();
        qsizetype end;
        while ((end = messages.indexOf('\n')) >= 0) {
            const QByteArray line = messages.left(end);
            messages.remove(0, end + 1);
            if (line.contains("dumping contents of table")) ++dumped;
            else if (!line.contains("pg_dump: ")) continue;
            lastLines_.append(QString::fromUtf8(line));
            if (lastLines_.size() > 5) lastLines_.removeFirst();
        }
        progress(QString::number(dumped), std::min(99, dumped * 99 / tables));
    };
    lastLines_.clear();
    // waitForFinished() also answers false once the process has ended (it may end while the rows
    // are counted), so the loop asks for the state, never for that answer alone.
    while (dump.state() != QProcess::NotRunning) {
        dump.waitForFinished(50);
        readMessages();
    }
    // Reads any output left after the process has ended.
    readMessages();
    // A crash or a nonzero exit code fails the backup, with pg_dump's last lines as the detail.
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        throw Failure(QStringLiteral("pg_dump 备份失败"), lastLines_.join(QLatin1Char('\n')));
    // Ends the read-only transaction that kept the snapshot open.
    RunPlain(snapshot, QStringLiteral("COMMIT"));
    return manifest;
}
