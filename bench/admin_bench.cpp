// The administration forms on a database filled by tessaly-gendata (with --log-rows):
//
//   1. The backup (TSQLBackup, with its manifest) next to a plain copy of the database:
//      SQLite: the file copied and fsync'd; PostgreSQL: pg_dump -Fc of the same database.
//   2. The operation-log viewer: opening it (the last day that holds log rows), one month
//      sorted by 操 作 员, and a content search over the whole log; each next to the same
//      statement run through a plain QSqlQuery that reads the rows the viewer's model read.
//
//   tessaly-bench-admin --sqlite FILE [--backup-folder DIR] [--skip-backup]
//   tessaly-bench-admin --udl FILE [--backup-folder DIR] [--skip-backup]
//
// The backups are written to DIR (default: the system's temporary folder) and removed.
#include "admin/log.h"
#include "admin/selectlog.h"
#include "admin/sqlbackup.h"
#include "core/backend.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/query.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQueryModel>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include "bench_timing.h"

namespace {

// The backup is timed as the best of two rounds, and the log viewer's lists as the best of five.
constexpr int BackupRounds = 2;
constexpr int ListRounds = 5;

// Prints one line with the ratio measured / baseline and marks it met when the ratio is at most
// goal. For example, 330 ms against 300 ms gives 1.10, which is met for a goal of 1.2.
void Report(const char* what, double measuredMs, const char* baseline, double baselineMs, double goal)
{
    const double ratio = measuredMs / baselineMs;
    std::printf("%-28s %10.1f ms; %-22s %10.1f ms; ratio %.2f (goal <= %.1f) %s\n", what, measuredMs, baseline,
                baselineMs, ratio, goal, ratio <= goal ? "met" : "MISSED");
    // Each line is flushed at once, so it appears before the next measurement starts.
    std::fflush(stdout);
}

// The database file copied block by block and fsync'd, as a copy that survives a power cut.
void CopyFileSynced(const QString& from, const QString& to)
{
    // Raw POSIX descriptors let the copy be fsync'd; the target is created with mode 0600 and
    // truncated.
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure to open, read, write or sync stops the whole program through qFatal.
    if (in < 0 || out < 0) qFatal("cannot open %s or %s", qPrintable(from), qPrintable(to));
    // A single 1 MiB buffer, static so it is not placed on the stack.
    static char buffer[1 << 20];
    ssize_t got;
    while ((got = ::read(in, buffer, sizeof buffer)) > 0)
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
            if (wrote <= 0) qFatal("write failed");
            done += wrote;
        }
    // got ends at 0 at end of file and below 0 on a read error. fsync forces the copied data to
    // disk before the files close.
    if (got < 0 || ::fsync(out) != 0) qFatal("copy failed");
    ::close(in);
    ::close(out);
}

void PlainPgDump(const DataLink& link, const QString& to)
{
    // Runs pg_dump in custom format (-Fc) with host, port, user and database taken from the
    // DataLink; --no-password keeps it from prompting.
    QStringList arguments = {QStringLiteral("-Fc"), QStringLiteral("--no-password"), QStringLiteral("--file=") + to,
                             QStringLiteral("--host=") + link.dataSource,
                             QStringLiteral("--port=") + QString::number(link.port),
                             QStringLiteral("--username=") + link.user, QStringLiteral("--dbname=") + link.database};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches pg_dump only through PGPASSWORD, and only when the link has one.
    if (link.hasPassword) environment.insert(QStringLiteral("PGPASSWORD"), link.password);
    QProcess dump;
    dump.setProcessEnvironment(environment);
    dump.start(QStandardPaths::findExecutable(QStringLiteral("pg_dump")), arguments);
    // waitForFinished(-1) waits with no time limit. A failed start, a crash or a non-zero exit
    // stops the program and prints pg_dump's error output.
    if (!dump.waitForFinished(-1) || dump.exitCode() != 0)
        qFatal("pg_dump failed: %s", dump.readAllStandardError().constData());
}

