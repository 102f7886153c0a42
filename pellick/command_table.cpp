/*
 * Turns the command table rows into a constant descriptor array indexed by CommandId and runs each
 * command through CommandExchange. RunCommand looks up a row, rejects a missing buffer, sizes the
 * payload by the row's rule and hands the exchange a CommandReply, which decides which reply codes
 * count and copies an accepted reply into the caller's target.
 */
#include "pellick/command_table.h"

#include <algorithm>
#include <cstring>

#include "pellick/command_exchange.h"
#include "pellick/library_state.h"

namespace pellick {
namespace {

// Each macro expands one row into a CommandDescriptor initialiser; readings and settings take a
// buffer, terminal-only rows do not. The array follows the CommandId enum because both are built
// from the same table.
#define PELLICK_ROW_READING(name, code, payload, payloadBytes, n, reply, replyBytes) \
  {#name, code, PayloadRule::payload, payloadBytes, n, ReplyRule::reply, replyBytes, true},
#define PELLICK_ROW_SETTING(name, code, payload, payloadBytes, n) \
  {#name, code, PayloadRule::payload, payloadBytes, n, ReplyRule::kAck, 0, true},
#define PELLICK_ROW_TERMINAL_ONLY(name, code, n) \
  {#name, code, PayloadRule::kNone, 0, n, ReplyRule::kAck, 0, false},
constexpr CommandDescriptor kCommands[] = {
    PELLICK_COMMAND_TABLE(PELLICK_ROW_READING, PELLICK_ROW_SETTING, PELLICK_ROW_TERMINAL_ONLY)};
#undef PELLICK_ROW_READING
#undef PELLICK_ROW_SETTING
#undef PELLICK_ROW_TERMINAL_ONLY

// kMenu and kWireless read their counts from the buffer, so it must be non-null for them. Example:
// kMenu with buffer[0] = 23 gives 1 + 26 * 23 = 599 bytes; kWireless with buffer[1] = 5 gives 9.
std::size_t PayloadSize(const CommandDescriptor& command, const std::uint8_t* buffer) {
  switch (command.payload) {
    case PayloadRule::kNone:
      return 0;
    case PayloadRule::kFixed:
      return command.payloadBytes;
    case PayloadRule::kMenu:
      return 1 + kMenuEntrySize * buffer[0];
    case PayloadRule::kWireless:
      return std::size_t{buffer[1]} + 4;
  }
  return 0;
}

// Accepts the replies of one command and copies what it keeps into the caller's buffer.
class CommandReply final : public ReplyHandler {
 public:
  CommandReply(const CommandDescriptor& command, std::uint8_t* target)
      : command_(command), target_(target) {}
  bool Accepts(std::uint8_t code) const override { return ReplyAccepted(command_, code); }
  void Take(const ReplyFrame& reply) override { CopyReply(command_, reply, target_); }

 private:
  // Refers to a row of the static table, which outlives every handler.
  const CommandDescriptor& command_;
  std::uint8_t* target_;
};

}  // namespace

const CommandDescriptor* CommandTable(std::size_t* count) {
  *count = std::size(kCommands);
  return kCommands;
}

const CommandDescriptor& Describe(CommandId id) { return kCommands[static_cast<std::size_t>(id)]; }

bool ReplyAccepted(const CommandDescriptor& command, std::uint8_t code) {
  switch (command.reply) {
    case ReplyRule::kAck:
      return code == kAcknowledge;
    case ReplyRule::kOwn:
      return code == command.code;
    case ReplyRule::kBatch:
      return code == command.code || code == kNothingToSend;
  }
  return false;
}

// kAck rows copy nothing. Example for kOwn: GetTime keeps 8 bytes, so a 5-byte reply copies 5 and
// zeroes the last 3.
void CopyReply(const CommandDescriptor& command, const ReplyFrame& reply, std::uint8_t* target) {
  if (command.reply == ReplyRule::kOwn) {
    // A short reply still yields the command's full number of bytes, the rest zero.
    const std::size_t copied = std::min(reply.payloadSize(), command.replyBytes);
    std::memcpy(target, reply.payload(), copied);
    std::memset(target + copied, 0, command.replyBytes - copied);
  } else if (command.reply == ReplyRule::kBatch) {
    // "Nothing to send", or a batch without even its count byte: a batch of no records, and
    // the rest of the buffer as it was.
    if (reply.code() == kNothingToSend || reply.payloadSize() == 0) {
      target[0] = 0;
    } else {
      std::memcpy(target, reply.payload(), reply.payloadSize());
    }
  }
}

std::size_t RequestLength(const CommandDescriptor& command, const std::uint8_t* buffer) {
  // The code byte adds 1 to the payload, so a 23-entry menu gives L = 600.
  if (command.takesBuffer && buffer == nullptr) return 0;
  return PayloadSize(command, buffer) + 1;
}

int RunCommand(CommandId id, unsigned terminal, const std::uint8_t* source, std::uint8_t* target) {
  const CommandDescriptor& command = Describe(id);
  // Both checks fail before the link is touched; settings and terminal-only rows may pass a null
  // target, since an acknowledgement copies nothing.
  if (command.takesBuffer && source == nullptr) return 0;
  if (command.reply != ReplyRule::kAck && target == nullptr) return 0;
  Request request;
  request.terminal = terminal;
  request.code = command.code;
  request.payload = source;
  request.payloadSize = PayloadSize(command, source);
  request.receiveAttempts = command.receiveAttempts;
  CommandReply reply(command, target);
  return CommandExchange(CurrentLink(), CurrentLinkSettings(), request, reply) ? 1 : 0;
}

}  // namespace pellick
