// The terminal command set: one row per exported command. Every export runs CommandExchange
// once with its row's code, payload rule, number of receive attempts N and reply handling.
//
// The rows come in three shapes, by the export's signature:
//   READING(name, code, payload rule, payload bytes, N, reply rule, reply bytes)
//       int name(unsigned terminal, unsigned char* buffer): payload read from and reply data
//       written into the caller's buffer
//   SETTING(name, code, payload rule, payload bytes, N)
//       int name(unsigned terminal, const unsigned char* buffer): acknowledged with 0x81
//   TERMINAL_ONLY(name, code, N)
//       int name(unsigned terminal): no payload, acknowledged with 0x81
//
// Payload rules: kNone; kFixed (the first `payload bytes` of the buffer); kMenu (n = buffer[0],
// then n entries of 26 bytes: L = 26n + 2, so at most 23 entries fit a request); kWireless
// (n = buffer[1], the first n + 4 bytes). Reply rules: kOwn (the command's own code; copies
// `reply bytes` of the reply's payload, zero-filling what a short reply lacks) and kBatch (own
// code: copies the whole payload, at most 591 bytes; 0x85: sets the first byte to 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pellick/term_frame.h"

#define PELLICK_COMMAND_TABLE(READING, SETTING, TERMINAL_ONLY)                  \
  READING(GetName, 0x20, kNone, 0, 20, kOwn, 37)                              \
  READING(GetTime, 0x21, kNone, 0, 20, kOwn, 8)                               \
  SETTING(GetIcBreakuser, 0x22, kFixed, 3, 50)                                \
  SETTING(GetDataPiont, 0x23, kFixed, 4, 20)                                  \
  READING(GetMaxRecord, 0x24, kNone, 0, 20, kOwn, 4)                          \
  READING(GetRecord, 0x25, kFixed, 1, 20, kOwn, 4)                            \
  READING(GetStatMoney, 0x26, kFixed, 1, 20, kOwn, 4)                         \
  READING(GetEvent, 0x27, kNone, 0, 50, kBatch, 0)                            \
  READING(GetDownLoad, 0x28, kFixed, 4, 50, kBatch, 0)                        \
  READING(GetResult, 0x29, kFixed, 3, 20, kOwn, 6)                            \
  SETTING(SetTime, 0x50, kFixed, 8, 20)                                       \
  SETTING(SetIcBreakuser, 0x51, kFixed, 3, 50)                                \
  TERMINAL_ONLY(SetCleBreakuser, 0x52, 20)                                    \
  SETTING(SetLimitTimeSwitch, 0x53, kFixed, 1, 20)                            \
  SETTING(SetCwPass, 0x54, kFixed, 6, 20)                                     \
  SETTING(SetDeviceId, 0x55, kFixed, 1, 20)                                   \
  SETTING(SetCardInterval, 0x56, kFixed, 1, 20)                               \
  SETTING(SetWorkMode, 0x57, kFixed, 1, 20)                                   \
  SETTING(SetBaudRate, 0x58, kFixed, 1, 20)                                   \
  SETTING(SetSectors, 0x59, kFixed, 1, 20)                                    \
  SETTING(SetLanguage, 0x5A, kFixed, 1, 20)                                   \
  SETTING(SetTimeBucket, 0x5B, kFixed, 8, 20)                                 \
  SETTING(SetExpenditure, 0x5C, kFixed, 5, 20)                                \
  SETTING(SetSale, 0x5D, kFixed, 3, 20)                                       \
  SETTING(SetMaxExpenditure, 0x5E, kFixed, 4, 20)                             \
  SETTING(SetPrintLogTab, 0x5F, kFixed, 32, 20)                               \
  SETTING(SetLogTab, 0x60, kFixed, 16, 20)                                    \
  SETTING(SetMenuMode, 0x61, kMenu, 0, 150)                                   \
  SETTING(SetModeNo, 0x62, kFixed, 11, 20)                                    \
  SETTING(SetCwWork, 0x63, kFixed, 1, 20)                                     \
  SETTING(SetModeNoCard, 0x64, kFixed, 1, 20)                                 \
  TERMINAL_ONLY(ClrData, 0x65, 20)                                            \
  SETTING(ClrMultiPenData, 0x66, kFixed, 4, 20)                               \
  SETTING(SetLevelSubsidySwitch, 0x67, kFixed, 1, 20)                         \
  SETTING(SetVoiceSelection, 0x68, kFixed, 1, 20)                             \
  SETTING(SetPrintfs, 0x69, kFixed, 1, 20)                                    \
  SETTING(SetLevelSubsidy, 0x6A, kFixed, 50, 20)                              \
  SETTING(SetMealSwitch, 0x6B, kFixed, 1, 20)                                 \
  SETTING(SetMealAmount, 0x6C, kMenu, 0, 100)                                 \
  SETTING(SetClearSubsidy, 0x6D, kFixed, 1, 20)                               \
  SETTING(ClearSubsidyTime, 0x6E, kFixed, 71, 20)                             \
  SETTING(SetLevelSubsidyTime, 0x6F, kFixed, 3, 20)                           \
  SETTING(SetPoints, 0x70, kFixed, 3, 50)                                     \
  SETTING(SetPointsSwitch, 0x71, kFixed, 1, 20)                               \
  SETTING(SetPreferenceSwitch, 0x72, kFixed, 1, 20)                           \
  SETTING(SetPreferenceTimes, 0x73, kFixed, 2, 50)                            \
  SETTING(SetPreference, 0x74, kFixed, 5, 20)                                 \
  SETTING(SetResult, 0x75, kFixed, 7, 20)                                     \
  SETTING(SetStartResult, 0x76, kFixed, 3, 20)                                \
  TERMINAL_ONLY(ClrResult, 0x77, 20)                                          \
  SETTING(DelResult, 0x78, kFixed, 3, 20)                                     \
  SETTING(SetTimeBasedBilling, 0x79, kFixed, 14, 20)                          \
  SETTING(SetSSID, 0x7A, kFixed, 32, 20)                                      \
  SETTING(SetKEY, 0x7B, kFixed, 63, 20)                                       \
  SETTING(SetLimitAmountSwitch, 0x7C, kFixed, 1, 20)                          \
  SETTING(SetGPRSParam, 0x7D, kWireless, 0, 20)                               \
  SETTING(SetHanZiLib, 0x7E, kFixed, 514, 50)                                 \
  SETTING(SetFTHanZiLib, 0x7F, kFixed, 514, 50)                               \
  SETTING(SetEquipmentSer, 0x80, kFixed, 16, 20)

