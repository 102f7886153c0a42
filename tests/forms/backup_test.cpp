// Backups proven by restoring them: a backup taken while a writer commits row pairs restores,
// into a scratch database, with the manifest's row counts and an even number of rows; a
// damaged file fails the check; pg_dump never sees the password in its arguments; without
// pg_dump there is an error and no file. The form runs from the main window.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QUuid>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "admin/backup.h"
#include "admin/sqlbackup.h"
#include "app/mainwindow.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/transaction.h"
#include "programtest.h"

namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";

// Commits pairs of log rows on its own connection until stopped.
class PairWriter {
public:
    // The thread starts in the body, so link_, stop_, failed_, mutex_ and pairs_ are all
    // constructed before run uses them.
    explicit PairWriter(DataLink link) : link_(std::move(link))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PairWriter() { stop(); }
    void stop()
    {
        // stop is safe to call twice: after the first join the thread is no longer joinable. The
        // destructor relies on this after an explicit stop.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Blocks until the writer has committed a pair after the call.
    void waitForNextPair()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for a pair committed after the call. A failure also wakes the waiter, so a broken
        // writer cannot block the test forever.
        const int seen = pairs_;
        changed_.wait(lock, [&] { return pairs_ > seen || failed_; });
    }
    bool failed() const { return failed_; }

private:
    void run()
    {
        WithDatabase(link_, [this](const QSqlDatabase& db) {
            // One transaction per loop with exactly two inserts, so a consistent snapshot only
            // adds to the log's row count in steps of two.
            while (!stop_) {
                try {
                    Transaction transaction(db);
                    for (int i = 0; i < 2; ++i)
                        ExecCommand(db, QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('w', ?, 'pair', '系统', 'w')"),
                                    {QDateTime::currentDateTime()});
                    transaction.Commit();
                } catch (const DbError&) {
                    // A failed pair still bumps pairs_ below and notifies, so waitForNextPair
                    // returns and the test sees failed().
                    failed_ = true;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                ++pairs_;
                changed_.notify_all();
            }
        });
    }

    DataLink link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int pairs_ = 0;
};

// The row counts of every table of the manifest, read from a restored database.
QMap<QString, qint64> CountRows(const QSqlDatabase& db, const BackupManifest& manifest)
{
    QMap<QString, qint64> counts;
    for (auto it = manifest.rowCounts.cbegin(); it != manifest.rowCounts.cend(); ++it)
        counts[it.key()] = QueryScalar(db, QStringLiteral("SELECT count(*) FROM ") + Dialect::Quoted(it.key())).toLongLong();
    return counts;
}

QProcessEnvironment PgEnvironment(const DataLink& link)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes to the tool through PGPASSWORD, never on its command line.
    environment.insert(QStringLiteral("PGPASSWORD"), link.password);
    return environment;
}

bool RunPgTool(const DataLink& link, const QString& tool, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(PgEnvironment(link));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(kPgBin) + QLatin1Char('/') + tool, arguments);
    // Waits with no time limit. The tool counts as successful only on a normal exit with code 0;
    // merged channels put its errors into output.
    process.waitForFinished(-1);
    if (output) *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