void BenchBackup(const DataLink& link, const QString& folder)
{
    const QString backupFile = QDir(folder).filePath(QStringLiteral("tessaly-bench-backup.bak"));
    const QString plainFile = QDir(folder).filePath(QStringLiteral("tessaly-bench-plain.bak"));
    // Clears the backup, its manifest and the plain copy. It runs before each backup round, so
    // every round writes from scratch, and again at the end, so nothing is left in the folder.
    auto removeBoth = [&] {
        QFile::remove(backupFile);
        QFile::remove(ManifestPath(backupFile));
        QFile::remove(plainFile);
    };
    const double backupMs = BestMs(BackupRounds, [&] {
        removeBoth();
        TSQLBackup(link).BackupToFile(backupFile);
    });
    const qint64 backupSize = QFileInfo(backupFile).size();
    if (link.backend == Backend::SQLite) {
        // The TRUNCATE checkpoint writes the WAL back into the main file and empties it, so
        // copying the database file alone carries every committed change.
        ExecCommand(DM_main().acn, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const double copyMs = BestMs(BackupRounds, [&] {
            QFile::remove(plainFile);
            // The file copied is the SQLite database itself, whose path is the link's dataSource.
            CopyFileSynced(link.dataSource, plainFile);
        });
        std::printf("database file %lld bytes, backup %lld bytes\n", (long long)QFileInfo(link.dataSource).size(),
                    (long long)backupSize);
        // The SQLite backup may take up to three times as long as the fsync'd copy; the PostgreSQL
        // one up to 1.2 times pg_dump.
        Report("backup (SQLite)", backupMs, "fsync'd file copy", copyMs, 3.0);
    } else {
        const double dumpMs = BestMs(BackupRounds, [&] {
            QFile::remove(plainFile);
            PlainPgDump(link, plainFile);
        });
        std::printf("backup %lld bytes, plain dump %lld bytes\n", (long long)backupSize,
                    (long long)QFileInfo(plainFile).size());
        Report("backup (PostgreSQL)", backupMs, "pg_dump -Fc", dumpMs, 1.2);
    }
    removeBoth();
}

// The statement read through a plain QSqlQuery (as it comes: not forward-only), `rows` rows of all five columns.
double PlainQueryMs(const LogQuery& query, int rows)
{
    // The plain reads use a separate connection named direct, opened like the main one and closed
    // after the rounds.
    QSqlDatabase direct = OpenDatabaseLike(DM_main().acn, QStringLiteral("direct"));
    const double ms = BestMs(ListRounds, [&] {
        QSqlQuery plain = NewQuery(direct);
        RunSQL(plain, query.sql, true, query.binds);
        int read = 0;
        // Reads exactly as many rows as the viewer's model held, with all five columns of each. If
        // fewer rows come back, the program stops, because the two figures would no longer cover
        // the same rows.
        for (; read < rows && plain.next(); ++read)
            for (int column = 0; column < 5; ++column) plain.value(column);
        if (read != rows) qFatal("the plain query read %d rows, the viewer %d", read, rows);
    });
    CloseDatabase(direct);
    return ms;
}

void BenchLogViewer(Backend backend)
{
    const QDateTime first = DateTimeFromSql(QueryScalar(QStringLiteral("SELECT MIN(sjrq) FROM log")));
    const QDateTime last = DateTimeFromSql(QueryScalar(QStringLiteral("SELECT MAX(sjrq) FROM log")));
    std::printf("log rows: %s, from %s to %s\n", qPrintable(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM log"))),
                qPrintable(first.toString(Qt::ISODate)), qPrintable(last.toString(Qt::ISODate)));
    // Fixes the clock at the last log entry, so the viewer's today is the last day that holds log
    // rows; ResetClock undoes this at the end.
    SetClock([last] { return last; });

    // Opening: the form is built and shows the day's rows.
    int openRows = 0;
    // Each round builds and destroys a whole form, so the widgets and the first rows are timed
    // together; openRows keeps the row count for the plain query.
    const double openMs = BestMs(ListRounds, [&] {
        tfrmlog viewer(nullptr);
        openRows = viewer.qrylog->rowCount();
    });
    // The plain counterpart runs the day's statement for the last entry's date and reads the same
    // number of rows.
    const double todayMs = PlainQueryMs(TodaysLogQuery(last.date()), openRows);
    std::printf("%-28s %10.1f ms (the form's widgets and its rows; no plain counterpart)\n",
                qPrintable(QStringLiteral("opening, form (%1 rows read)").arg(openRows)), openMs);

    // Opening: the day's rows on a built form (the refresh), without building the widgets.
    tfrmlog viewer(nullptr);
    // On the one built form, only the reload of the day's rows is timed.
    const double refreshMs = BestMs(ListRounds, [&] { viewer.Refresh(); });
    Report(qPrintable(QStringLiteral("opening, rows (%1 rows read)").arg(viewer.qrylog->rowCount())), refreshMs,
           "plain QSqlQuery", todayMs, 1.2);
    // Times OpenList on the same viewer and leaves its row count in rows, which the plain query
    // then reads.
    auto viewerMs = [&](const LogQuery& query, int& rows) {
        return BestMs(ListRounds, [&] {
            viewer.OpenList(query);
            rows = viewer.qrylog->rowCount();
        });
    };

    // The month runs from midnight on the first of the last entry's month up to midnight on the
    // first of the following month.
    const QDate monthStart(last.date().year(), last.date().month(), 1);
    LogConditions byOperator;
    byOperator.sort1 = 4;  // 操 作 员
    byOperator.sort1Desc = false;
    const LogQuery month =
        LogListQuery(backend, QDateTime(monthStart, QTime(0, 0)), QDateTime(monthStart.addMonths(1), QTime(0, 0)), byOperator);
    int monthRows = 0;
    const double monthMs = viewerMs(month, monthRows);
    Report(qPrintable(QStringLiteral("month by 操 作 员 (%1 rows)").arg(monthRows)), monthMs, "plain QSqlQuery",
           PlainQueryMs(month, monthRows), 1.2);

    LogConditions content;
    content.content = QStringLiteral("补卡");
    // The search spans from midnight of the first log day to midnight after the last log day, so
    // the whole last day is included.
    const LogQuery search = LogListQuery(backend, QDateTime(first.date(), QTime(0, 0)),
                                         QDateTime(last.date().addDays(1), QTime(0, 0)), content);
    int searchRows = 0;
    const double searchMs = viewerMs(search, searchRows);
    Report(qPrintable(QStringLiteral("content search (%1 rows)").arg(searchRows)), searchMs, "plain QSqlQuery",
           PlainQueryMs(search, searchRows), 1.2);
    ResetClock();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite"), QStringLiteral("SQLite database file."), QStringLiteral("file"));
    const QCommandLineOption udlOption(QStringLiteral("udl"), QStringLiteral("Data Link file."), QStringLiteral("file"));
    const QCommandLineOption folderOption(QStringLiteral("backup-folder"), QStringLiteral("Folder for the backups."),
                                          QStringLiteral("dir"), QDir::tempPath());
    const QCommandLineOption skipBackupOption(QStringLiteral("skip-backup"), QStringLiteral("Only the log viewer."));
    const QCommandLineOption skipLogOption(QStringLiteral("skip-log"), QStringLiteral("Only the backup."));
    parser.addOptions({sqliteOption, udlOption, folderOption, skipBackupOption, skipLogOption});
    parser.process(app);
    std::optional<DataLink> found;
    // --sqlite wins over --udl when both are given; its file is made absolute and turned into a
    // SQLite connection string.
    if (parser.isSet(sqliteOption))
        found = ParseDataLink(QStringLiteral("Provider=SQLite;Data Source=") + QFileInfo(parser.value(sqliteOption)).absoluteFilePath(),
                              QDir::currentPath());
    else if (parser.isSet(udlOption))
        found = ReadDataLinkFile(parser.value(udlOption));
    // If neither option is given, or the Data Link file yields no link, the usage is printed and
    // the exit status is 2.
    if (!found) {
        std::fprintf(stderr, "usage: tessaly-bench-admin --sqlite FILE | --udl FILE [--backup-folder DIR]\n");
        return 2;
    }
    const DataLink link = *found;
    DM_main().acn = OpenDatabase(link, kMainConnectionName);
    std::printf("%s\n", qPrintable(BackendName(link.backend)));
    // The log viewer runs before the backup; --skip-log and --skip-backup each leave one of them
    // out.
    if (!parser.isSet(skipLogOption)) BenchLogViewer(link.backend);
    if (!parser.isSet(skipBackupOption)) BenchBackup(link, parser.value(folderOption));
    CloseDatabase(DM_main().acn);
    return 0;
}
