// The discount, menu and fee-rate pushes of the device-settings form against simulated
// terminals (001 serial, 002 and 003 TCP), on both back ends: the bytes each terminal heard and
// keeps, the summary, the log rows, and the refusals that send nothing.
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "core/query.h"
#include "macset_fixture.h"
#include "terminals/downrecodethr.h"

namespace {

// Turns the UTF-8 literals used for the expected prompts, log texts and menu names into QStrings.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Command codes that the simulator files requests under; Sent and Units filter a terminal's
// traffic by them.
constexpr std::uint8_t kSetSale = 0x5D;
constexpr std::uint8_t kSetMenuMode = 0x61;
constexpr std::uint8_t kSetTimeBasedBilling = 0x79;

class MenuFeePush : public MacsetTest {
protected:
    // The tests press btn9 for discounts, btn13 for the menu and btnDownTimeFee for fee rates.
    QPushButton* Button(const char* name) { return Find<QPushButton>(form, Q(name)); }
    // Each row reads "nr/lb", in nr order. Trimming keeps blanks stored around the values out of
    // the comparisons.
    QStringList LogRows()
    {
        QSqlQuery query = NewQuery(db());
        RunSQL(query, QStringLiteral("SELECT nr, lb FROM log ORDER BY nr"), true);
        QStringList rows;
        while (query.next()) rows << query.value(0).toString().trimmed() + '/' + query.value(1).toString().trimmed();
        return rows;
    }
    // Makes a terminal answer every request of `code` with a damaged reply: it never
    // acknowledges (the library's retries included), and fails at once instead of after the
    // library's time-outs.
    void NeverAcknowledge(termsim::TerminalId terminal, std::uint8_t code)
    {
        rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::BadCrc, .count = 1000, .command = code});
    }
    // The distinct payloads a terminal heard with `code`, in order (retries of one unit count once).
    std::vector<termsim::Bytes> Units(termsim::TerminalId terminal, std::uint8_t code) const
    {
        std::vector<termsim::Bytes> units;
        // Only neighbouring equal payloads merge, because a retry repeats the unit it retries. The
        // same payload sent again after a different one still counts twice.
        for (const termsim::Bytes& payload : Sent(terminal, code))
            if (units.empty() || units.back() != payload) units.push_back(payload);
        return units;
    }
    // 45 menu items: the 20 shipped ones and 25 more; item 12 is 米饭 at 1.50.
    void FortyFiveItems()
    {
        // Items 21 to 45 are named 菜21 to 菜45 and cost 100 + number fen, so item 45 costs 145 fen.
        for (int number = 21; number <= 45; ++number)
            ExecCommand(db(), QStringLiteral("INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (?, ?, ?)"),
                        {number, Q("菜") + QString::number(number), Money::FromFen(100 + number)});
        // The menu test checks the bytes of item 12, so its price is set to 150 fen.
        ExecCommand(db(), QStringLiteral("UPDATE menu SET menuNAME = ?, menuprice = ? WHERE menuNO = 12"),
                    {Q("米饭"), Money::FromFen(150)});
    }
};

// ---- discounts ------------------------------------------------------------------------------