class BackupTest : public ProgramTest {
protected:
    // Checks the file against its manifest, restores it into a scratch database and returns
    // the restored row counts; an empty map with a failure when the file does not match.
    std::optional<QMap<QString, qint64>> RestoreAndCount(const QString& file)
    {
        const BackupManifest manifest = ReadManifest(ManifestPath(file));
        // A size or SHA-256 mismatch against the manifest rejects the file before any restore is
        // tried.
        if (QFileInfo(file).size() != manifest.size || FileSha256(file) != manifest.sha256) return std::nullopt;
        const DataLink link = DM_main().link;
        if (backend() == Backend::SQLite) {
            // For SQLite the backup is a database file: it is copied to a scratch path and opened
            // in place of the original.
            const QString scratch = home() + QStringLiteral("restored.db");
            QFile::remove(scratch);
            if (!QFile::copy(file, scratch)) return std::nullopt;
            DataLink restored = link;
            restored.dataSource = scratch;
            QMap<QString, qint64> counts;
            WithDatabase(restored, [&](const QSqlDatabase& db) {
                // If the integrity check does not answer "ok", the counts stay empty. That empty
                // map then differs from the manifest's counts.
                if (QueryScalar(db, QStringLiteral("PRAGMA integrity_check")) == QLatin1String("ok"))
                    counts = CountRows(db, manifest);
            });
            return counts;
        }
        // A fresh database name for each restore, so repeated or earlier restores never collide.
        const QString scratch = QStringLiteral("restore_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QSqlQuery create(db());
        EXPECT_TRUE(create.exec(QStringLiteral("CREATE DATABASE ") + scratch));
        QString output;
        // --exit-on-error makes any restore error a non-zero exit. --no-owner skips ownership
        // changes that the test user may not be allowed to make.
        const bool ok = RunPgTool(link, QStringLiteral("pg_restore"),
                                  {QStringLiteral("--exit-on-error"), QStringLiteral("--no-owner"),
                                   QStringLiteral("--host=") + link.dataSource, QStringLiteral("--port=") + QString::number(link.port),
                                   QStringLiteral("--username=") + link.user, QStringLiteral("--dbname=") + scratch, file},
                                  &output);
        QMap<QString, qint64> counts;
        if (ok) {
            DataLink restored = link;
            restored.database = scratch;
            WithDatabase(restored, [&](const QSqlDatabase& db) { counts = CountRows(db, manifest); });
        }
        QSqlQuery drop(db());
        // The scratch database is dropped whether or not the restore succeeded, before the result
        // is returned.
        drop.exec(QStringLiteral("DROP DATABASE ") + scratch);
        if (!ok) return std::nullopt;
        return counts;
    }

    void UsePgBinaries()
    {
        // Prepends the PostgreSQL tool directory to PATH, so the backup finds pg_dump there first.
        qputenv("PATH", QByteArray(kPgBin) + ':' + qgetenv("PATH"));
    }
};

TEST_P(BackupTest, ABackupTakenWhileWritingRestoresWithTheManifestsCounts)
{
    if (backend() == Backend::PostgreSQL) UsePgBinaries();
    const QString file = BackupFilePath(QDateTime(QDate(2024, 2, 1), QTime(9, 5, 7)));
    // The name is the moment as yyMMddhhmmss: 2024-02-01 09:05:07 becomes 240201090507.
    EXPECT_TRUE(file.endsWith(QStringLiteral("BACKUP/240201090507_SQLBackUp")));
    {
        PairWriter writer(DM_main().link);
        // Waits for a first pair, so the log already holds rows when the backup starts.
        writer.waitForNextPair();
        TSQLBackup backup(DM_main().link);
        bool waited = false;
        // On its first progress report only, the backup waits for the writer to commit another
        // pair. A half-captured pair would leave an odd log count in the manifest.
        backup.PercentComplete = [&](const QString&, int) {
            if (waited) return;
            waited = true;
            writer.waitForNextPair();  // a pair is committed while the backup runs
        };
        backup.BackupToFile(file);
        writer.stop();
        EXPECT_FALSE(writer.failed());
    }
    EXPECT_TRUE(QFile::exists(file));
    // No .part file is left behind once the backup succeeds.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".part")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The file is readable by its owner only (0600), and the BACKUP directory is open to its owner
    // only (0700).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const BackupManifest manifest = ReadManifest(ManifestPath(file));
    EXPECT_EQ(manifest.fileName, QFileInfo(file).fileName());
    ASSERT_TRUE(manifest.rowCounts.contains(QStringLiteral("log")));
    EXPECT_EQ(manifest.rowCounts.value(QStringLiteral("log")) % 2, 0);
    EXPECT_GT(manifest.rowCounts.value(QStringLiteral("log")), 0);
    const auto counts = RestoreAndCount(file);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, manifest.rowCounts);

    // A damaged copy fails the check: a flipped byte, then a truncated file.
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // Reads the middle byte, seeks back and writes it with its low bit flipped. The size stays the
    // same, so only the checksum catches it.
    damaged.seek(damaged.size() / 2);
    char byte = 0;
    damaged.getChar(&byte);
    damaged.seek(damaged.size() / 2);
    damaged.putChar(char(byte ^ 0x01));
    damaged.close();
    EXPECT_FALSE(RestoreAndCount(file).has_value());
    // Halving the file trips the size check.
    ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() / 2));
    EXPECT_FALSE(RestoreAndCount(file).has_value());
}

TEST_P(BackupTest, TheFormBacksUpFromTheMainWindow)
{
    if (backend() == Backend::PostgreSQL) UsePgBinaries();
    logInAsAdministrator();
    // The N49 menu action opens the backup form, whose edit box holds a suggested path under
    // home()/BACKUP/.
    main->item(QStringLiteral("N49"))->trigger();
    ASSERT_FALSE(frm_BackUp.isNull());
    const QString file = frm_BackUp->edt1->text();
    EXPECT_TRUE(file.startsWith(home() + QStringLiteral("BACKUP/")));
    // The prompt is expected before the click, because the click shows it at once.
    prompts.expect(PromptKind::Information, QStringLiteral("备份数据库成功！"), QStringLiteral("提示"));
    frm_BackUp->btn1->click();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(ManifestPath(file)));
}

