// A loss push while a serial terminal keeps silent: the window keeps serving its timers while
// the command waits out the library's retries, and 停止 ends the push after that command.
#include <QListWidget>
#include <QPushButton>

#include "collection_rig.h"
#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "formtest.h"
#include "terminals/selectjh.h"
#include "timer_gaps.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

class CardPushSilent : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetHostInfoSource([] { return std::optional<HostInfo>(HostInfo{QStringLiteral("TILL-1"), QStringLiteral("127.0.0.1")}); });
        RunStartupUpgrade(db());
        CreateSysParam();
        rig = std::make_unique<CollectionRig>(db());
        ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount, SurCnt) "
                    "VALUES (7, 32, '7', ?, '000123', 0, 0, 0, 0)",
                    {Q("员工7")});
    }
    void TearDown() override
    {
        rig.reset();
        FreeSysParam();
        SetHostInfoSource({});
        DbFormTest::TearDown();
    }

    std::unique_ptr<CollectionRig> rig;
};

TEST_P(CardPushSilent, StopDuringASilentTerminalLeavesTheRestUntoldAndPending)
{
    const auto first = rig->AddTcpTerminal(1);
    const auto silent = rig->AddSerialTerminal(2);
    const auto next = rig->AddTcpTerminal(3);
    rig->sim().injectFault(silent, {.kind = termsim::FaultKind::Silence, .count = 1000});
    const CollectionSettings settings = rig->Settings();
    FRMfuncpub().TerminalBaud = settings.link.terminalBaud;
    FRMfuncpub().TerminalPort = settings.link.terminalPort;

    int longestGap = 0;
    prompts.expect(PromptKind::Warning, Q("提交挂失卡完毕,其中002,003号机提交失败\n已停止，未处理：003"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [&longestGap](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        LongestTimerGap gaps;
        form.BitBtn1->click();
        ASSERT_TRUE(WaitFor([&form] { return form.lbjh2->currentRow() == 1; }, 60000));
        EXPECT_TRUE(form.btnStop->isEnabled());
        form.btnStop->click();
        ASSERT_TRUE(WaitFor([&form] { return !form.IsPushing(); }, 60000));
        longestGap = gaps.Stop();
    });
    OpenCardPush(nullptr, Q("选择要挂失的机号"), 7);
    RecordProperty("longest_timer_gap_ms", longestGap);

    EXPECT_TRUE(rig->sim().requests(next).empty());
    EXPECT_EQ(rig->sim().state(first).blacklist.count(123), 1u);
    EXPECT_EQ(QueryScalar("SELECT rfzt FROM ryxx WHERE ryid = 7"), "97");
    EXPECT_EQ(QueryScalar("SELECT jh FROM gswcg WHERE ryid = 7"), "002,003");
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM hmd WHERE rfkh = '000123'"), "1");
}

}  // namespace

TESSALY_DB_TEST_SUITE(CardPushSilent);
