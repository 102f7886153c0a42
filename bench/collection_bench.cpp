// End to end: records per second from simulated terminals into the database through the
// real-time collection thread, on a paced serial line and over loopback TCP, on SQLite and
// on PostgreSQL when a benchmark server is named (see bench_database.h).
//
// One measurement is one pass of the thread over the register: every terminal is polled until
// it reports nothing, each batch stored, shown and acknowledged. The limit next to it is the
// time the same pass needs on the wire alone: the frames at the baud rate (10 bits a byte) on
// a serial line, 100 ms after each closed TCP connection, 300 ms between consecutive polls of
// a terminal that had records, and the last poll that finds nothing.
//
//   tessaly-bench-collect [batches per terminal, default 8] [--sqlite-year FILE] [--pg-year DATABASE]
//
// The database is new, or a copy of a filled one (see bench_database.h); its terminal register
// is replaced by the simulated terminals.
#include "bench_database.h"
#include "core/query.h"
#include "terminal/records.h"
#include "terminal/terminal_sim.h"
#include "terminals/downrecodethr.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int RecordsPerBatch = 12;
constexpr int RecordSize = 25;
constexpr int FrameOverhead = 9;  // preamble, terminal, length, code, CRC
constexpr double TcpPauseAfterClose = 0.100;
constexpr double PollPause = TDownRecodeThr::PollPauseMs / 1000.0;

struct Scenario
{
    const char* name;
    int serialTerminals;
    int tcpTerminals;
    int baud;  // of the serial line
};

// Seconds one command takes on the wire: its request and reply on the serial line; on TCP the
// pause after closing the command's connection.
double CommandSeconds(bool serial, int baud, int requestBytes, int replyBytes)
{
    return serial ? (requestBytes + replyBytes) * 10.0 / baud : TcpPauseAfterClose;
}

// Seconds one batch takes on the wire: fetched and acknowledged.
double BatchWireSeconds(bool serial, int baud)
{
    const double fetch = CommandSeconds(serial, baud, FrameOverhead, FrameOverhead + 1 + RecordsPerBatch * RecordSize);
    const double acknowledge = CommandSeconds(serial, baud, FrameOverhead + 4, FrameOverhead);
    return fetch + acknowledge;
}

// Seconds one terminal's share of a pass takes on the wire: `batches` full batches, each
// fetched and acknowledged, 300 ms between polls, and the final poll that finds nothing.
double TerminalPassLimit(bool serial, int baud, int batches)
{
    const double nothing = CommandSeconds(serial, baud, FrameOverhead, FrameOverhead);
    return batches * (BatchWireSeconds(serial, baud) + PollPause) + nothing;
}

// Times the passes of the collection thread: a pass starts when the first terminal of the
// register is shown as polled and ends when it is shown again.
class PassTimer : public CollectionMonitor
{
public:
    PassTimer(CollectionSettings settings, int firstTerminal)
        : FSettings(std::move(settings))
        , FFirst(firstTerminal)
    {
    }
    CollectionSettings Settings() override { return FSettings; }
    void ShowCurrentTerminal(int terminal) override
    {
        if (terminal != FFirst)
            return;
        if (!FTimer.isValid())
            FTimer.start();
        else if (!FSeconds)
            FSeconds = FTimer.nsecsElapsed() / 1e9;
    }
    void ShowRecordLine(const StoredRecord&, const QString&) override { ++shown; }
    void ShowCollectionProblem(const QString& text) override
    {
        std::printf("  problem: %s\n", qPrintable(text));
    }
    std::optional<double> PassSeconds() const { return FSeconds; }

    int shown = 0;

private:
    CollectionSettings FSettings;
    int FFirst;
    QElapsedTimer FTimer;
    std::optional<double> FSeconds;
};

