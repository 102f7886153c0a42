// Start-up to the log-in dialog: the time from the start of a `tessaly` process until its
// log-in dialog opens (the window, the connection, the start-up upgrade, the settings), on an
// empty database and on a year-sized one, each the first time a workstation starts (no
// SysInfo.ini: the one-time refund correction runs) and later, with the database's pages
// evicted from the operating system's cache before the start (cold) and right after another
// start (warm).
//
//   tessaly-bench-startup [--year FILE.db] [--year-pg DATABASE] [--runs N]
//
// --year names a year-sized SQLite database (tessaly-gendata --sqlite FILE.db); the benchmark
// works on a copy and never changes the file. With TESSALY_TEST_PG set, PostgreSQL is measured
// too: an empty database, and with --year-pg a copy of that database on the same server (made
// with CREATE DATABASE ... TEMPLATE). The server's own cache is never evicted, so PostgreSQL
// has warm figures only.
//
// Each start runs in a process of its own: this program starts itself with --child, and the
// child stops at the log-in dialog and prints the time since it was started.
#include "app/collectionpanel.h"
#include "app/startup.h"
#include "core/database.h"
#include "core/datalink.h"
#include "core/dberror.h"
#include "core/install.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "ui/formrunner.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const QString AdminPassword = QStringLiteral("bench-admin");
constexpr const char* LoginLine = "log-in dialog after ms ";

qint64 MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// --- the child: one start of the program, stopped at the log-in dialog ---

class StopAtLogin : public FormRunner {
public:
    explicit StopAtLogin(qint64 startedNs) : startedNs_(startedNs) {}
    int runModal(QDialog& form) override
    {
        if (form.objectName() == QLatin1String("frmlogin") && !reached) {
            reached = true;
            std::printf("%s%.1f\n", LoginLine, double(MonotonicNs() - startedNs_) / 1e6);
            std::fflush(stdout);
        }
        return QDialog::Rejected;
    }
    bool reached = false;

private:
    qint64 startedNs_;
};

int RunChild(int argc, char* argv[], qint64 startedNs)
{
    QApplication app(argc, argv);
    StopAtLogin runner(startedNs);
    setFormRunner(&runner);
    InstallRealtimeCollection();
    StartTessaly();
    setFormRunner(nullptr);
    return runner.reached ? 0 : 1;
}

// --- the parent ---

struct Case {
    QString name;
    QString home;          // the program folder (TESSALY_HOME) with the Data Link file
    QStringList files;     // SQLite: the database files whose pages a cold start evicts
    std::optional<DataLink> dropAtEnd;  // PostgreSQL databases made for the run
};

void EvictFromCache(const QStringList& files)
{
    for (const QString& path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// One start in a process of its own; the milliseconds to the log-in dialog, or nothing.
std::optional<double> StartOnce(const Case& c)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSALY_HOME"), c.home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), c.home);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = MonotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::number(started)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith(LoginLine))
            return line.mid(int(std::strlen(LoginLine))).toDouble();
    return std::nullopt;
}

struct Figures {
    double median = 0, worst = 0;
    bool failed = false;
};

Figures Measure(const Case& c, int runs, bool firstStart, bool cold)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (firstStart)
            QFile::remove(QDir(c.home).filePath(QString::fromLatin1(kSysInfoFileName)));
        if (cold)
            EvictFromCache(c.files);
        const std::optional<double> ms = StartOnce(c);
        if (!ms)
            return {0, 0, true};
        times.push_back(*ms);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back(), false};
}

QString Text(const Figures& f)
{
    if (f.failed)
        return QStringLiteral("   failed");
    return QString::asprintf("%7.0f ms (worst %5.0f)", f.median, f.worst);
}

void Report(const Case& c, int runs)
{
    // The first start after the database was made or copied runs the whole upgrade once.
    const std::optional<double> upgrade = StartOnce(c);
    if (!upgrade) {
        std::printf("%-22s the start failed\n", qPrintable(c.name));
        return;
    }
    std::printf("%-22s first start of the database (upgrade) %.0f ms\n", qPrintable(c.name), *upgrade);
    const bool canEvict = !c.files.isEmpty();
    for (const bool firstStart : {true, false}) {
        const QString cold = canEvict ? Text(Measure(c, runs, firstStart, true)) : QStringLiteral("      (server cache)");
        const QString warm = Text(Measure(c, runs, firstStart, false));
        std::printf("%-22s %-28s cold %s   warm %s\n", qPrintable(c.name),
                    firstStart ? "first start of a workstation" : "later start", qPrintable(cold), qPrintable(warm));
        std::fflush(stdout);
    }
}

