// Scripted faults, each run on the serial line and over loopback TCP.
#include "wire_client.h"

#include <gtest/gtest.h>

#include "hang_guard.h"

namespace termsim::test {
namespace {

using namespace std::chrono_literals;

// The transport each case runs over, which is the suite parameter.
enum class Wire { Serial, Tcp };

// Each case injects its fault, then sends command and payload to terminal 1.
struct FaultCase {
    const char* name;
    Fault fault;
    std::uint8_t command;
    Bytes payload;
    // Checks the bytes that came back and the terminal's state after the request.
    std::function<void(const Bytes& reply, const TerminalState& state)> check;
};

// Card 123 as 3 big-endian bytes.
Bytes card123() { return Bytes{0x00, 0x00, 0x7B}; }

void blacklisted(const TerminalState& state, bool expected)
{
    EXPECT_EQ(state.blacklist.count(123), expected ? 1u : 0u);
}

std::vector<FaultCase> faultCases()
{
    // Terminal 1's normal acknowledgement, which several cases compare the faulted reply against.
    const Bytes ack1 = encodeFrame(1, kReplyAck, {});
    return {
        {"silence", {.kind = FaultKind::Silence}, code::SetIcBreakuser, card123(),
         [](const Bytes& reply, const TerminalState& state) {
             EXPECT_TRUE(reply.empty());
             blacklisted(state, false);
         }},
        {"applied reply lost", {.kind = FaultKind::AppliedReplyLost}, code::SetIcBreakuser, card123(),
         [](const Bytes& reply, const TerminalState& state) {
             EXPECT_TRUE(reply.empty());
             blacklisted(state, true);
         }},
        {"bad CRC", {.kind = FaultKind::BadCrc}, code::SetIcBreakuser, card123(),
         [=](const Bytes& reply, const TerminalState& state) {
             // Everything but the 2 CRC bytes matches the normal acknowledgement, and the command
             // was still applied.
             EXPECT_EQ(Bytes(reply.begin(), reply.end() - 2), Bytes(ack1.begin(), ack1.end() - 2));
             EXPECT_FALSE(crcChecks(reply));
             blacklisted(state, true);
         }},
        {"wrong terminal", {.kind = FaultKind::WrongTerminal}, code::GetMaxRecord, {},
         [](const Bytes& reply, const TerminalState&) {
             // The reply comes from number 2 instead of 1. Its payload 00 00 EA 60 is 60000.
             EXPECT_EQ(reply, encodeFrame(2, code::GetMaxRecord, Bytes{0x00, 0x00, 0xEA, 0x60}));
         }},
        {"addressed FF", {.kind = FaultKind::AddressFF}, code::SetIcBreakuser, card123(),
         [](const Bytes& reply, const TerminalState&) { EXPECT_EQ(reply, encodeFrame(0xFF, kReplyAck, {})); }},
        {"setting answers its own code", {.kind = FaultKind::WrongReplyCode}, code::SetIcBreakuser, card123(),
         [](const Bytes& reply, const TerminalState&) { EXPECT_EQ(reply, encodeFrame(1, code::SetIcBreakuser, {})); }},
        {"reading answers 0x81", {.kind = FaultKind::WrongReplyCode}, code::GetMaxRecord, {},
         [](const Bytes& reply, const TerminalState&) {
             // A reading answered with the acknowledgement code still carries its data.
             EXPECT_EQ(reply, encodeFrame(1, kReplyAck, Bytes{0x00, 0x00, 0xEA, 0x60}));
         }},
        {"bad preamble", {.kind = FaultKind::BadPreamble}, code::SetIcBreakuser, card123(),
         [=](const Bytes& reply, const TerminalState&) {
             Bytes expected = ack1;
             // Only the third preamble byte changes, from 02 to 03.
             expected[2] = 0x03;
             EXPECT_EQ(reply, expected);
         }},
        {"noise before the reply", {.kind = FaultKind::NoiseBeforeReply}, code::SetIcBreakuser, card123(),
         [=](const Bytes& reply, const TerminalState&) {
             Bytes expected{0x00, 0x55, 0xAA};
             expected.insert(expected.end(), ack1.begin(), ack1.end());
             EXPECT_EQ(reply, expected);
         }},
        {"truncated reply", {.kind = FaultKind::TruncatedReply, .bytes = 5}, code::SetIcBreakuser, card123(),
         [=](const Bytes& reply, const TerminalState&) { EXPECT_EQ(reply, Bytes(ack1.begin(), ack1.begin() + 5)); }},
        {"oversize L", {.kind = FaultKind::OversizeLength}, code::GetEvent, {},
         [](const Bytes& reply, const TerminalState&) {
             // The reply is 608 bytes: 6 header bytes, a length of 600 and 2 CRC bytes, with a
             // valid CRC.
             EXPECT_EQ(reply.size(), 608u);
             EXPECT_EQ(frameLength(reply), 600);
             EXPECT_TRUE(crcChecks(reply));
         }},
        {"short reading reply", {.kind = FaultKind::ShortReadingReply}, code::GetTime, {},
         [](const Bytes& reply, const TerminalState&) {
             EXPECT_EQ(frameLength(reply), 3);
             EXPECT_TRUE(crcChecks(reply));
         }},
        {"lying batch count", {.kind = FaultKind::LyingBatchCount}, code::GetEvent, {},
         [](const Bytes& reply, const TerminalState& state) {
             // The frame holds 12 records, but the count byte claims 17. pendingBatch follows the
             // 12 actually sent.
             EXPECT_EQ(frameLength(reply), 2 + 12 * 25);
             EXPECT_EQ(reply.at(7), 17);
             EXPECT_EQ(state.pendingBatch, 12u);
         }},
        {"batch of 23", {.kind = FaultKind::FullBatch23}, code::GetEvent, {},
         [](const Bytes& reply, const TerminalState& state) {
             EXPECT_EQ(frameLength(reply), 2 + 23 * 25);
             EXPECT_EQ(reply.at(7), 23);
             EXPECT_EQ(state.pendingBatch, 20u);  // 20 stored, 3 made up
         }},
        {"fault kept for another command", {.kind = FaultKind::Silence, .command = code::GetTime}, code::GetMaxRecord, {},
         [](const Bytes& reply, const TerminalState&) { EXPECT_EQ(frameLength(reply), 5); }},
    };
}

class TerminalFaults : public ::testing::TestWithParam<Wire> {
protected:
    void SetUp() override
    {
        if (GetParam() == Wire::Serial) {
            link = sim.addSerialLine({.comPort = 1, .comDir = comDir.path()});
            path = sim.serialPath(link);
        } else {
            link = sim.addTcpEndpoint({.address = "127.0.0.7"});
            port = sim.port(link);
        }
        terminal = sim.addTerminal(link, 1);
        sim.addRecords(terminal, RecordGenerator(1).make(20));
    }

