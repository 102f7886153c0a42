// Terminals that stay silent: each receive attempt waits out its time-out (200 ms on a serial
// line, 3 s on TCP), so these tests take seconds. Label `slow`.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "pellick/pellick.h"
#include "simulated_terminal.h"
#include "terminal/records.h"

namespace pellick_test {
namespace {

using std::chrono::milliseconds;
using termsim::FaultKind;

constexpr std::array<std::uint8_t, 8> kClock = {0x20, 0x14, 0x11, 0x10, 0x01, 0x08, 0x30, 0x00};
// One send of a command with N = 20 listens N + 1 times, 200 ms each, on a silent line.
constexpr milliseconds kSilentSendN20{21 * 200};

milliseconds Between(const termsim::RequestLogEntry& earlier, const termsim::RequestLogEntry& later) {
  return std::chrono::duration_cast<milliseconds>(later.at - earlier.at);
}

TEST(SilentTerminal, ALostAcknowledgementIsSentAgainAfterTheListeningRunsOut) {
  SimulatedTerminal terminal(LinkKind::kSerial, 6);
  terminal.Select();
  terminal.sim().addRecords(terminal.id(), termsim::RecordGenerator(6).make(12));
  std::vector<std::uint8_t> batch(600);
  ASSERT_EQ(GetEvent(6, batch.data()), 1);
  ASSERT_EQ(batch[0], 12);

  terminal.Inject(FaultKind::LostAck);
  const std::uint8_t count[4] = {0, 0, 0, 12};
  ASSERT_EQ(ClrMultiPenData(6, count), 1);
  const auto requests = terminal.Requests();
  ASSERT_EQ(terminal.RequestCount(0x66), 2u);
  EXPECT_GE(Between(requests[requests.size() - 2], requests.back()), kSilentSendN20);
  EXPECT_EQ(terminal.sim().state(terminal.id()).acknowledged, 12u);
}

TEST(SilentTerminal, ATerminalThatAnswersOnlyTheThirdSendGivesSuccess) {
  SimulatedTerminal terminal(LinkKind::kSerial, 6);
  terminal.Select();
  terminal.Inject(FaultKind::AnswerOnlyNthSend, 1, 3);
  ASSERT_EQ(SetTime(6, kClock.data()), 1);
  EXPECT_EQ(terminal.RequestCount(0x50), 3u);
}

TEST(SilentTerminal, AReplyLostAfterTheSettingWasAppliedIsSentAgain) {
  SimulatedTerminal terminal(LinkKind::kSerial, 6);
  terminal.Select();
  terminal.Inject(FaultKind::AppliedReplyLost);
  ASSERT_EQ(SetTime(6, kClock.data()), 1);
  EXPECT_EQ(terminal.sim().state(terminal.id()).settingHistory.at(0x50).size(), 2u);
}

TEST(SilentTerminal, ATruncatedReplyWaitsOutTheListeningThenSendsAgain) {
  SimulatedTerminal terminal(LinkKind::kSerial, 6);
  terminal.Select();
  terminal.Inject(FaultKind::TruncatedReply);
  std::array<std::uint8_t, 8> clock{};
  ASSERT_EQ(GetTime(6, clock.data()), 1);
  EXPECT_EQ(terminal.RequestCount(0x21), 2u);
}

// A pause inside a reply longer than 200 ms breaks it on a serial line; TCP waits 3 s per byte.
TEST(SilentTerminal, AGapInsideAReplyBreaksItOnSerialOnly) {
  for (LinkKind kind : {LinkKind::kSerial, LinkKind::kTcp}) {
    SCOPED_TRACE(LinkName(kind));
    SimulatedTerminal terminal(kind, 6);
    terminal.Select();
    terminal.Inject(FaultKind::InterByteGap);  // 300 ms after the first six bytes
    ASSERT_EQ(SetTime(6, kClock.data()), 1);
    EXPECT_EQ(terminal.RequestCount(0x50), kind == LinkKind::kSerial ? 2u : 1u);
  }
}

TEST(SilentTerminal, AConnectionThatNeverCompletesFailsAfterThreeSeconds) {
  SimulatedTerminal terminal(LinkKind::kTcp, 6);
  terminal.Select();
  terminal.sim().setTcpBehaviour(terminal.link(), termsim::TcpBehaviour::BlackHole);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SetTime(6, kClock.data()), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(3000));
  EXPECT_TRUE(terminal.sim().requests().empty());
}

// A terminal that does not hear the first send of a download answers the second, at either
// speed, with replies at once or paced at the line's speed.
TEST(SilentTerminal, ADownloadUnheardOnceIsAnsweredOnTheSecondSend) {
  for (int baud : {9600, 115200}) {
    for (bool paced : {false, true}) {
      SCOPED_TRACE(testing::Message() << baud << (paced ? " baud, paced" : " baud"));
      SimulatedTerminal terminal(LinkKind::kSerial, 6);
      terminal.sim().setPacing(terminal.link(), paced);
      SetConnectInfo(0, kSerialPort, nullptr, baud);
      terminal.sim().addRecords(terminal.id(), termsim::RecordGenerator(6).make(5));
      terminal.Inject(FaultKind::AnswerOnlyNthSend, 1, 2);
      std::vector<std::uint8_t> batch(600);
      ASSERT_EQ(GetDownLoad(6, batch.data()), 1);
      EXPECT_EQ(batch[0], 5);
      EXPECT_EQ(terminal.RequestCount(0x28), 2u);
    }
  }
}

}  // namespace
}  // namespace pellick_test