TEST_P(MenuFeePush, DiscountPushSendsEveryLevelToSerialAndTcpTerminalsAndLogsEach)
{
    // Level A gets 950, so the first frame differs from the 1000 that the other levels keep.
    ExecCommand(db(), QStringLiteral("UPDATE DiscountInfo SET Discount = 950 WHERE UserGB = 'A'"));
    Open();
    // 001 is on the serial link and 002 is reached over TCP, so one push crosses both transports.
    SetTargets(QStringLiteral("001,002"));
    prompts.expect(PromptKind::Information, Q("001号机下传折扣比率成功！\n002号机下传折扣比率成功！\n"), Q("提示"));
    Press(Button("btn9"));
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const std::vector<termsim::Bytes> sent = Sent(terminal, kSetSale);
        // Ten frames, one per level from A to J, with no retry needed.
        ASSERT_EQ(sent.size(), 10u);
        // The first frame is level 'A' (0x41) followed by 950 as two big-endian bytes, 03 B6. The
        // last frame is 'J' (0x4A) with 1000, 03 E8.
        EXPECT_EQ(sent.front(), Hex("41 03 B6"));
        EXPECT_EQ(sent.back(), Hex("4A 03 E8"));
        // Each terminal keeps all ten levels, so every frame was taken.
        const auto discounts = rig->sim().state(terminal).discounts;
        ASSERT_EQ(discounts.size(), 10u);
        EXPECT_EQ(discounts.at('A'), 950);
        EXPECT_EQ(discounts.at('J'), 1000);
    }
    // Each terminal gets one log row for the whole push, not one row per level.
    EXPECT_EQ(LogRows(), (QStringList{Q("001号设备设置折扣率成功/用户"), Q("002号设备设置折扣率成功/用户")}));
    // The discount grid is enabled again once the press ends.
    EXPECT_TRUE(Find<QTableView>(form, QStringLiteral("rzdbgrd1"))->isEnabled());
}

TEST_P(MenuFeePush, DiscountPushStopsAtTheFirstLevelATerminalDoesNotTakeAndLogsOnlyTheOthers)
{
    Open();
    NeverAcknowledge(t002, kSetSale);
    SetTargets(QStringLiteral("001,002"));
    prompts.expect(PromptKind::Information, Q("001号机下传折扣比率成功！\n002号机下传折扣比率失败！\n"), Q("提示"));
    Press(Button("btn9"));
    EXPECT_EQ(Units(t001, kSetSale).size(), 10u);
    // 002 heard only level A with the default 1000, however many times it was retried. The push
    // left 002 there and never sent level B.
    EXPECT_EQ(Units(t002, kSetSale), (std::vector<termsim::Bytes>{Hex("41 03 E8")}));
    EXPECT_EQ(rig->sim().state(t002).discounts.count('B'), 0u);
    // The failing terminal gets no log row; its failure shows only in the summary.
    EXPECT_EQ(LogRows(), (QStringList{Q("001号设备设置折扣率成功/用户")}));
}