    WireClient connect() const
    {
        // Each call opens a new client on the same link.
        return GetParam() == Wire::Serial ? WireClient::serial(path) : WireClient::tcp("127.0.0.7", port);
    }

    ComDir comDir;
    TerminalSimulator sim;
    LinkId link = -1;
    TerminalId terminal = -1;
    std::string path;
    std::uint16_t port = 0;
};

TEST_P(TerminalFaults, EachFaultShapesTheReply)
{
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        // Clearing faults first leaves only this case's fault pending.
        sim.clearFaults(terminal);
        sim.injectFault(terminal, c.fault);
        const Bytes reply = replyTo(connect(), sim, encodeFrame(1, c.command, c.payload));
        c.check(reply, sim.state(terminal));
        ASSERT_FALSE(sim.requests().empty());
        // A fault whose command is zero fires on any request. A fault limited to another command
        // must leave this request's log entry without a fault.
        if (c.fault.command != c.command && c.fault.command)
            EXPECT_FALSE(sim.requests().back().fault);
        else
            EXPECT_EQ(sim.requests().back().fault, c.fault.kind);
        // Fresh terminal state for the next case.
        connect().exchange(1, code::SetCleBreakuser);
        connect().exchange(1, code::ClrMultiPenData, Bytes{0, 0, 0, 0});
    }
}

TEST_P(TerminalFaults, LostAcknowledgementKeepsTheBatch)
{
    // LostAck leaves GetEvent and GetTime answered. Only the acknowledgement goes unanswered and
    // unapplied. A resend is then applied and acknowledged.
    sim.injectFault(terminal, {.kind = FaultKind::LostAck});
    const WireClient client = connect();
    EXPECT_EQ(client.exchange(1, code::GetEvent).at(7), 12);
    EXPECT_EQ(client.exchange(1, code::GetTime).size(), 17u);  // the fault waits for the acknowledgement
    EXPECT_TRUE(goesUnanswered(client, sim, encodeFrame(1, code::ClrMultiPenData, Bytes{0, 0, 0, 12})));
    EXPECT_EQ(sim.state(terminal).acknowledged, 0u);
    EXPECT_EQ(client.exchange(1, code::ClrMultiPenData, Bytes{0, 0, 0, 12}), encodeFrame(1, kReplyAck, {}));
    EXPECT_EQ(sim.state(terminal).acknowledged, 12u);
}

TEST_P(TerminalFaults, AnswersOnlyTheThirdSend)
{
    // The first two sends go unanswered and the third is answered. After that the fault is used
    // up.
    sim.injectFault(terminal, {.kind = FaultKind::AnswerOnlyNthSend, .value = 3});
    const WireClient client = connect();
    const Bytes request = encodeFrame(1, code::GetTime, {});
    EXPECT_TRUE(goesUnanswered(client, sim, request));
    EXPECT_TRUE(goesUnanswered(client, sim, request));
    EXPECT_EQ(client.exchange(1, code::GetTime).size(), 17u);
    EXPECT_EQ(sim.pendingFaults(terminal), 0u);
}

// The quiet that would end these replies early is a guard against a hang only: a whole frame
// ends the wait, so it need not sit near the pause.
TEST_P(TerminalFaults, InterByteGapPausesTheReply)
{
    constexpr auto gap = 400ms;
    // Every reply pauses for 400 ms after its first 6 bytes. HangGuard(gap) only bounds the wait,
    // since a complete frame ends it.
    sim.injectFault(terminal, {.kind = FaultKind::InterByteGap, .bytes = 6, .gap = gap});
    const WireClient client = connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.exchange(1, code::GetTime, {}, HangGuard(gap)).size(), 17u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, gap);
}

