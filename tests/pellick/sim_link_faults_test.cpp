// Reply rules and damaged replies, over a pseudo-terminal serial line and over loopback TCP:
// every case runs on both links and must give the same result and number of sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "hang_guard.h"
#include "pellick/pellick.h"
#include "simulated_terminal.h"

namespace pellick_test {
namespace {

using termsim::FaultKind;

constexpr std::uint8_t kGetTime = 0x21;
constexpr std::uint8_t kSetTime = 0x50;
constexpr std::array<std::uint8_t, 8> kClock = {0x20, 0x14, 0x11, 0x10, 0x01, 0x08, 0x30, 0x00};

class LinkFaults : public ::testing::TestWithParam<LinkKind> {
 protected:
  void SetUp() override {
    terminal_ = std::make_unique<SimulatedTerminal>(GetParam(), 3);
    terminal_->sim().setClock(terminal_->id(), kClock);
    terminal_->Select();
  }
  SimulatedTerminal& terminal() { return *terminal_; }
  // Takes the terminal and its link away.
  void RemoveTerminal() { terminal_.reset(); }

 private:
  std::unique_ptr<SimulatedTerminal> terminal_;
};

std::string ParamName(const ::testing::TestParamInfo<LinkKind>& info) {
  return LinkName(info.param);
}

struct FaultCase {
  const char* name;
  std::uint8_t command;  // kSetTime or kGetTime
  FaultKind fault;
  int count;
  int result;
  std::size_t sends;
  // The last sends are answered at once from leftover bytes, and closing the link then may drop
  // them (a serial line purges its output; a TCP connection closed with input unread is reset):
  // the terminal may never read that many of the last requests.
  std::size_t droppableSends = 0;
  std::uint8_t terminal = 3;
};

// Damaged or foreign replies end the listening after a send at once and the request goes out
// again, up to three sends. Bytes left over from a damaged reply are not flushed: they are read
// as the start of the next reply.
const FaultCase kFaultCases[] = {
    {"reply addressed FF is taken", kSetTime, FaultKind::AddressFF, 1, 1, 1},
    {"bad CRC, then a good reply", kSetTime, FaultKind::BadCrc, 1, 1, 2},
    {"bad CRC three times", kSetTime, FaultKind::BadCrc, 3, 0, 3},
    {"other terminal, then a good reply", kSetTime, FaultKind::WrongTerminal, 1, 1, 2},
    {"other terminal three times", kSetTime, FaultKind::WrongTerminal, 3, 0, 3},
    // The number after 254 is FF, which every terminal may answer from: another one is used.
    {"other terminal than 254", kSetTime, FaultKind::WrongTerminal, 3, 0, 3, 0, 254},
    {"setting answered with its own code", kSetTime, FaultKind::WrongReplyCode, 3, 0, 3},
    {"reading answered 81, then its data", kGetTime, FaultKind::WrongReplyCode, 1, 1, 2},
    // A reply too long to keep is refused at its header; the rest of it is then read as the
    // headers of the next two listenings, which refuse them in turn.
    {"oversize reply", kGetTime, FaultKind::OversizeLength, 1, 0, 3, 2},
    {"bad CRC on a reading, then its data", kGetTime, FaultKind::BadCrc, 1, 1, 2},
    {"bad CRC on a reading three times", kGetTime, FaultKind::BadCrc, 3, 0, 3},
    // The rest of a reply with a bad preamble is read as the next header, and the rest of that
    // reply as the one after: the leftovers never line up again within three sends.
    {"bad preamble once", kSetTime, FaultKind::BadPreamble, 1, 0, 3, 1},
    // Noise shifts the first reply; its tail is refused as a header at the second send, after
    // which the second reply lies whole in the input and is taken at the third send.
    {"noise before the reply", kSetTime, FaultKind::NoiseBeforeReply, 1, 1, 3, 1},
};

TEST_P(LinkFaults, EachReplyRuleAndFaultGivesItsResultAndSends) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    // A terminal of its own per case, so that no late byte of one case reaches the next.
    SimulatedTerminal terminal(GetParam(), c.terminal);
    terminal.sim().setClock(terminal.id(), kClock);
    terminal.Select();
    terminal.Inject(c.fault, c.count);
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xAB);
    int result;
    if (c.command == kSetTime) {
      result = SetTime(terminal.number(), kClock.data());
    } else {
      result = GetTime(terminal.number(), buffer.data());
      // Reply data reach the caller only from an accepted, undamaged reply.
      std::array<std::uint8_t, 8> untouched;
      untouched.fill(0xAB);
      EXPECT_EQ(buffer, result == 1 ? kClock : untouched);
    }
    EXPECT_EQ(result, c.result);
    // A request answered from leftovers may reach the terminal only after the call has returned.
    terminal.sim().waitForRequests(c.sends, c.droppableSends > 0 ? std::chrono::milliseconds(500)
                                                                 : std::chrono::milliseconds(5000));
    const std::size_t sends = terminal.RequestCount(c.command);
    EXPECT_LE(sends, c.sends);
    EXPECT_GE(sends, c.sends - c.droppableSends);
  }
}