// Once a frame went out the press ends with its summary: a log row the database refuses
// leaves every terminal's line and adds the database's message.
TEST_P(MenuFeePush, RefusedLogRowsKeepTheLinesAndAddTheDatabasesMessage)
{
    // Every insert into log now fails, so each success row that a push tries to write is refused.
    CreateRefusingTrigger(QStringLiteral("refuse_log"), QStringLiteral("INSERT"), QStringLiteral("log"));
    Open();
    SetTargets(QStringLiteral("001,003"));
    // The text is not matched here. The summary is read back below, because it ends with the
    // database's message.
    prompts.expect(PromptKind::Information, {}, Q("提示"));
    Press(Button("btn9"));
    ASSERT_FALSE(prompts.shown().isEmpty());
    const QString summary = prompts.shown().last().text;
    // Both terminals keep their lines ahead of the message, in target order.
    EXPECT_TRUE(summary.startsWith(Q("001号机下传折扣比率成功！\n003号机下传折扣比率成功！\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("refused"))) << summary.toStdString();
    // The refused log row does not undo what 003 took.
    EXPECT_EQ(rig->sim().state(t003).discounts.size(), 10u);

    prompts.expect(PromptKind::Information, {}, Q("提示"));
    // The fee push hits the same trigger and keeps its "下载完成" head.
    Press(Button("btnDownTimeFee"));
    const QString fee = prompts.shown().last().text;
    EXPECT_TRUE(fee.startsWith(Q("下载完成\n"))) << fee.toStdString();
    EXPECT_TRUE(fee.contains(QStringLiteral("refused"))) << fee.toStdString();
}

TEST_P(MenuFeePush, DiscountEditOfTheFormGoesIntoTheNextPush)
{
    Open();
    auto* grid = Find<QTableView>(form, QStringLiteral("rzdbgrd1"));
    // Row 1 of the grid is level B. The text typed into edt5 and confirmed with Return becomes
    // that level's discount.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    auto* edt5 = Find<QLineEdit>(form, QStringLiteral("edt5"));
    edt5->setText(QStringLiteral("880"));
    QTest::keyClick(edt5, Qt::Key_Return);
    SetTargets(QStringLiteral("003"));
    prompts.expect(PromptKind::Information, Q("003号机下传折扣比率成功！\n"), Q("提示"));
    Press(Button("btn9"));
    // The push sends the edited value, not the value the form loaded.
    EXPECT_EQ(rig->sim().state(t003).discounts.at('B'), 880);
}

// ---- the menu -------------------------------------------------------------------------------

TEST_P(MenuFeePush, MenuOf45ItemsGoesOutInFramesOf20_20_5AndIsHeldWhole)
{
    FortyFiveItems();
    Open();
    SetTargets(QStringLiteral("001,002"));
    prompts.expect(PromptKind::Information, Q("001号机下传菜单成功！\n002号机下传菜单成功！\n"), Q("提示"));
    Press(Button("btn13"));
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const std::vector<termsim::Bytes> frames = Sent(terminal, kSetMenuMode);
        // 45 items, with at most 20 per frame, make three frames of 20, 20 and 5.
        ASSERT_EQ(frames.size(), 3u);
        // A frame is a count byte followed by 26 bytes per item: 1 + 20 × 26 = 521 bytes.
        EXPECT_EQ(frames[0].size(), 1u + 20 * 26);
        EXPECT_EQ(frames[0][0], 20);
        EXPECT_EQ(frames[1][0], 20);
        EXPECT_EQ(frames[2][0], 5);
        EXPECT_EQ(frames[2].size(), 1u + 5 * 26);
        // Item 12 is the twelfth unit of the first frame, from byte 1 + 11 × 26 = 287 up to byte
        // 313.
        const termsim::Bytes rice(frames[0].begin() + 1 + 11 * 26, frames[0].begin() + 1 + 12 * 26);
        // The unit holds the item number in two bytes (00 0C is 12), a 20-byte name field padded
        // with zeros, and the price in fen in four bytes (0x96 is 150).
        EXPECT_EQ(rice, Hex("00 0C C3D7B7B9 00000000000000000000000000000000 00000096"));
        const auto menu = rig->sim().state(terminal).menu;
        ASSERT_EQ(menu.size(), 45u);
        EXPECT_EQ(menu.at(12), rice);
        EXPECT_EQ(menu.count(45), 1u);
    }
    // Unlike the discount and fee pushes, the menu push writes no log rows.
    EXPECT_TRUE(LogRows().isEmpty());
}

TEST_P(MenuFeePush, MenuPushSkipsTheRestOfATerminalThatDoesNotTakeAFrame)
{
    FortyFiveItems();
    Open();
    NeverAcknowledge(t002, kSetMenuMode);
    SetTargets(QStringLiteral("002,003"));
    prompts.expect(PromptKind::Information, Q("002号机下传菜单失败！\n003号机下传菜单成功！\n"), Q("提示"));
    Press(Button("btn13"));
    // 002 got a single unit: its first frame failed, so its other two frames were never sent,
    // while 003 still took all 45 items.
    EXPECT_EQ(Units(t002, kSetMenuMode).size(), 1u);
    EXPECT_EQ(rig->sim().state(t003).menu.size(), 45u);
    EXPECT_TRUE(Find<QTableView>(form, QStringLiteral("rzdbgrd2"))->isEnabled());
}

// With collection on, a push and the collection take turns on the link: every record is
// stored once, the menu arrives whole and no frame is garbled.
TEST_P(MenuFeePush, MenuPushBesideTheCollectionLeavesBothWhole)
{
    FortyFiveItems();
    // 30 records are waiting on 001 before the form opens.
    rig->AddRecords(t001, 30, 7);
    Open();
    RecordingMonitor monitor(rig->Settings());
    TDownRecodeThr collection(DM_main().link, &monitor);
    // SetPaused(0) lets the collection run; SetPaused(1) at the end stops it again.
    collection.SetPaused(0);
    // The push must start only after the collection has begun polling 001, so both share a busy
    // link.
    ASSERT_TRUE(WaitFor([&] { return !rig->sim().requests(t001).empty(); }, 10000));
    SetTargets(QStringLiteral("001"));
    prompts.expect(PromptKind::Information, Q("001号机下传菜单成功！\n"), Q("提示"));
    Press(Button("btn13"));
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0 && Rows(QStringLiteral("SELECT COUNT(*) FROM lssj")) == 30; },
                        30000));
    collection.SetPaused(1);
    // The number of distinct keys equals the row count, so no record was stored twice.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(DISTINCT RecordKey) FROM lssj")), 30);
    EXPECT_EQ(rig->sim().state(t001).menu.size(), 45u);
    // Exactly three frames means none had to be resent.
    EXPECT_EQ(Sent(t001, kSetMenuMode).size(), 3u);
    // The simulator received no malformed request, so the two kinds of traffic never mixed on the
    // link.
    EXPECT_TRUE(rig->sim().badRequests().empty());
}

