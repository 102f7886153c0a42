// The command exports against the simulated terminal on both links: every one of the 59, the
// record batches, the menu limit, and the terminal-only commands.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "pellick/command_table.h"
#include "pellick/pellick.h"
#include "simulated_terminal.h"
#include "terminal/records.h"

namespace pellick_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBatchBuffer = 600;  // what the management program passes
// Marks every byte an export did not write.
constexpr std::uint8_t kFill = 0xAB;

// Runs each test once per link kind against a simulated terminal numbered 9, created and selected
// before each test.
class Commands : public ::testing::TestWithParam<LinkKind> {
 protected:
  void SetUp() override {
    terminal_ = std::make_unique<SimulatedTerminal>(GetParam(), 9);
    terminal_->Select();
  }
  SimulatedTerminal& terminal() { return *terminal_; }
  termsim::TerminalSimulator& sim() { return terminal_->sim(); }
  // Records a failure and returns an empty entry when the simulator logged nothing, so callers
  // never read from an empty log.
  termsim::RequestLogEntry LastRequest() {
    const auto requests = terminal_->Requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? termsim::RequestLogEntry{} : requests.back();
  }

 private:
  std::unique_ptr<SimulatedTerminal> terminal_;
};

std::string ParamName(const ::testing::TestParamInfo<LinkKind>& info) {
  return LinkName(info.param);
}

// The reply frame's payload, as the simulator logged what it sent.
Bytes ReplyPayload(const termsim::RequestLogEntry& entry) {
  // The payload sits between the first 7 bytes, whose last is the reply code read below, and the 2
  // checksum bytes. A frame under 9 bytes yields no payload.
  if (entry.reply.size() < 9) return {};
  return Bytes(entry.reply.begin() + 7, entry.reply.end() - 2);
}

// Runs one export of the table through its exported symbol.
int CallExport(const pellick::CommandDescriptor& row, unsigned terminal, std::uint8_t* buffer) {
  // The lookup asks for the PELLICK_1.0 version, so a same-named function in another loaded
  // library cannot be picked.
  void* symbol = ::dlvsym(RTLD_DEFAULT, row.name, "PELLICK_1.0");
  EXPECT_NE(symbol, nullptr) << row.name;
  if (symbol == nullptr) return -1;
  // Rows without takesBuffer are called with the terminal number alone.
  if (!row.takesBuffer) return reinterpret_cast<int (*)(unsigned)>(symbol)(terminal);
  return reinterpret_cast<int (*)(unsigned, std::uint8_t*)>(symbol)(terminal, buffer);
}

// A caller's buffer for the row: a recognisable pattern, with the count bytes that menu and
// wireless payloads need, and the terminal's own number for SetDeviceId.
Bytes BufferFor(const pellick::CommandDescriptor& row, std::uint8_t terminal) {
  Bytes buffer(kBatchBuffer);
  // The pattern i·7+1 (mod 256) tells copied bytes from untouched ones.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // A menu count of 2 gives L = 26·2 + 2 = 54; a wireless count of 10 gives L = 15.
  if (row.payload == pellick::PayloadRule::kMenu) buffer[0] = 2;
  if (row.payload == pellick::PayloadRule::kWireless) buffer[1] = 10;
  if (row.code == 0x55) buffer[0] = terminal;
  return buffer;
}