namespace pellick {

inline constexpr std::uint8_t kAcknowledge = 0x81;
inline constexpr std::uint8_t kNothingToSend = 0x85;
inline constexpr std::size_t kMenuEntrySize = 26;

enum class PayloadRule { kNone, kFixed, kMenu, kWireless };
enum class ReplyRule { kAck, kOwn, kBatch };

struct CommandDescriptor {
  const char* name;
  std::uint8_t code;
  PayloadRule payload;
  std::size_t payloadBytes;  // kFixed only
  int receiveAttempts;       // N
  ReplyRule reply;
  std::size_t replyBytes;    // kOwn only
  bool takesBuffer;
};

#define PELLICK_ID_READING(name, code, payload, payloadBytes, n, reply, replyBytes) name,
#define PELLICK_ID_SETTING(name, code, payload, payloadBytes, n) name,
#define PELLICK_ID_TERMINAL_ONLY(name, code, n) name,
enum class CommandId {
  PELLICK_COMMAND_TABLE(PELLICK_ID_READING, PELLICK_ID_SETTING, PELLICK_ID_TERMINAL_ONLY)
};
#undef PELLICK_ID_READING
#undef PELLICK_ID_SETTING
#undef PELLICK_ID_TERMINAL_ONLY

// The rows of the table, in the order of CommandId.
const CommandDescriptor* CommandTable(std::size_t* count);
const CommandDescriptor& Describe(CommandId id);

// Length L of the request that `command` would send for `buffer`, or 0 when the buffer is
// missing. L may exceed 600: such a request is never framed.
std::size_t RequestLength(const CommandDescriptor& command, const std::uint8_t* buffer);

// The largest record batch a reply can carry: a reply keeps at most 591 payload bytes.
inline constexpr std::size_t kMaxBatchBytes = 591;

// Whether `command` accepts a reply with `code`.
bool ReplyAccepted(const CommandDescriptor& command, std::uint8_t code);

// Copies what `command` keeps of an accepted reply into `target`: nothing for an acknowledged
// command, exactly `replyBytes` for a reading, at most kMaxBatchBytes for a batch.
void CopyReply(const CommandDescriptor& command, const ReplyFrame& reply, std::uint8_t* target);

// Runs one command against the terminal that the current link settings reach. The payload is
// read from `source`, reply data are written to `target` (both the caller's buffer; `target`
// is null for commands that copy nothing back). A command that takes a buffer fails when it
// gets none. Result 1 or 0.
int RunCommand(CommandId id, unsigned terminal, const std::uint8_t* source, std::uint8_t* target);

}  // namespace pellick
