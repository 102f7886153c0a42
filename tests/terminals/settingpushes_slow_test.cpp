// The terminal-number change when the terminal's acknowledgement is lost on the serial line:
// the library sends its retries to a number no terminal answers to any more; and a terminal
// that does not answer at all.
#include "deviceid_fixture.h"

#include "terminals/settingpushes.h"

#include "terminal/command_table.h"

class DeviceIdChangeSlowTest : public DeviceIdChangeTest {};

TEST_P(DeviceIdChangeSlowTest, ALostAcknowledgementIsSettledByTheIdentityAtTheNewNumber)
{
    const termsim::TerminalId terminal = rig->AddSerialTerminal(1);
    rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::AppliedReplyLost,
                                      .command = termsim::code::SetDeviceId});

    EXPECT_TRUE(ChangeDeviceId(LinkOf(1), {1, 9}));
    EXPECT_EQ(rig->sim().state(terminal).number, 9);
    const auto heard = rig->sim().requests();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().address, 9);
    EXPECT_EQ(heard.back().code, termsim::code::GetName);
}

TEST_P(DeviceIdChangeSlowTest, AnotherTerminalAtTheNewNumberDoesNotPassForIt)
{
    // 009 answers first at its number, so after the change its identity is the one read.
    const termsim::TerminalId other = rig->AddSerialTerminal(9);
    const termsim::TerminalId terminal = rig->AddSerialTerminal(1);
    rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::AppliedReplyLost,
                                      .command = termsim::code::SetDeviceId});

    EXPECT_FALSE(ChangeDeviceId(LinkOf(1), {1, 9}));
    EXPECT_NE(rig->sim().state(other).identity, rig->sim().state(terminal).identity);
}

TEST_P(DeviceIdChangeSlowTest, AnUnreachableTerminalIsNotSentTheNewNumber)
{
    const termsim::TerminalId terminal = rig->AddSerialTerminal(1);
    rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::Silence, .count = 100});
    rig->sim().clearLogs();

    EXPECT_FALSE(ChangeDeviceId(LinkOf(1), {1, 9}));
    for (const termsim::RequestLogEntry& entry : rig->sim().requests())
        EXPECT_EQ(entry.code, termsim::code::GetName);
    EXPECT_EQ(rig->sim().state(terminal).number, 1);
}

TESSALY_DB_TEST_SUITE(DeviceIdChangeSlowTest);