TEST_P(Commands, EveryExportReachesTheTerminalAndReturnsItsReply) {
  // Three records give the batch commands something to return.
  sim().addRecords(terminal().id(), termsim::RecordGenerator(9).make(3));
  std::size_t count = 0;
  const pellick::CommandDescriptor* rows = pellick::CommandTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    Bytes buffer = BufferFor(row, terminal().number());
    const Bytes before = buffer;
    ASSERT_EQ(CallExport(row, terminal().number(), buffer.data()), 1);

    const auto request = LastRequest();
    EXPECT_EQ(request.code, row.code);
    EXPECT_EQ(request.address, terminal().number());
    // The payload is L minus the code byte, so SetTime's L of 9 means 8 payload bytes.
    const std::size_t payloadSize = pellick::RequestLength(row, before.data()) - 1;
    EXPECT_EQ(request.payloadSize, payloadSize);
    // The payload is compared only when the log does not mark the request as masked.
    if (!request.masked) {
      EXPECT_EQ(request.payload, Bytes(before.begin(), before.begin() + payloadSize));
    }

    const Bytes reply = ReplyPayload(request);
    const auto code = request.reply.size() > 6 ? request.reply[6] : 0;
    // For kOwn, exactly replyBytes reply bytes land in the buffer and every later byte keeps its
    // pattern.
    if (row.reply == pellick::ReplyRule::kOwn) {
      ASSERT_GE(reply.size(), row.replyBytes);
      EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + row.replyBytes, buffer.begin()));
      EXPECT_TRUE(std::equal(buffer.begin() + row.replyBytes, buffer.end(),
                             before.begin() + row.replyBytes));
    } else if (row.reply == pellick::ReplyRule::kBatch && code == row.code) {
      EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buffer.begin()));
      EXPECT_TRUE(std::equal(buffer.begin() + reply.size(), buffer.end(),
                             before.begin() + reply.size()));
    } else if (row.reply == pellick::ReplyRule::kBatch) {
      EXPECT_EQ(code, 0x85);
      EXPECT_EQ(buffer[0], 0);
      EXPECT_TRUE(std::equal(buffer.begin() + 1, buffer.end(), before.begin() + 1));
    } else {
      EXPECT_EQ(code, 0x81);
      EXPECT_EQ(buffer, before);
    }
  }
  // Requests the simulator could not parse are logged separately; none may appear.
  EXPECT_TRUE(sim().badRequests().empty());
}

