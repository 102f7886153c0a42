// Choosing the link: settings kept across SetConnectInfo calls, addresses that must never be
// used, TCP endpoints that refuse or drop the connection, several terminals on one line, and
// the wireless server that routes by terminal number.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pellick/pellick.h"
#include "simulated_terminal.h"

namespace pellick_test {
namespace {

using Clock = std::array<std::uint8_t, 8>;
// Two different clock values, one per terminal, so the bytes of a reading show which link answered
// it.
constexpr Clock kSerialClock = {0x20, 0x24, 0x01, 0x02, 0x02, 0x10, 0x00, 0x00};
constexpr Clock kTcpClock = {0x20, 0x24, 0x03, 0x04, 0x01, 0x11, 0x00, 0x00};

// Both terminals carry number 2, so only the settings written by the last Select decide which
// simulator gets each GetTime. The counts at the end confirm that each link received exactly its
// own two readings.
TEST(LinkChoice, EachCommandUsesTheLinkLastChosen) {
  SimulatedTerminal serialTerminal(LinkKind::kSerial, 2);
  SimulatedTerminal tcpTerminal(LinkKind::kTcp, 2);
  serialTerminal.sim().setClock(serialTerminal.id(), kSerialClock);
  tcpTerminal.sim().setClock(tcpTerminal.id(), kTcpClock);

  Clock clock{};
  serialTerminal.Select();
  ASSERT_EQ(GetTime(2, clock.data()), 1);
  EXPECT_EQ(clock, kSerialClock);
  tcpTerminal.Select();
  ASSERT_EQ(GetTime(2, clock.data()), 1);
  EXPECT_EQ(clock, kTcpClock);
  ASSERT_EQ(GetTime(2, clock.data()), 1);  // still in force for the next command
  EXPECT_EQ(clock, kTcpClock);
  serialTerminal.Select();
  ASSERT_EQ(GetTime(2, clock.data()), 1);
  EXPECT_EQ(clock, kSerialClock);
  EXPECT_EQ(serialTerminal.RequestCount(0x21), 2u);
  EXPECT_EQ(tcpTerminal.RequestCount(0x21), 2u);
}

// Each address in the loop, null included, must fail GetTime without opening a connection, so
// connectionCount stays 0. The final dotted address then succeeds on the same port, which shows
// the endpoint itself was reachable all along.
TEST(LinkChoice, AMissingOrOverlongAddressFailsAtOpen) {
  SimulatedTerminal terminal(LinkKind::kTcp, 2);
  Clock clock{};
  const std::uint16_t port = terminal.sim().port(terminal.link());
  // Kept as a named string, so its c_str buffer stays valid through the loop below.
  const std::string overlong = "127.0.0.1" + std::string(40, ' ');
  // The cast fixes the initializer list's element type as const char*, which lets nullptr sit
  // beside the string literals.
  for (const char* address : {static_cast<const char*>(nullptr), overlong.c_str(), "localhost",
                              "127.1", "127.0.0.1 "}) {
    SetConnectInfo(1, 0, address, port);
    EXPECT_EQ(GetTime(2, clock.data()), 0) << (address ? address : "(none)");
  }
  EXPECT_EQ(terminal.sim().connectionCount(terminal.link()), 0u);
  SetConnectInfo(1, 0, "127.0.0.1", port);
  EXPECT_EQ(GetTime(2, clock.data()), 1);
}

// Refuse and AcceptThenClose must both fail SetTime. The second call after the drop checks that a
// closed peer can be met again. Once Normal returns, exactly one 0x50 request is logged, so none
// reached the terminal while it was failing.
TEST(LinkChoice, ARefusedOrDroppedConnectionFailsTheCommand) {
  SimulatedTerminal terminal(LinkKind::kTcp, 2);
  terminal.Select();
  const Clock clock = kTcpClock;
  terminal.sim().setTcpBehaviour(terminal.link(), termsim::TcpBehaviour::Refuse);
  EXPECT_EQ(SetTime(2, clock.data()), 0);
  terminal.sim().setTcpBehaviour(terminal.link(), termsim::TcpBehaviour::AcceptThenClose);
  EXPECT_EQ(SetTime(2, clock.data()), 0);  // and the closed peer does not end the program
  EXPECT_EQ(SetTime(2, clock.data()), 0);
  terminal.sim().setTcpBehaviour(terminal.link(), termsim::TcpBehaviour::Normal);
  EXPECT_EQ(SetTime(2, clock.data()), 1);
  EXPECT_EQ(terminal.RequestCount(0x50), 1u);
}

// Terminals 1 and 2 share one serial line. Asking number 2 returns the clock set on the second
// terminal, and asking number 1 returns the first terminal's clock.
TEST(LinkChoice, TerminalsSharingASerialLineAnswerOnlyTheirOwnNumber) {
  SimulatedTerminal first(LinkKind::kSerial, 1);
  const auto second = first.sim().addTerminal(first.link(), 2);
  first.sim().setClock(first.id(), kSerialClock);
  first.sim().setClock(second, kTcpClock);
  first.Select();
  Clock clock{};
  ASSERT_EQ(GetTime(2, clock.data()), 1);
  EXPECT_EQ(clock, kTcpClock);
  ASSERT_EQ(GetTime(1, clock.data()), 1);
  EXPECT_EQ(clock, kSerialClock);
}

// One endpoint serves terminals 7 and 8. After a single SetConnectInfo, only the number passed to
// GetTime decides which clock comes back.
TEST(LinkChoice, TheWirelessServerRoutesByTerminalNumber) {
  termsim::TerminalSimulator sim;
  // The simulator here is built directly rather than through SimulatedTerminal, so its clocks must
  // be frozen by hand.
  sim.stopClocks();
  const auto server = sim.addWirelessServer({.address = "127.0.0.1"});
  const auto seven = sim.addTerminal(server, 7);
  const auto eight = sim.addTerminal(server, 8);
  sim.setClock(seven, kSerialClock);
  sim.setClock(eight, kTcpClock);
  SetConnectInfo(1, 0, "127.0.0.1", sim.port(server));
  Clock clock{};
  ASSERT_EQ(GetTime(8, clock.data()), 1);
  EXPECT_EQ(clock, kTcpClock);
  ASSERT_EQ(GetTime(7, clock.data()), 1);
  EXPECT_EQ(clock, kSerialClock);
}

}  // namespace
}  // namespace pellick_test
