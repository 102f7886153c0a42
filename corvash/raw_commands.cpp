/*
 * Turns each raw reader command into one reader transaction by looking up its row in a table. The
 * row's payload rule copies the request bytes out of the caller's buffer. Its reply kind decides
 * how many bytes of an accepted reply are written back into that same buffer. RunRawCommand builds
 * the payload first, so a bad block count is refused before any I/O, and then hands a
 * ReaderRequest to ReaderTransaction.
 */
#include "corvash/raw_commands.h"

#include <cstring>
#include <iterator>

#include "corvash/reader_transaction.h"

namespace corvash {
namespace {

// Commands that return no data expect this acknowledgement code instead of their own code.
constexpr std::uint8_t kAck = 0x81;

// How a command's request payload is taken from the caller's buffer.
enum class PayloadRule {
  Key,             // data[0..5]
  BlockRange,      // data[0] first block, data[1] count
  BlockWrite,      // data[0] first block, data[1] count, count * 16 bytes
  ValueOperand,    // data[0] block, data[1..4]
  SingleBlock,     // data[0]
  InitSkipFirst,   // data[1..16]
  InitOneFour,     // 0x00, data[1..16]
  InitFreeSerion,  // data[0], data[2..17]
  None,
};

// What an accepted reply carries back into the caller's buffer.
enum class ReplyData { None, Blocks, Value, Serial };

// scanLimit becomes the N of the reply rule. The initialisation commands get the longer limits of
// 100 and 150 bytes.
struct RawCommand {
  std::uint8_t code;
  PayloadRule payload;
  int scanLimit;
  ReplyData reply;
};

// The row order is the index, since RunRawCommand reads kRawCommands[id]. Both initialisation
// variants use code 0x99 and differ only in how the payload is laid out.
constexpr RawCommand kRawCommands[] = {
    /* SetCwPass          */ {0x91, PayloadRule::Key, 20, ReplyData::None},
    /* DirectRreadCard    */ {0x92, PayloadRule::BlockRange, 50, ReplyData::Blocks},
    /* DirectWriteCard    */ {0x93, PayloadRule::BlockWrite, 50, ReplyData::None},
    /* DirectPlusValue    */ {0x94, PayloadRule::ValueOperand, 50, ReplyData::None},
    /* DirectSubValue     */ {0x95, PayloadRule::ValueOperand, 50, ReplyData::None},
    /* DirectInitValue    */ {0x96, PayloadRule::ValueOperand, 50, ReplyData::None},
    /* DirectReadValue    */ {0x97, PayloadRule::SingleBlock, 50, ReplyData::Value},
    /* CardInitialization */ {0x98, PayloadRule::InitSkipFirst, 150, ReplyData::None},
    /* CardInitOneFour    */ {0x99, PayloadRule::InitOneFour, 100, ReplyData::None},
    /* CardInitFreeSerion */ {0x99, PayloadRule::InitFreeSerion, 100, ReplyData::None},
    /* CardSerialNumber   */ {0x9A, PayloadRule::None, 50, ReplyData::Serial},
};

// This checks only the number of rows, so two swapped rows would still compile.
static_assert(std::size(kRawCommands) == static_cast<std::size_t>(RawCommandId::CardSerialNumber) + 1,
              "one row per raw command, in the order of RawCommandId");

// Five blocks give 2 + 80 = 82 payload bytes, so L = 83 stays within the 84 limit.
bool BlockCountFits(std::uint8_t count) { return count >= 1 && count <= kMaxBlocksPerTransfer; }

// The request payload of `rule` from `data`; its size, or -1 when the block count is refused.
int BuildPayload(PayloadRule rule, const std::uint8_t* data, std::uint8_t* payload) {
  switch (rule) {
    case PayloadRule::Key: std::memcpy(payload, data, 6); return 6;
    case PayloadRule::BlockRange:
      if (!BlockCountFits(data[1])) return -1;
      std::memcpy(payload, data, 2);
      return 2;
    case PayloadRule::BlockWrite: {
      if (!BlockCountFits(data[1])) return -1;
      // For example a count of 3 gives 2 + 48 = 50 bytes, all taken from the caller's buffer,
      // which must hold that many.
      const int size = 2 + 16 * data[1];
      std::memcpy(payload, data, static_cast<std::size_t>(size));
      return size;
    }
    case PayloadRule::ValueOperand: std::memcpy(payload, data, 5); return 5;
    case PayloadRule::SingleBlock: payload[0] = data[0]; return 1;
    case PayloadRule::InitSkipFirst: std::memcpy(payload, data + 1, 16); return 16;
    case PayloadRule::InitOneFour:
      payload[0] = 0x00;
      std::memcpy(payload + 1, data + 1, 16);
      return 17;
    case PayloadRule::InitFreeSerion:
      payload[0] = data[0];
      std::memcpy(payload + 1, data + 2, 16);
      return 17;
    case PayloadRule::None: return 0;
  }
  // Reached only for a value outside the enumerators; -1 makes RunRawCommand refuse it like a bad
  // count.
  return -1;
}

std::size_t ReplyDataSize(ReplyData reply, const std::uint8_t* data) {
  switch (reply) {
    case ReplyData::None: return 0;
    // This uses the count the caller put in data[1], which BuildPayload has already limited to
    // 1..5. For example a count of 2 expects 32 bytes.
    case ReplyData::Blocks: return 16u * data[1];
    case ReplyData::Value: return 4;
    case ReplyData::Serial: return 5;
  }
  return 0;
}

}  // namespace

bool RunRawCommand(RawCommandId id, int port, int baud, unsigned address, std::uint8_t* data) {
  if (data == nullptr) return false;
  const RawCommand& command = kRawCommands[static_cast<int>(id)];
  // Sized for the largest L, so any payload BuildPayload returns fits in it.
  std::uint8_t payload[kMaxFrameL];
  const int payloadSize = BuildPayload(command.payload, data, payload);
  if (payloadSize < 0) return false;
  // The size is taken before the transaction, because an accepted reply overwrites data from byte
  // 0, including the count in data[1].
  const std::size_t dataSize = ReplyDataSize(command.reply, data);
  const ReaderRequest request{command.code, payload, static_cast<std::size_t>(payloadSize), command.scanLimit,
                              command.reply == ReplyData::None ? kAck : command.code, dataSize};
  return ReaderTransaction(port, baud, address, request, data);
}

}  // namespace corvash