// With no records the export writes only the zero count and leaves the rest as kFill.
TEST_P(Commands, GetEventWithNothingToCollectWritesOnlyTheCountByte) {
  std::vector<std::uint8_t> buffer(kBatchBuffer, kFill);
  ASSERT_EQ(GetEvent(9, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(std::all_of(buffer.begin() + 1, buffer.end(), [](auto b) { return b == kFill; }));
}

// Records take 25 bytes each: records[0] starts at 1 and records[1] at 26, so two records plus the
// count byte fill 51 bytes. Twelve more are added, the same two come back until ClrMultiPenData
// acknowledges 2, and then a batch of 12 starts at records[2].
TEST_P(Commands, ABatchIsCopiedExactlyAndStaysUntilAcknowledged) {
  const auto records = termsim::RecordGenerator(9).make(14);
  sim().addRecords(terminal().id(), {records.begin(), records.begin() + 2});
  std::vector<std::uint8_t> buffer(kBatchBuffer, kFill);
  ASSERT_EQ(GetEvent(9, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_TRUE(std::equal(records[0].begin(), records[0].end(), buffer.begin() + 1));
  EXPECT_TRUE(std::equal(records[1].begin(), records[1].end(), buffer.begin() + 26));
  EXPECT_EQ(buffer[51], kFill);  // exactly 51 bytes copied

  // Unacknowledged, the same batch comes again; acknowledged, it is gone.
  sim().addRecords(terminal().id(), {records.begin() + 2, records.end()});
  std::vector<std::uint8_t> again(kBatchBuffer, kFill);
  ASSERT_EQ(GetEvent(9, again.data()), 1);
  EXPECT_EQ(again[0], 2);
  // The count to acknowledge, high byte first.
  const std::uint8_t two[4] = {0, 0, 0, 2};
  ASSERT_EQ(ClrMultiPenData(9, two), 1);
  EXPECT_EQ(sim().state(terminal().id()).acknowledged, 2u);
  ASSERT_EQ(GetEvent(9, again.data()), 1);
  EXPECT_EQ(again[0], 12);  // the terminal's batch size
  EXPECT_TRUE(std::equal(records[2].begin(), records[2].end(), again.begin() + 1));
}

// 23 records fill 1 + 23·25 = 576 bytes, so index 575 is written and 576 onward are untouched.
TEST_P(Commands, ABatchOf23RecordsFitsA591ByteBuffer) {
  terminal().Inject(termsim::FaultKind::FullBatch23, 1);
  std::vector<std::uint8_t> buffer(kBatchBuffer, kFill);
  ASSERT_EQ(GetEvent(9, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 23);
  EXPECT_NE(buffer[575], kFill);
  EXPECT_TRUE(std::all_of(buffer.begin() + 576, buffer.end(), [](auto b) { return b == kFill; }));
}

// The count byte says 7 but only 51 bytes are copied, not 1 + 7·25 = 176.
TEST_P(Commands, ABatchIsPassedOnAsSentEvenWhenItsCountLies) {
  sim().addRecords(terminal().id(), termsim::RecordGenerator(9).make(2));
  terminal().Inject(termsim::FaultKind::LyingBatchCount, 1);  // says 7, carries 2
  std::vector<std::uint8_t> buffer(kBatchBuffer, kFill);
  ASSERT_EQ(GetEvent(9, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[51], kFill);
}

TEST_P(Commands, GetDownLoadReadsFromTheGivenOffset) {
  const auto records = termsim::RecordGenerator(9).make(5);
  sim().addRecords(terminal().id(), records);
  std::vector<std::uint8_t> buffer(kBatchBuffer, kFill);
  // A big-endian offset of 3 leaves records 3 and 4 of the five, so the count is 2.
  buffer[0] = 0, buffer[1] = 0, buffer[2] = 0, buffer[3] = 3;  // three already fetched
  ASSERT_EQ(GetDownLoad(9, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_TRUE(std::equal(records[3].begin(), records[3].end(), buffer.begin() + 1));
}

// A count byte followed by entries of 26 bytes each, all filled with 0x31.
Bytes Menu(std::uint8_t entries) {
  Bytes menu(1 + 26 * std::size_t{entries}, 0x31);
  menu[0] = entries;
  return menu;
}

// 20 entries give L = 26·20 + 2 = 522. A count of 24 would give 626, so both menu exports return 0
// and no request is logged. clearLogs keeps the two earlier requests out of that check.
TEST_P(Commands, AMenuOfUpTo23EntriesIsSentAnd24AreRefusedWithoutAFrame) {
  const Bytes twenty = Menu(20);
  ASSERT_EQ(SetMenuMode(9, twenty.data()), 1);
  EXPECT_EQ(LastRequest().payloadSize, 521u);  // L = 522
  const Bytes most = Menu(23);
  ASSERT_EQ(SetMenuMode(9, most.data()), 1);
  EXPECT_EQ(LastRequest().payloadSize, 599u);  // L = 600, the largest request

  sim().clearLogs();
  const Bytes tooMany = Menu(24);
  EXPECT_EQ(SetMenuMode(9, tooMany.data()), 0);
  EXPECT_EQ(SetMealAmount(9, tooMany.data()), 0);
  EXPECT_TRUE(sim().requests().empty());
  EXPECT_TRUE(sim().badRequests().empty());
}

// A type byte of 1 and a count of 10 give L = 15, so the payload is 14 bytes.
TEST_P(Commands, WirelessParametersSendTheirOwnLength) {
  Bytes parameters(20, 0x42);
  parameters[0] = 1;
  parameters[1] = 10;
  ASSERT_EQ(SetGPRSParam(9, parameters.data()), 1);
  EXPECT_EQ(LastRequest().payloadSize, 14u);  // L = 15
}

// All three are logged, each with an empty payload.
TEST_P(Commands, TerminalOnlyCommandsSendNoPayload) {
  ASSERT_EQ(SetCleBreakuser(9), 1);
  ASSERT_EQ(ClrData(9), 1);
  ASSERT_EQ(ClrResult(9), 1);
  for (const auto& request : terminal().Requests()) EXPECT_EQ(request.payloadSize, 0u);
  EXPECT_EQ(terminal().Requests().size(), 3u);
}

// A null buffer returns 0 before any frame is sent, whether it is a read or a write command.
TEST_P(Commands, AMissingBufferFailsWithoutAFrame) {
  EXPECT_EQ(GetEvent(9, nullptr), 0);
  EXPECT_EQ(SetTime(9, nullptr), 0);
  EXPECT_TRUE(sim().requests().empty());
}

// Test names end in the link name that ParamName gives.
INSTANTIATE_TEST_SUITE_P(BothLinks, Commands, ::testing::Values(LinkKind::kSerial, LinkKind::kTcp),
                         ParamName);

}  // namespace
}  // namespace pellick_test
