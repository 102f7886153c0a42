// A download process for the download ledger test: "流水操作" on every registered terminal of
// the database of $TESSALY_HOME's Data Link file, 下载数据 then 清除流水, round after round,
// until it is killed.
//
//   tessaly-test-downloader <terminal port> [seed of a SIGKILL between the last commit and ClrData]
//
// Prints one line per round with the dialog's texts. With the second argument, a drawn third
// of the rounds end the process with SIGKILL after the download committed and before the
// erase is sent.
#include "core/database.h"
#include "core/funcpub.h"
#include "core/prompter.h"
#include "terminals/lscz.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <csignal>
#include <cstdio>
#include <random>

namespace {

// Prints every message and answers every question Yes (the erase's confirmation).
class PrintingPrompter : public Prompter {
public:
    void ShowWarning(const QString& text, const QString&) override { Print("warning", text); }
    void ShowInfo(const QString& text, const QString&) override { Print("info", text); }
    void ShowError(const QString& text, const QString&) override { Print("error", text); }
    bool AskYesNo(const QString&, const QString&, DefaultAnswer) override { return true; }

private:
    static void Print(const char* kind, QString text)
    {
        std::printf("%s %s\n", kind, qPrintable(text.replace(QLatin1Char('\n'), QLatin1Char('|'))));
        std::fflush(stdout);
    }
};

void RunToEnd(tFRmlscz& form, QPushButton* button)
{
    button->click();
    while (form.IsRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QString error;
    if (!TryConnectDB(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    PrintingPrompter prompter;
    SetPrompter(&prompter);
    FRMfuncpub().TerminalBaud = 115200;
    FRMfuncpub().TerminalPort = std::atoi(argv[1]);
    FRMfuncpub().OperatorName = QStringLiteral("下载测试");
    const bool dies = argc > 2;
    std::mt19937 random(dies ? unsigned(std::atoi(argv[2])) : 0u);

    tFRmlscz form(nullptr);
    form.SpeedButton8->click();
    for (;;) {
        RunToEnd(form, form.btn1);
        if (dies && random() % 3 == 0) std::raise(SIGKILL);  // committed, not erased
        RunToEnd(form, form.btn6);
    }
}