TEST_P(BackupTest, ADatabaseThatCannotBeReachedIsTheBackupsFailureAndTheFormStillCloses)
{
    if (backend() == Backend::PostgreSQL) UsePgBinaries();
    logInAsAdministrator();
    const DataLink saved = DM_main().link;
    // A server that refuses the connection (nothing listens on port 1), or a database file
    // that is gone.
    if (backend() == Backend::PostgreSQL)
        DM_main().link.port = 1;
    else
        DM_main().link.dataSource = home() + QStringLiteral("gone.db");
    main->item(QStringLiteral("N49"))->trigger();
    ASSERT_FALSE(frm_BackUp.isNull());
    const QString file = frm_BackUp->edt1->text();
    // Only the kind and title are fixed here; the text is checked after the click.
    prompts.expect(PromptKind::Error, {}, QStringLiteral("提示"));
    frm_BackUp->btn1->click();
    // The link is restored right after the click, so later steps and other tests use the working
    // database.
    DM_main().link = saved;
    EXPECT_TRUE(prompts.shown().back().text.startsWith(QStringLiteral("无法打开数据库"))) << prompts.shown().back();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".part")));
    ASSERT_FALSE(frm_BackUp.isNull());
    // The failed backup must leave the form idle. Otherwise btn2 might not close it.
    EXPECT_FALSE(frm_BackUp->busy());
    frm_BackUp->btn2->click();
    // Runs the pending deleteLater, so the form pointer is null once the form has really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frm_BackUp.isNull());
}

TEST_P(BackupTest, PgDumpGetsNoPasswordInItsArgumentsAndAMissingToolLeavesNoFile)
{
    // Only the PostgreSQL backup runs pg_dump, so there is nothing to check on SQLite.
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "pg_dump serves PostgreSQL only";
    const QByteArray path = qgetenv("PATH");
    QDir(home()).mkpath(QStringLiteral("shim"));
    const QString record = home() + QStringLiteral("shim/record");
    QFile shim(home() + QStringLiteral("shim/pg_dump"));
    ASSERT_TRUE(shim.open(QIODevice::WriteOnly));
    // The shim pg_dump writes its arguments one per line to record and adds env-password if
    // PGPASSWORD is set. It also writes "dump" to the path given by --file= so the backup has a
    // file to finish with.
    shim.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n"
                              "[ -n \"$PGPASSWORD\" ] && echo env-password >> '%1'\n"
                              "for a in \"$@\"; do case \"$a\" in --file=*) echo dump > \"${a#--file=}\";; esac; done\n")
                   .arg(record)
                   .toUtf8());
    shim.close();
    shim.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The shim directory comes first on PATH, ahead of any real pg_dump.
    qputenv("PATH", (home() + QStringLiteral("shim:")).toUtf8() + path);
    const QString file = home() + QStringLiteral("BACKUP/shim_SQLBackUp");
    TSQLBackup(DM_main().link).BackupToFile(file);
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QString arguments = QString::fromUtf8(recorded.readAll());
    EXPECT_TRUE(arguments.contains(QStringLiteral("env-password")));
    EXPECT_FALSE(arguments.contains(DM_main().link.password));
    // No file left in BACKUP may hold the password, neither the dump nor the manifest.
    for (const QFileInfo& left : QDir(home() + QStringLiteral("BACKUP")).entryInfoList(QDir::Files)) {
        QFile f(left.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(DM_main().link.password.toUtf8())) << left.fileName().toStdString();
    }

    // No pg_dump anywhere on the path: an error naming it, and no file.
    qputenv("PATH", QByteArray("/nonexistent"));
    const QString missing = home() + QStringLiteral("BACKUP/missing_SQLBackUp");
    try {
        TSQLBackup(DM_main().link).BackupToFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const BackupError& error) {
        // The error names pg_dump and postgresql-client.
        EXPECT_TRUE(error.Message().contains(QStringLiteral("pg_dump")));
        EXPECT_TRUE(error.Message().contains(QStringLiteral("postgresql-client")));
    }
    // PATH is restored before the checks, so a failed assertion cannot leave it broken for later
    // tests.
    qputenv("PATH", path);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral(".part")));
    // The failed backup leaves no dump, no .part file and no manifest.
    EXPECT_FALSE(QFile::exists(ManifestPath(missing)));
}

TESSALY_DB_TEST_SUITE(BackupTest);