TEST_P(TerminalFaults, TrickledLongReplySendsItsHeaderThenOneByteAfterEachGap)
{
    constexpr auto gap = 30ms;
    // A value of 5 is sent as the length: the code plus four payload bytes, which arrive as zeros.
    // Each of the code, the four bytes and the two CRC bytes follows its own gap, giving 7 gaps.
    sim.injectFault(terminal, {.kind = FaultKind::TrickledLongReply, .value = 5, .gap = gap});
    const WireClient client = connect();
    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = client.exchange(1, code::GetTime, {}, HangGuard(gap));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7 * gap);  // code, four bytes, CRC
    EXPECT_EQ(reply, encodeFrame(1, code::GetTime, Bytes(4, 0)));
}

TEST_P(TerminalFaults, TrickledLongReplyEndsWhenItsPeerGoes)
{
    // With no value, the header carries a length of 0xFFFF. Its body never completes within the
    // 1000 ms exchange, which returns the 6 header bytes.
    sim.injectFault(terminal, {.kind = FaultKind::TrickledLongReply, .gap = 100ms});
    {
        const WireClient client = connect();
        const Bytes header = client.exchange(1, code::GetTime, {}, 1000ms);
        EXPECT_EQ(header.size(), 6u);
        EXPECT_EQ(frameLength(header), 0xFFFF);
    }
    // The line is opened again once the simulator has seen it left.
    if (GetParam() == Wire::Serial) {
        // The client closed at the end of the block above. The serial line is reopened only after
        // the simulator has logged one release.
        ASSERT_TRUE(waitForLineReleases(sim, link, 1));
    }
    EXPECT_EQ(connect().exchange(1, code::GetTime, {}, 2000ms).size(), 17u);
}

// Names the two instances "Serial" and "Tcp".
INSTANTIATE_TEST_SUITE_P(BothLinks, TerminalFaults, ::testing::Values(Wire::Serial, Wire::Tcp),
                         [](const auto& info) { return info.param == Wire::Serial ? "Serial" : "Tcp"; });

TEST(TerminalRandomFaults, SameSeedSameFaults)
{
    auto run = [](std::uint32_t seed) {
        ComDir comDir;
        TerminalSimulator sim;
        const LinkId line = sim.addSerialLine({.comPort = 1, .comDir = comDir.path()});
        const TerminalId terminal = sim.addTerminal(line, 1);
        // Each request has a 0.5 chance of drawing one of the two faults.
        sim.setRandomFaults(terminal, seed, 0.5,
                            {Fault{.kind = FaultKind::BadCrc}, Fault{.kind = FaultKind::AppliedReplyLost}});
        const WireClient client = WireClient::serial(sim.serialPath(line));
        for (int i = 0; i < 12; ++i)
            replyTo(client, sim, encodeFrame(1, code::GetMaxRecord, {}));
        std::vector<std::optional<FaultKind>> faults;
        for (const RequestLogEntry& entry : sim.requests())
            faults.push_back(entry.fault);
        return faults;
    };
    const auto first = run(77);
    EXPECT_EQ(first, run(77));
    // Seed 77 must give a mix: at least one request without a fault and at least one with a fault
    // among the 12.
    EXPECT_GT(std::count(first.begin(), first.end(), std::nullopt), 0);
    EXPECT_LT(std::count(first.begin(), first.end(), std::nullopt), 12);
}

}  // namespace
}  // namespace termsim::test
