// A loss push while a serial terminal keeps silent: the window keeps serving its timers while
// the command waits out the library's retries, and 停止 ends the push after that command.
#include <QListWidget>
#include <QPushButton>

#include "card_push_fixture.h"
#include "timer_gaps.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The slowest command here: the loss push (N = 50) to the silent serial terminal.
constexpr int Timeout = HangGuardMs(SilentSerialCommand(50));

class CardPushSilent : public CardPushFixture {};

TEST_P(CardPushSilent, StopDuringASilentTerminalLeavesTheRestUntoldAndPending)
{
    const auto first = rig->AddTcpTerminal(1);
    const auto silent = rig->AddSerialTerminal(2);
    const auto next = rig->AddTcpTerminal(3);
    rig->sim().injectFault(silent, {.kind = termsim::FaultKind::Silence, .count = 1000});
    UseRigLinks();

    int longestGap = 0;
    prompts.expect(PromptKind::Warning, Q("提交挂失卡完毕,其中002,003号机提交失败\n已停止，未处理：003"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [&longestGap](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        LongestTimerGap gaps;
        form.BitBtn1->click();
        ASSERT_TRUE(WaitFor([&form] { return form.lbjh2->currentRow() == 1; }, Timeout));
        EXPECT_TRUE(form.btnStop->isEnabled());
        form.btnStop->click();
        ASSERT_TRUE(WaitFor([&form] { return !form.IsPushing(); }, Timeout));
        longestGap = gaps.Stop();
    });
    mainWindowHooks().openCardPush(nullptr, Q("选择要挂失的机号"), 7);
    RecordProperty("longest_timer_gap_ms", longestGap);

    EXPECT_TRUE(rig->sim().requests(next).empty());
    EXPECT_EQ(rig->sim().state(first).blacklist.count(123), 1u);
    EXPECT_EQ(QueryScalar("SELECT rfzt FROM ryxx WHERE ryid = 7"), "97");
    EXPECT_EQ(QueryScalar("SELECT jh FROM gswcg WHERE ryid = 7"), "002,003");
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM hmd WHERE rfkh = '000123'"), "1");
}

}  // namespace

TESSALY_DB_TEST_SUITE(CardPushSilent);
