// The simulator's links: terminals on a pseudo-terminal line, TCP terminals on loopback
// addresses sharing a port, the wireless server, bad requests and the TCP behaviours.
#include "wire_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace termsim::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own COM folder and a fresh simulator. comDir is declared before sim, so it is
// built first and destroyed last, and it outlives the simulator's serial lines.
class TerminalLinks : public ::testing::Test {
protected:
    ComDir comDir;
    TerminalSimulator sim;
};

TEST_F(TerminalLinks, SerialLineAnswersItsTerminalsAndIsSilentForOthers)
{
    const LinkId line = sim.addSerialLine({.comPort = 3, .comDir = comDir.path()});
    // The line's device is the COM folder plus "/COM" and the port number, so port 3 gives
    // <dir>/COM3.
    EXPECT_EQ(sim.serialPath(line), comDir.path() + "/COM3");
    const TerminalId one = sim.addTerminal(line, 1);
    const TerminalId two = sim.addTerminal(line, 2);
    // Only terminal two gets 1234 records. 1234 is 0x04D2, so the reply payload reads 00 00 04 D2,
    // high byte first.
    sim.setMaxRecords(two, 1234);

    const WireClient client = WireClient::serial(sim.serialPath(line));
    const Bytes reply = client.exchange(2, code::GetMaxRecord);
    EXPECT_EQ(reply, encodeFrame(2, code::GetMaxRecord, Bytes{0x00, 0x00, 0x04, 0xD2}));
    EXPECT_EQ(client.exchange(1, code::GetTime).size(), 17u);
    // No terminal sits at address 9. The request is still logged, with terminal -1 and an empty
    // reply, and nothing comes back on the line.
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(9, code::GetTime, {})));

    const auto log = sim.requests();
    // The log keeps the order of the exchanges: terminal two, then terminal one, then the
    // unanswered address 9.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].terminal, two);
    EXPECT_EQ(log[1].terminal, one);
    EXPECT_EQ(log[2].terminal, -1);
    EXPECT_EQ(log[2].address, 9);
    EXPECT_TRUE(log[2].reply.empty());
}

TEST_F(TerminalLinks, SerialLineDropsAHalfRequestOfAClosedUser)
{
    const LinkId line = sim.addSerialLine({.comPort = 1, .comDir = comDir.path()});
    sim.addTerminal(line, 1);
    {
        WireClient dying = WireClient::serial(sim.serialPath(line));
        const Bytes request = encodeFrame(1, code::GetTime, {});
        // Only the first 4 bytes of the frame are sent. The client closes at the end of the scope,
        // leaving a half request on the line.
        dying.send(Bytes(request.begin(), request.begin() + 4));
    }
    // The program is started again once the line has seen it go.
    ASSERT_TRUE(waitForLineReleases(sim, line, 1));
    ASSERT_EQ(sim.lineReleases(line), 1u);
    // A full request from the new user is answered, and no bad request is recorded, so the 4 stale
    // bytes were dropped with the user who left.
    const WireClient client = WireClient::serial(sim.serialPath(line));
    EXPECT_EQ(client.exchange(1, code::GetTime).size(), 17u);
    EXPECT_TRUE(sim.badRequests().empty());
}

TEST_F(TerminalLinks, TcpTerminalsShareAPortAtTheirOwnAddresses)
{
    const LinkId first = sim.addTcpEndpoint({.address = "127.0.0.2"});
    const std::uint16_t port = sim.port(first);
    // Both endpoints bind the same port on different loopback addresses. The second takes the port
    // the first was given.
    const LinkId second = sim.addTcpEndpoint({.address = "127.0.0.3", .port = port});
    sim.setIdentity(sim.addTerminal(first, 2), bytesOf("FIRST"));
    sim.setIdentity(sim.addTerminal(second, 3), bytesOf("SECOND"));

    // The GetName payload is 37 bytes: the identity text followed by zeros. "SECOND" fills the
    // first 6 bytes and 31 zeros follow.
    Bytes identity(37, 0);
    std::copy_n("SECOND", 6, identity.begin());
    EXPECT_EQ(WireClient::tcp("127.0.0.3", port).exchange(3, code::GetName), encodeFrame(3, code::GetName, identity));
    EXPECT_TRUE(goesUnanswered(WireClient::tcp("127.0.0.2", port), sim, encodeFrame(3, code::GetName, {})));
    // One connection on each endpoint shows that each client reached the endpoint of its own
    // address.
    EXPECT_EQ(sim.connectionCount(first), 1u);
    EXPECT_EQ(sim.connectionCount(second), 1u);
}

