// A collector process for the ledger test: real-time collection from the terminals of the
// register in the database of $TESSALY_HOME's Data Link file, until it is killed.
//
//   tessaly-test-collector <terminal port> [die after this many shown records]
//
// Prints one line per problem and per shown record. With the second argument it kills
// itself with SIGKILL right after that record was shown: after its batch was committed and
// before the batch was acknowledged.
#include "core/datalink.h"
#include "terminals/downrecodethr.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class PrintingMonitor : public CollectionMonitor
{
public:
    PrintingMonitor(int terminalPort, int dieAfter) : dieAfter_(dieAfter)
    {
        settings_.link.terminalBaud = 115200;
        settings_.link.terminalPort = terminalPort;
        settings_.store.operatorName = QStringLiteral("采集测试");
    }
    CollectionSettings Settings() override { return settings_; }
    void ShowCurrentTerminal(int) override {}
    void ShowRecordLine(const StoredRecord& record, const QString&) override
    {
        std::printf("shown %s %d\n", qPrintable(record.cardNo), record.counter);
        std::fflush(stdout);
        if (++shown_ == dieAfter_)
            std::raise(SIGKILL);
    }
    void ShowCollectionProblem(const QString& text) override
    {
        std::printf("problem %s\n", qPrintable(text));
        std::fflush(stdout);
    }

private:
    CollectionSettings settings_;
    int dieAfter_;
    int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QString error;
    const std::optional<DataLink> link = ReadDataLinkFile(DataLinkFilePath(), &error);
    if (!link) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    PrintingMonitor monitor(std::atoi(argv[1]), argc > 2 ? std::atoi(argv[2]) : -1);
    TDownRecodeThr thread(*link, &monitor);
    thread.SetPaused(0);
    return app.exec();
}
