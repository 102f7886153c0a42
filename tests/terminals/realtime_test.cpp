// The real-time collection in the main window: records from simulated terminals appear in
// lv1 and in the counters while the thread runs; the panel's list and texts; the register
// form from the menu. Offscreen, on both back ends.
#include "collection_rig.h"
#include "core/funcpub.h"
#include "app/mainwindow.h"
#include "core/query.h"
#include "programtest.h"
#include "terminal_db_fixture.h"
#include "app/collectionpanel.h"

#include <QAction>
#include <QTreeWidget>

namespace {

// Builds a stored record from terminal 3 for card 000123. Kinds 16 and 18 count uses, so their
// amount and balance pass through FromYuan; every other kind passes them through FromFen.
StoredRecord Shown(int kind, std::int64_t amountFen, std::int64_t balanceFen, std::int64_t subsidyFen)
{
    StoredRecord r;
    r.outcome = StoreOutcome::Stored;
    r.table = RecordTable::Lssj;
    r.terminal = 3;
    r.cardNo = QStringLiteral("000123");
    r.time = QDateTime(QDate(2024, 6, 1), QTime(12, 0, 5));
    r.kind = kind;
    const bool uses = kind == 16 || kind == 18;
    r.amount = uses ? Money::FromYuan(amountFen) : Money::FromFen(amountFen);
    r.balance = uses ? Money::FromYuan(balanceFen) : Money::FromFen(balanceFen);
    r.subsidyBalance = Money::FromFen(subsidyFen);
    return r;
}

class RealtimeCollectionTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The collection is installed before the login, so the window holds a collection that
        // starts paused.
        InstallRealtimeCollection();
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // Clears the hooks so that the next test does not inherit this one's.
        mainWindowHooks() = MainWindowHooks{};
        ProgramTest::TearDown();
    }
    QStringList Line(int row) const
    {
        // The four columns are card number, name, content text and time.
        const QTreeWidgetItem* item = main->lv1->topLevelItem(row);
        return {item->text(0), item->text(1), item->text(2), item->text(3)};
    }
    QStringList Counters() const
    {
        QStringList texts;
        // These panels hold, in order, the consumption count, consumption total, recharge count
        // and recharge total, as the expectations below show.
        for (int panel : {1, 3, 5, 7})
            texts << main->statRealDownInfo->panelText(panel);
        return texts;
    }
};

TEST_P(RealtimeCollectionTest, RecordsFlowIntoTheMainWindow)
{
    ASSERT_NE(main->collection(), nullptr);
    EXPECT_TRUE(main->collection()->GetPaused());
    ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, LssjCount) VALUES (7, 32, 'P7', ?, '000123', 0)",
                {QStringLiteral("王五")});
    CollectionRig rig(db());
    const termsim::TerminalId serial = rig.AddSerialTerminal(3);
    const termsim::TerminalId tcp = rig.AddTcpTerminal(4);
    FRMfuncpub().TerminalPort = rig.Settings().link.terminalPort;
    std::vector<termsim::RecordBytes> onSerial;
    RecordFields f;
    for (int kind : {0, 0, 1, 2}) {
        f.kind = kind;
        f.amount = kind == 1 ? 2000 : 500;
        // The two kind-0 records of 500 differ only in their counter, so they are not treated as
        // one record sent twice.
        ++f.counter;
        onSerial.push_back(f.Bytes());
    }
    rig.sim().addRecords(serial, onSerial);
    RecordFields count;
    count.terminal = 4;
    count.kind = 16;
    count.amount = 1;
    count.balance = 29;
    count.subsidyBalance = 0;
    count.counter = 60;
    rig.sim().addRecords(tcp, {count.Bytes()});

    // The first trigger starts the collection and shows the panel; the second pauses it and hides
    // the panel again.
    main->item(QStringLiteral("btn1"))->trigger();
    EXPECT_TRUE(main->rzszpnlRealDown->isVisible());
    ASSERT_TRUE(WaitFor([&] { return rig.Pending() == 0 && main->lv1->topLevelItemCount() == 4; }, 30000));
    main->item(QStringLiteral("btn1"))->trigger();
    EXPECT_TRUE(main->collection()->GetPaused());
    EXPECT_FALSE(main->rzszpnlRealDown->isVisible());

    // The newest line on top; the withdrawal (kind 2) is stored but not shown.
    EXPECT_EQ(Line(0), QStringList({"000123", QStringLiteral("王五"), QStringLiteral("在4号设备计次消费1 次,消费后剩余次数0 次"),
                                    "2014-11-10 08:30:05"}));
    EXPECT_EQ(Line(1)[2], QStringLiteral("在3号充值20 元,充值后余额12.34 元"));
    EXPECT_EQ(Line(3)[2], QStringLiteral("在3号设备现金消费5 元,消费后现金余额12.34 元"));
    // Kinds 0, 0 and 16 are three consumptions totalling 5 + 5 + 1 = 11. Kind 1 is one recharge of
    // 20. The withdrawal counts in neither.
    EXPECT_EQ(Counters(), QStringList({"3", "11", "1", "20"}));
    // Five rows: the four serial records, including the withdrawal, plus the one TCP record.
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssj").toInt(), 5);
    const QString polled = main->statRealDownInfo->panelText(9);
    // Either terminal may have been polled last.
    EXPECT_TRUE(polled == "003" || polled == "004") << polled.toStdString();
}