// ---- fee rates ------------------------------------------------------------------------------

TEST_P(MenuFeePush, FeePushSendsTenRatesAndReportsOnlyFailures)
{
    // MaxFee of 65535 fen is the largest amount two bytes can hold.
    ExecCommand(db(), QStringLiteral("UPDATE CardType SET IsDown = -1, FreeTime = 30, FreeTimeIsFee = 0, MaxFee = ? "
                                     "WHERE TypeName = 'A'"),
                {Money::FromFen(65535)});
    // The rate is 200 fen for the first hour, then 100 fen for each further 30 minutes.
    ExecCommand(db(), QStringLiteral("UPDATE TimeFee SET FirstHour = 1, FirstMinute = 0, FirstFee = ?, OtherHour = 0, "
                                     "OtherMinute = 30, OtherFee = ? WHERE TypeName = 'A'"),
                {Money::FromFen(200), Money::FromFen(100)});
    Open();
    SetTargets(QStringLiteral("001,002"));
    prompts.expect(PromptKind::Information, Q("下载完成"), Q("提示"));
    Press(Button("btnDownTimeFee"));
    // The level-A frame carries the values set above as big-endian bytes: MaxFee 65535 as FFFF,
    // FreeTime 30 and OtherMinute 30 as 1E, FirstFee 200 as 00C8, and OtherFee 100 as 0064.
    const termsim::Bytes a = Hex("41 01 1E 00 FFFF 01 00 00C8 00 1E 0064");
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const std::vector<termsim::Bytes> sent = Sent(terminal, kSetTimeBasedBilling);
        ASSERT_EQ(sent.size(), 10u);
        EXPECT_EQ(sent.front(), a);
        // Level J still goes out, with every rate zero.
        EXPECT_EQ(sent.back(), Hex("4A 00 00 00 0000 00 00 0000 00 00 0000"));
        EXPECT_EQ(rig->sim().state(terminal).feeRates.size(), 10u);
        EXPECT_EQ(rig->sim().state(terminal).feeRates.at('A'), a);
    }
    EXPECT_EQ(LogRows(), (QStringList{Q("001号设备设置收费费率成功/用户"), Q("002号设备设置收费费率成功/用户")}));
    // The push never changes the flag.
    EXPECT_EQ(Rows(QStringLiteral("SELECT IsDown FROM CardType WHERE TypeName = 'A'")), -1);

    // Only what Sent reports is cleared. The log table keeps the first press's rows, which the
    // counts below include.
    rig->sim().clearLogs();
    NeverAcknowledge(t002, kSetTimeBasedBilling);
    SetTargets(QStringLiteral("001,002"));
    // When a terminal fails, the summary adds a line for that failing terminal only.
    prompts.expect(PromptKind::Information, Q("下载完成\n002号设备下载失败"), Q("提示"));
    Press(Button("btnDownTimeFee"));
    EXPECT_EQ(Units(t001, kSetTimeBasedBilling).size(), 10u);
    EXPECT_EQ(Units(t002, kSetTimeBasedBilling), (std::vector<termsim::Bytes>{a}));
    // 001 has rows from both presses, while 002 has a row only from the first press.
    EXPECT_EQ(LogRows().count(Q("001号设备设置收费费率成功/用户")), 2);
    EXPECT_EQ(LogRows().count(Q("002号设备设置收费费率成功/用户")), 1);
    EXPECT_TRUE(Find<QTableView>(form, QStringLiteral("rzdbgrdTimeFee"))->isEnabled());
}