TEST_F(TerminalLinks, WirelessServerRoutesFramesByTerminalByte)
{
    const LinkId server = sim.addWirelessServer({});
    sim.setMaxRecords(sim.addTerminal(server, 7), 7);
    sim.setMaxRecords(sim.addTerminal(server, 8), 8);
    // Both terminals share one connection. Each reply's last payload byte echoes the record limit
    // set for the addressed terminal, and asking for 8 before 7 shows the order of adding plays no
    // part.
    const WireClient client = WireClient::tcp("127.0.0.1", sim.port(server));
    EXPECT_EQ(client.exchange(8, code::GetMaxRecord), encodeFrame(8, code::GetMaxRecord, Bytes{0, 0, 0, 8}));
    EXPECT_EQ(client.exchange(7, code::GetMaxRecord), encodeFrame(7, code::GetMaxRecord, Bytes{0, 0, 0, 7}));
}

TEST_F(TerminalLinks, RequestsAgainstTheTableAreLoggedAndUnanswered)
{
    const LinkId line = sim.addSerialLine({.comPort = 2, .comDir = comDir.path()});
    sim.addTerminal(line, 1);
    const WireClient client = WireClient::serial(sim.serialPath(line));
    // One count byte and one 26-byte entry. In the expected reasons L is the payload size plus
    // one: the 27 bytes here give "L 28", and the 1-byte GetTime payload gives "L 2".
    Bytes menu(1 + 26, 0);
    menu[0] = 2;  // announces two entries, carries one
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(1, code::GetTime, Bytes{0x00})));
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(1, code::SetMenuMode, menu)));
    // Code 0x30 is not a command the simulator knows.
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(1, 0x30, {})));
    Bytes damaged = encodeFrame(1, code::GetTime, {});
    // Flipping every bit of one byte of the 9-byte empty GetTime frame makes it fail the CRC.
    damaged[7] ^= 0xFF;
    EXPECT_TRUE(goesUnanswered(client, sim, damaged));

    const auto bad = sim.badRequests();
    ASSERT_EQ(bad.size(), 4u);
    EXPECT_EQ(bad[0].reason, "L 2 does not fit GetTime");
    EXPECT_EQ(bad[1].reason, "L 28 does not fit SetMenuMode");
    EXPECT_EQ(bad[2].reason, "unknown command code");
    EXPECT_EQ(bad[3].reason, "bad CRC");
    // Refused frames go only to badRequests, never to the request log.
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(TerminalLinks, KeysAreMaskedInTheLogsAndKeptInTheTerminal)
{
    const LinkId endpoint = sim.addTcpEndpoint({});
    const TerminalId terminal = sim.addTerminal(endpoint, 4);
    const Bytes key{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    const WireClient client = WireClient::tcp("127.0.0.1", sim.port(endpoint));
    // A 6-byte CwPass key is accepted with a bare acknowledgement.
    EXPECT_EQ(client.exchange(4, code::SetCwPass, key), encodeFrame(4, kReplyAck, {}));
    Bytes shortKey(62, 'k');
    // 62 bytes of 'k' are refused for SetKEY. The bad-request record must not show those bytes
    // either.
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(4, code::SetKEY, shortKey)));

    const auto log = sim.requests();
    ASSERT_EQ(log.size(), 1u);
    // The logged request keeps only the payload size, 6, and no key bytes, yet the terminal's
    // settings hold the key in full.
    EXPECT_TRUE(log[0].masked);
    EXPECT_TRUE(log[0].payload.empty());
    EXPECT_EQ(log[0].payloadSize, 6u);
    const auto bad = sim.badRequests();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(std::count(bad[0].bytes.begin(), bad[0].bytes.end(), 'k'), 0);
    EXPECT_EQ(sim.state(terminal).settings.at(code::SetCwPass), key);
}

