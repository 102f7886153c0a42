/*
 * Checks the command table that pellick::CommandTable hands out as a pointer plus a row count. The
 * tests confirm that codes and names are unique and cover an exact code set, and that each
 * command's request length, receive attempts and reply rule are right. They also check which
 * commands are called without a buffer, and how menu and wireless request lengths follow count
 * bytes in the caller's buffer. Every test reads the rows through Rows(), and lengths are always
 * taken through RequestLength.
 */
#include "pellick/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using pellick::CommandDescriptor;

// Copies the table into a vector; CommandTable reports its row count through the out-parameter.
std::vector<CommandDescriptor> Rows() {
  std::size_t count = 0;
  const CommandDescriptor* rows = pellick::CommandTable(&count);
  return {rows, rows + count};
}

// 0x20..0x29 gives 10 codes and 0x50..0x80 gives 49, so 59 in all. With no duplicate codes and a
// count of 59, each code of the set belongs to exactly one row and no other code appears.
TEST(CommandTable, EveryCodeOfTheSetIsUsedByExactlyOneExport) {
  std::set<int> codes;
  std::set<std::string> names;
  for (const auto& row : Rows()) {
    // insert().second is false when the code was already seen, which flags a duplicate.
    EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
  std::set<int> expected;
  for (int code = 0x20; code <= 0x29; ++code) expected.insert(code);
  for (int code = 0x50; code <= 0x80; ++code) expected.insert(code);
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(Rows().size(), 59u);
}

// L of each fixed-size request, N and what the reply yields.
struct Expected {
  // Total request length L as RequestLength returns it, including the command code byte: GetName
  // has no payload and L = 1.
  std::size_t length;
  int attempts;
  pellick::ReplyRule reply;
  // Bytes of a kOwn reply copied to the caller; zero for the other rules here.
  std::size_t replyBytes;
};

TEST(CommandTable, RowsMatchTheTerminalsCommandSet) {
  using R = pellick::ReplyRule;
  const std::map<std::string, Expected> expected = {
      {"GetName", {1, 20, R::kOwn, 37}},        {"GetTime", {1, 20, R::kOwn, 8}},
      {"GetIcBreakuser", {4, 50, R::kAck, 0}},  {"GetDataPiont", {5, 20, R::kAck, 0}},
      {"GetMaxRecord", {1, 20, R::kOwn, 4}},    {"GetRecord", {2, 20, R::kOwn, 4}},
      {"GetStatMoney", {2, 20, R::kOwn, 4}},    {"GetEvent", {1, 50, R::kBatch, 0}},
      {"GetDownLoad", {5, 50, R::kBatch, 0}},   {"GetResult", {4, 20, R::kOwn, 6}},
      {"SetTime", {9, 20, R::kAck, 0}},         {"SetIcBreakuser", {4, 50, R::kAck, 0}},
      {"SetCleBreakuser", {1, 20, R::kAck, 0}}, {"SetCwPass", {7, 20, R::kAck, 0}},
      {"SetTimeBucket", {9, 20, R::kAck, 0}},   {"SetExpenditure", {6, 20, R::kAck, 0}},
      {"SetSale", {4, 20, R::kAck, 0}},         {"SetMaxExpenditure", {5, 20, R::kAck, 0}},
      {"SetPrintLogTab", {33, 20, R::kAck, 0}}, {"SetLogTab", {17, 20, R::kAck, 0}},
      {"SetModeNo", {12, 20, R::kAck, 0}},      {"ClrData", {1, 20, R::kAck, 0}},
      {"ClrMultiPenData", {5, 20, R::kAck, 0}}, {"SetLevelSubsidy", {51, 20, R::kAck, 0}},
      {"ClearSubsidyTime", {72, 20, R::kAck, 0}}, {"SetLevelSubsidyTime", {4, 20, R::kAck, 0}},
      {"SetPoints", {4, 50, R::kAck, 0}},       {"SetPreferenceTimes", {3, 50, R::kAck, 0}},
      {"SetPreference", {6, 20, R::kAck, 0}},   {"SetResult", {8, 20, R::kAck, 0}},
      {"SetStartResult", {4, 20, R::kAck, 0}},  {"ClrResult", {1, 20, R::kAck, 0}},
      {"DelResult", {4, 20, R::kAck, 0}},       {"SetTimeBasedBilling", {15, 20, R::kAck, 0}},
      {"SetSSID", {33, 20, R::kAck, 0}},        {"SetKEY", {64, 20, R::kAck, 0}},
      {"SetHanZiLib", {515, 50, R::kAck, 0}},   {"SetFTHanZiLib", {515, 50, R::kAck, 0}},
      {"SetEquipmentSer", {17, 20, R::kAck, 0}},
  };
  // A zeroed buffer, bigger than the largest fixed payload (515), since RequestLength takes the
  // caller's buffer.
  const std::vector<std::uint8_t> buffer(600, 0);
  for (const auto& row : Rows()) {
    const auto it = expected.find(row.name);
    // Named rows are checked field by field; any row not named must fall into one of the two cases
    // below.
    if (it != expected.end()) {
      EXPECT_EQ(pellick::RequestLength(row, buffer.data()), it->second.length) << row.name;
      EXPECT_EQ(row.receiveAttempts, it->second.attempts) << row.name;
      EXPECT_EQ(row.reply, it->second.reply) << row.name;
      EXPECT_EQ(row.replyBytes, it->second.replyBytes) << row.name;
    } else if (row.payload == pellick::PayloadRule::kFixed && row.payloadBytes == 1) {
      // The many one-byte switches.
      EXPECT_EQ(pellick::RequestLength(row, buffer.data()), 2u) << row.name;
      // One payload byte plus the code byte gives L = 2.
      EXPECT_EQ(row.receiveAttempts, 20) << row.name;
      EXPECT_EQ(row.reply, R::kAck) << row.name;
    } else {
      // Menu and wireless lengths depend on count bytes in the buffer, so they are tested
      // separately below.
      EXPECT_TRUE(row.payload == pellick::PayloadRule::kMenu ||
                  row.payload == pellick::PayloadRule::kWireless)
          << row.name;
    }
  }
}

// These three are the only rows with takesBuffer false; callers invoke them with just the terminal
// number.
TEST(CommandTable, OnlyTheThreeTerminalOnlyCommandsTakeNoBuffer) {
  std::set<std::string> withoutBuffer;
  for (const auto& row : Rows()) {
    if (!row.takesBuffer) withoutBuffer.insert(row.name);
  }
  EXPECT_EQ(withoutBuffer, (std::set<std::string>{"SetCleBreakuser", "ClrData", "ClrResult"}));
}

TEST(CommandTable, MenuAndWirelessLengthsFollowTheirCountBytes) {
  const auto& menu = pellick::Describe(pellick::CommandId::SetMenuMode);
  const auto& meals = pellick::Describe(pellick::CommandId::SetMealAmount);
  const auto& wireless = pellick::Describe(pellick::CommandId::SetGPRSParam);
  EXPECT_EQ(menu.receiveAttempts, 150);
  EXPECT_EQ(meals.receiveAttempts, 100);
  // 625 bytes holds a count byte plus 24 entries of 26 bytes.
  std::vector<std::uint8_t> buffer(26 * 24 + 1, 0);
  // L = 26·n + 2: 0 entries gives 2, 23 gives 600, 24 gives 626. RequestLength still computes 24
  // entries, although SetMenuMode refuses them.
  for (std::uint8_t entries : {0, 1, 20, 23, 24}) {
    buffer[0] = entries;
    EXPECT_EQ(pellick::RequestLength(menu, buffer.data()), 26u * entries + 2);
    EXPECT_EQ(pellick::RequestLength(meals, buffer.data()), 26u * entries + 2);
  }
  buffer[0] = 1;  // type byte
  buffer[1] = 10;
  // With type byte 1 and count 10, L is 15. A null buffer yields 0 instead of being read.
  EXPECT_EQ(pellick::RequestLength(wireless, buffer.data()), 15u);
  EXPECT_EQ(pellick::RequestLength(wireless, nullptr), 0u);
}

}  // namespace