TEST_P(RealtimeCollectionTest, ListStartsAgainAfterAHundredLines)
{
    CollectionPanel panel(main);
    // All 101 lines stay listed.
    for (int i = 0; i < 101; ++i)
        panel.ShowRecordLine(Shown(0, 100, 1000, 0), QString());
    EXPECT_EQ(main->lv1->topLevelItemCount(), 101);
    panel.ShowRecordLine(Shown(11, 250, 1000, 300), QString());
    // The 102nd line clears the list and starts it again, holding only itself.
    EXPECT_EQ(main->lv1->topLevelItemCount(), 1);
    // The counters survive the clear: 101 × 1 + 2.5 = 103.5 over 102 consumptions.
    EXPECT_EQ(Counters(), QStringList({"102", "103.5", "0", "0"}));
    // Kinds the panel does not show change nothing but the room.
    panel.ShowRecordLine(Shown(12, 250, 1000, 300), QString());
    EXPECT_EQ(Counters(), QStringList({"102", "103.5", "0", "0"}));
    // A lasting problem is shown once.
    panel.ShowProblem(QStringLiteral("记录保存失败"));
    panel.ShowProblem(QStringLiteral("记录保存失败"));
    // The list holds the kind-11 line and one problem line.
    EXPECT_EQ(main->lv1->topLevelItemCount(), 2);
}

TEST_P(RealtimeCollectionTest, RegisterFormOpensFromTheMenu)
{
    ConnectTerminalItems(main);
    runner.onModal(QStringLiteral("FRmjhsz"), [](QDialog& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("机器设置"));
        // Rejecting closes the modal dialog, so the trigger returns.
        form.reject();
    });
    main->item(QStringLiteral("N3"))->trigger();
    EXPECT_EQ(runner.opened().last(), QStringLiteral("FRmjhsz"));
}

TESSALY_DB_TEST_SUITE(RealtimeCollectionTest);

TEST(RecordContentText, EveryShownKind)
{
    const std::pair<StoredRecord, const char*> cases[] = {
        {Shown(0, 500, 1234, 0), "在3号设备现金消费5 元,消费后现金余额12.34 元"},
        {Shown(11, 150, 5000, 300), "在3号设备补贴消费1.5 元,消费后补贴余额3 元"},
        {Shown(14, 150, 5000, 300), "在3号设备计时进入，消费1.5 元,消费后剩余金额3 元"},
        {Shown(15, 150, 5000, 300), "在3号设备计时退出，消费1.5 元,消费后剩余金额3 元"},
        {Shown(16, 1, 29, 0), "在3号设备计次消费1 次,消费后剩余次数0 次"},
        {Shown(17, 150, 5000, 300), "在3号设备现金记账消费"},
        {Shown(18, 2, 7, 0), "在3号设备计次记账消费"},
        {Shown(1, 2000, 5000, 0), "在3号充值20 元,充值后余额50 元"},
    };
    for (const auto& [record, text] : cases)
        EXPECT_EQ(RecordContentText(record), QString::fromUtf8(text)) << text;
    // A withdrawal (2), a subsidy deduction (12), a unit subsidy (13) and kind 5 give no text.
    for (int kind : {2, 12, 13, 5})
        EXPECT_FALSE(RecordContentText(Shown(kind, 1, 1, 1))) << kind;
}

}  // namespace