TEST_P(MenuFeePush, FeePushReadsTargetsBetweenCommas)
{
    Open();
    // Blanks after a comma and targets without leading zeros are both accepted, so "1, 3" reaches
    // 001 and 003.
    SetTargets(QStringLiteral("1, 3"));
    prompts.expect(PromptKind::Information, Q("下载完成"), Q("提示"));
    Press(Button("btnDownTimeFee"));
    EXPECT_EQ(Sent(t001, kSetTimeBasedBilling).size(), 10u);
    EXPECT_EQ(Sent(t003, kSetTimeBasedBilling).size(), 10u);
    // 002, which lies between the two targets, hears nothing.
    EXPECT_TRUE(Sent(t002, kSetTimeBasedBilling).empty());
}

// ---- refusals: nothing is sent, nothing written -----------------------------------------

TEST_P(MenuFeePush, ValuesATerminalCannotHoldOrBadTargetsSendNothing)
{
    struct Case {
        const char* name;
        const char* setup;  // SQL run before the form opens
        const char* targets;
        const char* button;
        const char* warning;  // nullptr: the press ends without a word
        int row = -1;         // the refused row, made current in the button's grid
    };
    // Row numbers start at zero: level C is row 2, and menu 20 stays row 19 after it is renumbered
    // to 70000, which exceeds its two bytes. A FirstFee of 700 exceeds 655.35 yuan, the most that
    // two bytes of fen can hold. Prices of 1.234 and 1.005 contain a fraction of a fen. A target
    // above 255 stops the push before 001 is sent anything. An empty discount table ends the press
    // silently, yet it still sends nothing.
    const Case cases[] = {
        {"discount above 1000", "UPDATE DiscountInfo SET Discount = 1001 WHERE UserGB = 'C'", "001", "btn9",
         "级别C：数据超出设备允许范围！", 2},
        {"negative discount", "UPDATE DiscountInfo SET Discount = -1 WHERE UserGB = 'J'", "001", "btn9",
         "级别J：数据超出设备允许范围！", 9},
        {"menu number 70000", "UPDATE menu SET menuNO = 70000 WHERE menuNO = 20", "001", "btn13",
         "菜单编号70000：数据超出设备允许范围！", 19},
        {"menu price of a tenth of a fen", "UPDATE menu SET menuprice = 1.234 WHERE menuNO = 3", "002", "btn13",
         "菜单编号3：数据超出设备允许范围！", 2},
        {"menu price above 99999.99", "UPDATE menu SET menuprice = 100000 WHERE menuNO = 4", "002", "btn13",
         "菜单编号4：数据超出设备允许范围！", 3},
        {"FirstFee 700", "UPDATE TimeFee SET FirstFee = 700 WHERE TypeName = 'A'", "001", "btnDownTimeFee",
         "级别A：收费金额必须在0到655.35元之间！", 0},
        {"MaxFee with three decimals", "UPDATE CardType SET MaxFee = 1.005 WHERE TypeName = 'D'", "001",
         "btnDownTimeFee", "级别D：金额格式错误", 3},
        {"FreeTime 300", "UPDATE CardType SET FreeTime = 300 WHERE TypeName = 'B'", "001", "btnDownTimeFee",
         "级别B：数据超出设备允许范围！", 1},
        {"minutes 60", "UPDATE TimeFee SET OtherMinute = 60 WHERE TypeName = 'E'", "001", "btnDownTimeFee",
         "级别E：数据超出设备允许范围！", 4},
        {"discount targets 001,300,002", "", "001,300,002", "btn9", "最大设备号为255！"},
        {"menu targets 001,300,002", "", "001,300,002", "btn13", "最大设备号为255！"},
        {"fee targets 001,300,002", "", "001,300,002", "btnDownTimeFee", "最大设备号为255"},
        {"fee target not a number", "", "001,abc", "btnDownTimeFee", "最大设备号为255"},
        {"no targets", "", "", "btn13", "目标地址不能为空！"},
        {"empty menu", "DELETE FROM menu", "001", "btn13",
         "该设备号无对应菜单信息可供下发，请在窗口机登记中添加该设备信息！"},
        {"empty discount table", "DELETE FROM DiscountInfo", "001", "btn9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.setup) ExecCommand(db(), Q(c.setup));
        // The menu and discount rows are counted before the press; an equal count afterwards shows
        // that the refusal wrote nothing.
        const int tables = Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM menu) + (SELECT COUNT(*) FROM DiscountInfo)"));
        Open();
        SetTargets(Q(c.targets));
        if (c.warning) prompts.expect(PromptKind::Warning, Q(c.warning), Q("提示"));
        Press(Button(c.button));
        // The form must select the refused row in the grid that belongs to the pressed button.
        if (c.row >= 0) {
            const QString grid = c.button == QStringLiteral("btn9")    ? QStringLiteral("rzdbgrd1")
                                 : c.button == QStringLiteral("btn13") ? QStringLiteral("rzdbgrd2")
                                                                       : QStringLiteral("rzdbgrdTimeFee");
            EXPECT_EQ(Find<QTableView>(form, grid)->currentIndex().row(), c.row);
        }
        // No request reached any terminal.
        EXPECT_EQ(RequestCount(), 0u);
        EXPECT_TRUE(LogRows().isEmpty());
        EXPECT_EQ(Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM menu) + (SELECT COUNT(*) FROM DiscountInfo)")), tables);
        // Deleting the form means the next Open builds a fresh one that reads that case's setup.
        delete form;
        form = nullptr;
        // Back to the shipped rows for the next case.
        if (*c.setup) {
            ExecCommand(db(), QStringLiteral("DELETE FROM menu"));
            for (int number = 1; number <= 20; ++number)
                ExecCommand(db(), QStringLiteral("INSERT INTO menu (menuNO, menuNAME, menuprice) VALUES (?, '', 0)"), {number});
            ExecCommand(db(), QStringLiteral("DELETE FROM DiscountInfo"));
            for (char level = 'A'; level <= 'J'; ++level)
                ExecCommand(db(), QStringLiteral("INSERT INTO DiscountInfo (UserGB, Discount) VALUES (?, 1000)"),
                            {QString(QLatin1Char(level))});
            ExecCommand(db(), QStringLiteral("UPDATE TimeFee SET FirstFee = 0, OtherMinute = 0"));
            ExecCommand(db(), QStringLiteral("UPDATE CardType SET MaxFee = 0, FreeTime = 0"));
        }
    }
}

}  // namespace

// Runs every test above against both database back ends.
TESSALY_DB_TEST_SUITE(MenuFeePush);