TEST_P(LinkFaults, SetTimeReachesTheTerminalWithItsClock) {
  ASSERT_EQ(SetTime(3, kClock.data()), 1);
  const auto requests = terminal().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].address, 3);
  EXPECT_EQ(requests[0].code, kSetTime);
  EXPECT_EQ(requests[0].payload, termsim::Bytes(kClock.begin(), kClock.end()));
  EXPECT_TRUE(terminal().sim().badRequests().empty());
}

TEST_P(LinkFaults, AShortReadingReplyIsZeroFilled) {
  terminal().Inject(FaultKind::ShortReadingReply, 1);  // two data bytes
  std::array<std::uint8_t, 8> buffer;
  buffer.fill(0xAB);
  ASSERT_EQ(GetTime(3, buffer.data()), 1);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{kClock[0], kClock[1], 0, 0, 0, 0, 0, 0}));
}

// A hostile terminal announces the longest reply a header can and then trickles it out, each byte
// just within a read's wait. The header alone fails the listening, and the rest is refused as
// headers: the call ends in seconds. Read to its end, the reply would hold the call for hours.
TEST_P(LinkFaults, AReplyAnnouncedTooLongIsNotWaitedFor) {
  const auto trickleGap = std::chrono::milliseconds(190);
  terminal().sim().injectFault(terminal().id(),
                               {.kind = FaultKind::TrickledLongReply, .count = 3, .gap = trickleGap});
  std::array<std::uint8_t, 8> buffer;
  buffer.fill(0xAB);
  auto call = std::async(std::launch::async, [&buffer] { return GetTime(3, buffer.data()); });
  // A guard against a hang only. The design's worst case: after each of the three sends, each of
  // its 21 receive attempts takes up to a header's six bytes, five that come a trickle gap apart
  // and a sixth that misses its read's wait. (Unloaded, an attempt takes six bytes and refuses
  // them as a header, which ends the listening; on a loaded machine the trickle runs late, and
  // attempts end at a byte that missed its wait instead.)
  const auto readWait = GetParam() == LinkKind::kSerial ? std::chrono::milliseconds(200)
                                                        : std::chrono::milliseconds(3000);
  const auto worstCase = 3 * 21 * (5 * trickleGap + readWait);
  if (call.wait_for(HangGuard(worstCase)) != std::future_status::ready) {
    ADD_FAILURE() << "GetTime is still reading the trickled reply";
    RemoveTerminal();  // the link goes, so the call returns
  }
  EXPECT_EQ(call.get(), 0);
  std::array<std::uint8_t, 8> untouched;
  untouched.fill(0xAB);
  EXPECT_EQ(buffer, untouched);
}

TEST_P(LinkFaults, ATerminalAbove255IsNeverAsked) {
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_EQ(GetTime(256 + 3, buffer.data()), 0);
  EXPECT_EQ(SetTime(1000, kClock.data()), 0);
  EXPECT_TRUE(terminal().sim().requests().empty());
  if (GetParam() == LinkKind::kTcp) {
    EXPECT_EQ(terminal().sim().connectionCount(terminal().link()), 0u);
  }
}

TEST_P(LinkFaults, ACommandFailsWhileTheLinkIsNotSet) {
  SetConnectInfo(0, 0, nullptr, 9600);  // port 0 names no port
  EXPECT_EQ(SetTime(3, kClock.data()), 0);
  SetConnectInfo(0, kSerialPort, nullptr, 0);  // not a line rate
  EXPECT_EQ(SetTime(3, kClock.data()), 0);
  EXPECT_TRUE(terminal().sim().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, LinkFaults, ::testing::Values(LinkKind::kSerial, LinkKind::kTcp),
                         ParamName);

}  // namespace
}  // namespace pellick_test
