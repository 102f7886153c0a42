// The program's session for the exit test, run as a process of its own by exit_test.cpp:
// the start-up and the log-in as the program does them, on the database of $TESSALY_HOME;
// a card issued and topped up on the simulated reader, records collected from a simulated
// terminal, the consumption list and a summary open; then 退出系统 and the end of the run as
// the program's main does it. Prints nothing on success; a failed check ends it non-zero.
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <memory>

#include "accounts/addryxx.h"
#include "accounts/grzjk.h"
#include "accounts/ryxx.h"
#include "app/accountitems.h"
#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/install.h"
#include "ui/formhelpers.h"
#include "core/query.h"
#include "formtest.h"
#include "reader/pty_port.h"
#include "reader/reader.h"
#include "reports/printxfhz.h"
#include "reports/selectxfhz.h"
#include "reports/xfls.h"
#include "terminal/records.h"
#include "terminal/terminal_sim.h"

namespace {

// The session's collection and card counts, which the exit test checks in the file.
constexpr int kCollected = 12;
constexpr int kReaderPort = 1;

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

class ExitSession : public FormTest {};

TEST_F(ExitSession, IssueDepositCollectListSummaryThenExit)
{
    const QString home = qEnvironmentVariable("TESSALY_HOME");
    ASSERT_FALSE(home.isEmpty()) << "run by the exit test, with TESSALY_HOME set";
    readersim::Reader reader;
    readersim::PtyPort port(reader, qEnvironmentVariable("TESSALY_COM_DIR").toStdString(), kReaderPort);
    reader.placeCard(readersim::Card(readersim::CardType::Classic1K, {0x55, 0x66, 0x77, 0x01}));
    termsim::TerminalSimulator terminals;
    const termsim::LinkId endpoint = terminals.addTcpEndpoint({.address = "127.0.0.9", .port = 0});
    const termsim::TerminalId terminal = terminals.addTerminal(endpoint, 9);

    // The start-up and the log-in, as the program's main runs them.
    InstallRealtimeCollection();
    InstallAccountForms();
    InstallFormHooks();
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        auto* names = Find<QComboBox>(&dialog, QStringLiteral("cbb1"));
        names->setCurrentIndex(names->findText(QString::fromUtf8(kAdministratorName)));
        Find<QLineEdit>(&dialog, QStringLiteral("edt1"))->setText(qEnvironmentVariable("TESSALY_SESSION_PASSWORD"));
        Find<QPushButton>(&dialog, QStringLiteral("btn1"))->click();
    });
    prompts.answer({}, true);  // the clock question
    ASSERT_FALSE(StartTessaly().has_value());
    auto* main = qobject_cast<Tfrmmain*>(frmmain.data());
    ASSERT_NE(main, nullptr);
    FRMfuncpub().ReaderPort = kReaderPort;
    FRMfuncpub().TerminalPort = terminals.port(endpoint);

    // A card issued with 100 yuan from the account list, then 50 yuan paid in.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("btnt1"))));
    ASSERT_TRUE(frmryxx);
    frmryxx->btnadd->click();
    ASSERT_TRUE(FRMaddryxx);
    FRMaddryxx->edtryxm->setText(QStringLiteral("张三"));
    FRMaddryxx->cbbmmc->setCurrentText(QStringLiteral("食堂"));
    FRMaddryxx->edtrfye->setText(QStringLiteral("100"));
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：100 元"));
    FRMaddryxx->btnSub->click();
    FRMaddryxx->close();
    frmryxx->close();
    OpenPersonalDeposit(main);
    ASSERT_TRUE(FRMgrzjk);
    FRMgrzjk->btnReadCard->click();
    FRMgrzjk->cbxffs->setCurrentText(QStringLiteral("现金交费"));
    FRMgrzjk->cbxffsSelect();
    FRMgrzjk->edtje->setText(QStringLiteral("50"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：150元"));
    FRMgrzjk->btnSub->click();
    FRMgrzjk->close();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt = 32")), QStringLiteral("1"));

    // Sales to that card collected in the main window's panel.
    termsim::CardSales sales({{1, 15000, 1}}, termsim::Today());
    for (int sale = 0; sale < kCollected; ++sale) terminals.addRecords(terminal, {sales.next(9).value()});
    ExecCommand(QStringLiteral("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('009', ?, '127.0.0.9', '', ?)"),
                {QStringLiteral("TCP通信"), QStringLiteral("主机设备")});
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("btn1"))));
    EXPECT_TRUE(WaitUntil([&] {
        const termsim::TerminalState state = terminals.state(terminal);
        return state.acknowledged == state.records.size();
    }));
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("btn1"))));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE xfjh = 9")), QString::number(kCollected));

    // The consumption list and a summary left open at the end.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N9"))));
    ASSERT_TRUE(FRmxfls);
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N46"))));
    ASSERT_TRUE(FRmselectxfhz);
    FRmselectxfhz->dtp1->setDate(QDate(2020, 1, 1));
    FRmselectxfhz->dtp2->setDate(QDate(2030, 12, 31));
    FRmselectxfhz->btnsearch->click();
    ASSERT_TRUE(frmprintxfhz);

    // What the database holds now, for the exit test to find in the file alone.
    for (const char* table : {"ryxx", "lssj", "lssjtemp"})
        std::printf("%s %s\n", table,
                    qPrintable(QueryScalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))));
    std::fflush(stdout);

    // 退出系统, as the program ends after its message loop.
    prompts.answer(QStringLiteral("是否退出Halvary？"), true);
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N30"))));
    EndTessaly();
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << QSqlDatabase::connectionNames().join(u' ').toStdString();
}

}  // namespace
