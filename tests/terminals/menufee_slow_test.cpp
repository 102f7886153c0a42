// The discount, menu and fee-rate pushes meeting a silent serial terminal (004): the library
// waits it out on the loop's thread while the window keeps serving a 20 ms timer, the silent
// terminal gets one unit and its failure line, and "停止" during it leaves the next terminal
// untouched.
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>

#include "core/query.h"
#include "macset_fixture.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

constexpr std::uint8_t kSetSale = 0x5D;
constexpr std::uint8_t kSetTimeBasedBilling = 0x79;

class MenuFeeSilent : public MacsetTest {
protected:
    void SetUp() override
    {
        MacsetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        t004 = rig->AddSerialTerminal(4);
        rig->sim().injectFault(t004, {.kind = termsim::FaultKind::Silence, .count = 1000});
        Open();
        ticks = new QTimer(form);
        ticks->setInterval(20);
        QObject::connect(ticks, &QTimer::timeout, form, [this] { longestGap = std::max(longestGap, clock.restart()); });
    }
    void TearDown() override
    {
        if (longestGap > 0) RecordProperty("longest_timer_gap_ms", int(longestGap));
        MacsetTest::TearDown();
    }

    // Presses `button` with the 20 ms timer running.
    void PressWatched(const char* button)
    {
        clock.start();
        ticks->start();
        Press(Find<QPushButton>(form, Q(button)));
        ticks->stop();
    }
    std::size_t Units(termsim::TerminalId terminal, std::uint8_t code) const
    {
        std::vector<termsim::Bytes> units;
        for (const termsim::Bytes& payload : Sent(terminal, code))
            if (units.empty() || units.back() != payload) units.push_back(payload);
        return units.size();
    }
    QStringList LogTexts()
    {
        QSqlQuery query = NewQuery(db());
        RunSQL(query, QStringLiteral("SELECT nr FROM log ORDER BY nr"), true);
        QStringList texts;
        while (query.next()) texts << query.value(0).toString().trimmed();
        return texts;
    }

    termsim::TerminalId t004 = -1;
    QTimer* ticks = nullptr;
    QElapsedTimer clock;
    qint64 longestGap = 0;
};

// The discount push lists every terminal, the fee push only the failures after "下载完成";
// both log the terminal that took every level, and only that one.
TEST_P(MenuFeeSilent, TheSilentTerminalGetsOneUnitAndItsFailureLineTheOtherEveryLevelAndItsLogRow)
{
    struct Case {
        const char* button;
        std::uint8_t code;
        const char* summary;
        const char* logRow;
    };
    const Case cases[] = {
        {"btn9", kSetSale, "001号机下传折扣比率成功！\n004号机下传折扣比率失败！\n", "001号设备设置折扣率成功"},
        {"btnDownTimeFee", kSetTimeBasedBilling, "下载完成\n004号设备下载失败", "001号设备设置收费费率成功"},
    };
    SetTargets(QStringLiteral("001,004"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        prompts.expect(PromptKind::Information, Q(c.summary), Q("提示"));
        PressWatched(c.button);
        EXPECT_EQ(Units(t001, c.code), 10u);
        EXPECT_EQ(Units(t004, c.code), 1u);
        EXPECT_TRUE(LogTexts().contains(Q(c.logRow)));
    }
    EXPECT_EQ(LogTexts().size(), 2);
}

TEST_P(MenuFeeSilent, StopDuringTheSilentTerminalLeavesTheNextOneWithoutAnyFrame)
{
    SetTargets(QStringLiteral("001,004,003"));
    // 001 has been served: 004 is in flight, and holds it for the library's whole wait.
    QObject::connect(form->Press(), &DevicePress::TerminalServed, form, [this](int index, int, bool) {
        if (index == 0) form->btnStop->click();
    });
    prompts.expect(PromptKind::Information,
                   Q("001号机下传折扣比率成功！\n004号机下传折扣比率失败！\n已停止，未处理：003"), Q("提示"));
    PressWatched("btn9");
    EXPECT_EQ(rig->sim().state(t001).discounts.size(), 10u);
    EXPECT_EQ(Units(t004, kSetSale), 1u);
    EXPECT_TRUE(rig->sim().requests(t003).empty());
    EXPECT_EQ(LogTexts(), QStringList{Q("001号设备设置折扣率成功")});
    EXPECT_TRUE(Find<QTableView>(form, QStringLiteral("rzdbgrd1"))->isEnabled());
}

}  // namespace

TESSALY_DB_TEST_SUITE(MenuFeeSilent);
