// Device-settings pushes that meet a serial terminal not answering (the library waits out its
// retries): a terminal-number change whose acknowledgement was lost, and a multi-step push
// whose first step fails.
#include <QLineEdit>

#include <string_view>

#include "macset_fixture.h"
#include "terminal/command_table.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

std::uint8_t Code(std::string_view name)
{
    for (const termsim::CommandInfo& command : termsim::commandTable())
        if (command.name == name) return command.code;
    ADD_FAILURE() << "no command " << name;
    return 0;
}

}  // namespace

class SettingPushSlowTest : public MacsetTest {};

TEST_P(SettingPushSlowTest, ALostAcknowledgementOfTheNewNumberStillCountsAsDone)
{
    rig->sim().injectFault(t001, {.kind = termsim::FaultKind::AppliedReplyLost, .command = Code("SetDeviceId")});
    Tfrm_macset& f = Open();
    SetTargets("001");
    f.edt2->setText("9");
    prompts.expect(PromptKind::Information, Q("设置新设备地址成功"));
    Press(f.btn1);
    EXPECT_EQ(rig->sim().state(t001).number, 9);
}

TEST_P(SettingPushSlowTest, AFailedChargeSkipsTheRestOfThatTerminalOnly)
{
    rig->sim().injectFault(t001, {.kind = termsim::FaultKind::Silence, .count = 1000, .command = Code("SetExpenditure")});
    Tfrm_macset& f = Open();
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机下传时段扣费信息失败！\n002号机下传时段扣费信息成功！\n"));
    Press(f.btn15);

    // 001 heard the first charge (each send of it) and nothing after it.
    for (const termsim::Bytes& payload : Sent(t001, Code("SetExpenditure"))) EXPECT_EQ(payload.front(), 'A');
    EXPECT_EQ(Sent(t002, Code("SetExpenditure")).size(), 8u);
}

TESSALY_DB_TEST_SUITE(SettingPushSlowTest);