void Run(const BenchDatabase& database, const Scenario& scenario, int batches)
{
    WithDatabase(database.link(), [](const QSqlDatabase& db) { ExecCommand(db, "DELETE FROM jhsz"); });
    QTemporaryDir comDir;
    qputenv("TESSALY_COM_DIR", comDir.path().toLocal8Bit());
    termsim::TerminalSimulator sim;
    const termsim::LinkId line =
        sim.addSerialLine({.comPort = 1, .comDir = comDir.path().toStdString(), .pace = true});
    std::vector<termsim::TerminalId> terminals;
    std::uint16_t tcpPort = 0;
    double limit = 0;
    double batchWire = 0;  // the wire seconds of all batches
    int number = 1;
    const auto add = [&](bool serial) {
        termsim::TerminalId id;
        QString netNo = QStringLiteral("COM1");
        if (serial) {
            id = sim.addTerminal(line, static_cast<std::uint8_t>(number));
        } else {
            const std::string address = "127.0.0." + std::to_string(1 + number);
            const termsim::LinkId endpoint = sim.addTcpEndpoint({.address = address, .port = tcpPort});
            tcpPort = sim.port(endpoint);
            id = sim.addTerminal(endpoint, static_cast<std::uint8_t>(number));
            netNo = QString::fromStdString(address);
        }
        sim.setBatchSize(id, RecordsPerBatch);
        sim.addRecords(id, termsim::RecordGenerator(static_cast<std::uint8_t>(number), 7 + number)
                               .make(static_cast<std::size_t>(batches) * RecordsPerBatch));
        WithDatabase(database.link(), [&](const QSqlDatabase& db) {
            ExecCommand(db, "INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES (?, ?, ?, '', '主机设备')",
                        {QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')),
                         serial ? QStringLiteral("串口通信") : QStringLiteral("TCP通信"), netNo});
        });
        limit += TerminalPassLimit(serial, scenario.baud, batches);
        batchWire += batches * BatchWireSeconds(serial, scenario.baud);
        terminals.push_back(id);
        ++number;
    };
    for (int i = 0; i < scenario.serialTerminals; ++i)
        add(true);
    for (int i = 0; i < scenario.tcpTerminals; ++i)
        add(false);

    CollectionSettings settings;
    settings.link.terminalBaud = scenario.baud;
    settings.link.terminalPort = tcpPort;
    settings.store.operatorName = QStringLiteral("bench");
    PassTimer timer(settings, 1);
    {
        TDownRecodeThr thread(database.link(), &timer);
        // The thread's calls to the user interface are served at once, as in the program.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (timer.PassSeconds())
                loop.quit();
        });
        check.start(10);
        QTimer::singleShot(20 * 60 * 1000, &loop, &QEventLoop::quit);
        thread.SetPaused(0);
        loop.exec();
        thread.SetPaused(1);
    }
    std::size_t acknowledged = 0;
    for (termsim::TerminalId id : terminals)
        acknowledged += sim.state(id).acknowledged;
    const std::size_t expected = terminals.size() * static_cast<std::size_t>(batches) * RecordsPerBatch;
    if (!timer.PassSeconds() || acknowledged != expected) {
        std::printf("%-10s %-22s failed: %zu of %zu records acknowledged\n", database.name(), scenario.name,
                    acknowledged, expected);
        return;
    }
    const double seconds = *timer.PassSeconds();
    const double rate = acknowledged / seconds;
    const double limitRate = acknowledged / limit;
    // What the program adds to the wire and the pauses, per batch: storing, the day file,
    // showing, and the library's own waits.
    const double allBatches = static_cast<double>(terminals.size()) * batches;
    std::printf("%-10s %-22s %5zu records in %6.2f s: %6.1f records/s; limit %6.1f records/s (%.2f s); "
                "%5.1f%% (goal >= 90%%); overhead %6.2f ms a batch, wire %6.2f ms a batch\n",
                database.name(), scenario.name, acknowledged, seconds, rate, limitRate, limit, 100 * rate / limitRate,
                1000 * (seconds - limit) / allBatches, 1000 * batchWire / allBatches);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("batches"), QStringLiteral("Batches per terminal (default 8)."));
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite-year"), QStringLiteral("SQLite database to copy and collect into."),
                                          QStringLiteral("file"));
    const QCommandLineOption postgresOption(QStringLiteral("pg-year"),
                                            QStringLiteral("Database on the benchmark server to copy and collect into."),
                                            QStringLiteral("database"));
    parser.addOptions({sqliteOption, postgresOption});
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    const int batches = arguments.isEmpty() ? 8 : std::max(1, arguments.first().toInt());
    const BenchSources sources{parser.value(sqliteOption), parser.value(postgresOption)};
    const Scenario scenarios[] = {
        {"serial 115200", 1, 0, 115200},
        {"serial 9600", 1, 0, 9600},
        {"tcp", 0, 1, 115200},
        {"2 serial + 2 tcp", 2, 2, 115200},
    };
    std::printf("%d batches of %d records per terminal; one pass of the collection thread\n", batches,
                RecordsPerBatch);
    for (const auto& database : BenchDatabase::Available(QStringLiteral("collect"), sources)) {
        WithDatabase(database->link(), [&](const QSqlDatabase& db) {
            std::printf("%-10s %s\n", database->name(), qPrintable(CommitSettings(db)));
        });
        for (const Scenario& scenario : scenarios)
            Run(*database, scenario, batches);
    }
    return 0;
}