// Connects without blocking; the outcome after `wait`: 0 connected, an errno, or
// EINPROGRESS when the connection has not completed.
int connectOutcome(const std::string& address, std::uint16_t port, std::chrono::milliseconds wait)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    // A non-blocking connect may finish at once, fail at once with its errno, or return
    // EINPROGRESS.
    int outcome = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
    if (outcome == EINPROGRESS) {
        pollfd out{fd, POLLOUT, 0};
        // The socket turns writable when the handshake ends. SO_ERROR then gives 0 or the failure.
        // If poll times out, outcome stays EINPROGRESS.
        if (::poll(&out, 1, static_cast<int>(wait.count())) == 1) {
            socklen_t size = sizeof outcome;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &size);
        }
    }
    ::close(fd);
    return outcome;
}

TEST_F(TerminalLinks, TcpBehaviours)
{
    const LinkId endpoint = sim.addTcpEndpoint({.address = "127.0.0.4"});
    sim.addTerminal(endpoint, 4);
    const std::uint16_t port = sim.port(endpoint);

    sim.setTcpBehaviour(endpoint, TcpBehaviour::Refuse);
    // In Refuse mode the connection is rejected within the second.
    EXPECT_EQ(connectOutcome("127.0.0.4", port, 1000ms), ECONNREFUSED);

    sim.setTcpBehaviour(endpoint, TcpBehaviour::BlackHole);
    // In BlackHole mode no handshake completes within 300 ms, so the connect is still pending.
    EXPECT_EQ(connectOutcome("127.0.0.4", port, 300ms), EINPROGRESS);

    // The trailing 1 limits the behaviour to the next single connection.
    sim.setTcpBehaviour(endpoint, TcpBehaviour::AcceptThenClose, 1);
    {
        const WireClient closed = WireClient::tcp("127.0.0.4", port);
        // The simulator closes the accepted connection, so the read sees end of stream and
        // exchange returns nothing.
        EXPECT_TRUE(closed.exchange(4, code::GetTime).empty());
    }
    sim.setTcpBehaviour(endpoint, TcpBehaviour::AcceptSilent, 1);
    {
        // Nothing is taken from a silent connection: a short look shows that nothing comes.
        const WireClient silent = WireClient::tcp("127.0.0.4", port);
        silent.send(encodeFrame(4, code::GetTime, {}));
        EXPECT_TRUE(silent.receive(300ms, 300ms).empty());
    }
    // Neither counted behaviour let a request reach the log.
    EXPECT_TRUE(sim.requests().empty());

    // Both counted behaviours are used up: the next connection is served.
    EXPECT_EQ(WireClient::tcp("127.0.0.4", port).exchange(4, code::GetTime).size(), 17u);
    sim.setTcpBehaviour(endpoint, TcpBehaviour::Normal);
    EXPECT_EQ(WireClient::tcp("127.0.0.4", port).exchange(4, code::GetTime).size(), 17u);
}

TEST_F(TerminalLinks, PacedSerialRepliesTakeTheirWireTime)
{
    // With pace set, the line holds each reply for the time its bytes take on the wire at the
    // client's baud rate.
    const LinkId line = sim.addSerialLine({.comPort = 4, .comDir = comDir.path(), .pace = true});
    const TerminalId terminal = sim.addTerminal(line, 1);
    sim.addRecords(terminal, RecordGenerator(1).make(12));
    const WireClient client = WireClient::serial(sim.serialPath(line), 19200);

    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = client.exchange(1, code::GetEvent, {}, 500ms);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // All 12 records come in one reply, 310 bytes long.
    ASSERT_EQ(reply.size(), 8u + 1 + 1 + 12 * kRecordSize);
    // 9 request and 310 reply bytes of 10 bits at 19200 baud: at least 166 ms on the wire.
    EXPECT_GE(elapsed, std::chrono::microseconds((9 + 310) * 10 * 1'000'000LL / 19200));
}

}  // namespace
}  // namespace termsim::test
