// End to end: 下载数据 of "流水操作" from one simulated terminal into the database, from the
// click to the last commit, on a paced serial line at 9600 and 115200 baud and over loopback
// TCP, on SQLite and on PostgreSQL when a benchmark server is named (see bench_database.h),
// next to what the wire allows: every GetDownLoad request and its reply at the baud rate
// (10 bits a byte) on a serial line, 100 ms after each closed TCP connection, and the last
// request that finds nothing.
//
//   tessaly-bench-download [scale, default 1.0] [--sqlite-year FILE] [--pg-year DATABASE]
//
// The scale multiplies the record counts (3 000 at 9600, 20 000 at 115200, 3 000 on TCP). The
// database is new, or a copy of a filled one (tessaly-gendata's); its register is replaced by
// the simulated terminal.
#include "bench_database.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/prompter.h"
#include "core/query.h"
#include "terminal/records.h"
#include "terminal/terminal_sim.h"
#include "terminals/lscz.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

constexpr int RecordsPerBatch = 12;
constexpr int RecordSize = 25;
constexpr int FrameOverhead = 9;  // preamble, terminal, length, code, CRC
constexpr double TcpPauseAfterClose = 0.100;

struct Scenario {
    const char* name;
    std::uint32_t seed;  // of the records: each scenario its own
    bool serial;
    int baud;
    int records;
};

double RequestSeconds(const Scenario& s, int records)
{
    return s.serial ? (FrameOverhead + 4 + FrameOverhead + 1 + records * RecordSize) * 10.0 / s.baud : TcpPauseAfterClose;
}

// Keeps the dialog's texts for the run's report.
class KeepingPrompter : public Prompter {
public:
    void ShowWarning(const QString& text, const QString&) override { last = text; }
    void ShowInfo(const QString& text, const QString&) override { last = text; }
    void ShowError(const QString& text, const QString&) override { last = text; }
    bool AskYesNo(const QString&, const QString&, DefaultAnswer) override { return false; }
    QString last;
};

void Run(const BenchDatabase& database, const Scenario& scenario, KeepingPrompter& prompter)
{
    ExecCommand("DELETE FROM jhsz");
    QTemporaryDir comDir;
    qputenv("TESSALY_COM_DIR", comDir.path().toLocal8Bit());
    termsim::TerminalSimulator sim;
    termsim::TerminalId id;
    QString netNo = QStringLiteral("COM1");
    if (scenario.serial) {
        const auto line = sim.addSerialLine({.comPort = 1, .comDir = comDir.path().toStdString(), .pace = true});
        id = sim.addTerminal(line, 1);
    } else {
        const auto endpoint = sim.addTcpEndpoint({.address = "127.0.0.2"});
        id = sim.addTerminal(endpoint, 1);
        FRMfuncpub().TerminalPort = sim.port(endpoint);
        netNo = QStringLiteral("127.0.0.2");
    }
    FRMfuncpub().TerminalBaud = scenario.baud;
    sim.setBatchSize(id, RecordsPerBatch);
    sim.addRecords(id, termsim::RecordGenerator(1, scenario.seed).make(std::size_t(scenario.records)));
    ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('001', ?, ?, '', '主机设备')",
                {scenario.serial ? QStringLiteral("串口通信") : QStringLiteral("TCP通信"), netNo});
    const int before = QueryScalar("SELECT COUNT(*) FROM lssj").toInt();

    double limit = RequestSeconds(scenario, 0);
    for (int left = scenario.records; left > 0; left -= RecordsPerBatch)
        limit += RequestSeconds(scenario, std::min(left, RecordsPerBatch));

    tFRmlscz form(nullptr);
    form.SpeedButton8->click();
    QElapsedTimer timer;
    timer.start();
    form.btn1->click();
    while (form.IsRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int stored = QueryScalar("SELECT COUNT(*) FROM lssj").toInt() - before;
    if (stored != scenario.records) {
        std::printf("%-10s %-14s failed: %d of %d stored (%s)\n", database.name(), scenario.name, stored,
                    scenario.records, qPrintable(prompter.last.simplified()));
        return;
    }
    const double rate = stored / seconds;
    const double limitRate = stored / limit;
    std::printf("%-10s %-14s %6d records in %7.2f s: %6.1f records/s; wire %6.1f records/s; %5.1f%% (goal >= 90%%)\n",
                database.name(), scenario.name, stored, seconds, rate, limitRate, 100 * rate / limitRate);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("scale"), QStringLiteral("Multiplies the record counts (default 1)."));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite-year"), QStringLiteral("SQLite database to copy and download into."),
                                          QStringLiteral("file"));
    const QCommandLineOption postgresOption(QStringLiteral("pg-year"),
                                            QStringLiteral("Database on the benchmark server to copy and download into."),
                                            QStringLiteral("database"));
    parser.addOptions({sqliteOption, postgresOption});
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    const double scale = arguments.isEmpty() ? 1.0 : std::max(0.001, arguments.first().toDouble());
    const auto scaled = [scale](int records) { return std::max(1, int(std::lround(records * scale))); };
    const Scenario scenarios[] = {
        {"serial 9600", 1, true, 9600, scaled(3000)},
        {"serial 115200", 2, true, 115200, scaled(20000)},
        {"tcp", 3, false, 115200, scaled(3000)},
    };
    KeepingPrompter prompter;
    SetPrompter(&prompter);
    FRMfuncpub().OperatorName = QStringLiteral("bench");
    const BenchSources sources{parser.value(sqliteOption), parser.value(postgresOption)};
    for (const auto& database : BenchDatabase::Available(QStringLiteral("download"), sources)) {
        DM_main().acn = OpenDatabase(database->link(), QString::fromLatin1(kMainConnectionName));
        DM_main().link = database->link();
        std::printf("%-10s %s\n", database->name(), qPrintable(CommitSettings(DM_main().acn)));
        for (const Scenario& scenario : scenarios)
            Run(*database, scenario, prompter);
        CloseDatabase(DM_main().acn);
    }
    return 0;
}