Case SQLiteCase(const QString& name, const QString& folder, const QString& yearFile)
{
    Case c;
    c.name = name;
    c.home = folder;
    const QString database = QDir(folder).filePath(QStringLiteral("tessaly.db"));
    if (yearFile.isEmpty()) {
        CreateSQLiteDatabase(database, AdminPassword);
    } else {
        // A copy, so that the upgrade and the correction never change the file given.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")})
            if (QFile::exists(yearFile + suffix) && !QFile::copy(yearFile + suffix, database + suffix))
                throw DbError(QStringLiteral("cannot copy ") + yearFile + suffix);
    }
    WriteDataLinkFile(QDir(folder).filePath(QString::fromUtf8(kDataLinkFileName)),
                      QStringLiteral("Provider=SQLite;Data Source=tessaly.db"));
    c.files = {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")};
    return c;
}

Case PostgresCase(const QString& name, const QString& folder, DataLink link, const QString& copyOf)
{
    link.database += QStringLiteral("_bench_startup_") + (copyOf.isEmpty() ? QStringLiteral("empty") : QStringLiteral("year"));
    DropPostgreSQLDatabase(link);  // left over from an interrupted run
    if (copyOf.isEmpty()) {
        CreatePostgreSQLDatabase(link, AdminPassword);
    } else {
        if (!IsPlainIdentifier(copyOf))
            throw DbError(QStringLiteral("--year-pg must be a plain database name"));
        DataLink server = link;
        server.database = QStringLiteral("postgres");
        WithDatabase(server, [&](const QSqlDatabase& db) {
            ExecCommand(db, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(link.database, copyOf));
        });
    }
    Case c;
    c.name = name;
    c.home = folder;
    c.dropAtEnd = link;
    WriteDataLinkFile(QDir(folder).filePath(QString::fromUtf8(kDataLinkFileName)), DataLinkInitString(link));
    return c;
}

int RunParent(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption yearOption(QStringLiteral("year"), QStringLiteral("A year-sized SQLite database."), QStringLiteral("file"));
    const QCommandLineOption yearPgOption(QStringLiteral("year-pg"), QStringLiteral("A year-sized database on the TESSALY_TEST_PG server."),
                                          QStringLiteral("database"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Starts per figure (default 5)."), QStringLiteral("n"),
                                        QStringLiteral("5"));
    parser.addOptions({yearOption, yearPgOption, runsOption});
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    auto folder = [&] {
        folders.push_back(std::make_unique<QTemporaryDir>());
        return folders.back()->path();
    };
    std::printf("start of tessaly to its log-in dialog, median of %d starts\n", runs);
    std::vector<Case> cases;
    try {
        cases.push_back(SQLiteCase(QStringLiteral("SQLite empty"), folder(), {}));
        if (parser.isSet(yearOption))
            cases.push_back(SQLiteCase(QStringLiteral("SQLite year"), folder(), parser.value(yearOption)));
        const QString server = qEnvironmentVariable("TESSALY_TEST_PG");
        if (const std::optional<DataLink> link = server.isEmpty() ? std::nullopt : ParseDataLink(server, QDir::currentPath())) {
            cases.push_back(PostgresCase(QStringLiteral("PostgreSQL empty"), folder(), *link, {}));
            if (parser.isSet(yearPgOption))
                cases.push_back(PostgresCase(QStringLiteral("PostgreSQL year"), folder(), *link, parser.value(yearPgOption)));
        }
    } catch (const DbError& error) {
        std::fprintf(stderr, "tessaly-bench-startup: %s\n", error.what());
        return 1;
    }
    for (const Case& c : cases)
        Report(c, runs);
    for (const Case& c : cases) {
        if (!c.dropAtEnd)
            continue;
        try {
            DropPostgreSQLDatabase(*c.dropAtEnd);
        } catch (const DbError&) {
            // dropped by the next run
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, std::strtoll(argv[2], nullptr, 10));
    return RunParent(argc, argv);
}
