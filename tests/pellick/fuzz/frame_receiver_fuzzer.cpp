// Fuzzes the reply frame receiver and the copying of accepted replies into callers' buffers.
//
// Input: [0] the terminal asked, [1] which command's reply handling to use, [2] flags (bit 0:
// give the first frame on the wire its correct CRC, so that well-formed frames get explored),
// then the bytes the link delivers. Every caller buffer is a heap block of exactly the size
// the library promises to stay within, so AddressSanitizer reports any byte written past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pellick/command_table.h"
#include "pellick/serial/crc16.h"
#include "pellick/term_frame.h"

namespace {

class WireBytes final : public pellick::ByteReader {
 public:
  WireBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ReadByte(std::uint8_t& byte) override {
    if (position_ >= size_) return false;
    byte = data_[position_++];
    return true;
  }
  bool Dry() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

void FixFirstCrc(std::vector<std::uint8_t>& wire) {
  if (wire.size() < pellick::kHeaderSize) return;
  const std::size_t length = (std::size_t{wire[4]} << 8) | wire[5];
  if (length + pellick::kFrameOverhead > wire.size()) return;
  const auto crc = serial::CrcOf(wire.data() + 3, length + 3);
  wire[6 + length] = crc.first;
  wire[7 + length] = crc.second;
}

std::size_t PromisedBufferSize(const pellick::CommandDescriptor& command) {
  switch (command.reply) {
    case pellick::ReplyRule::kOwn:
      return command.replyBytes;
    case pellick::ReplyRule::kBatch:
      return pellick::kMaxBatchBytes;
    case pellick::ReplyRule::kAck:
      break;
  }
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t count = 0;
  const pellick::CommandDescriptor* table = pellick::CommandTable(&count);
  const std::uint8_t terminal = data[0];
  const pellick::CommandDescriptor& command = table[data[1] % count];
  std::vector<std::uint8_t> wire(data + 3, data + size);
  if (data[2] & 1) FixFirstCrc(wire);

  WireBytes link(wire.data(), wire.size());
  while (!link.Dry()) {
    pellick::ReplyFrame reply;
    if (pellick::FrameReceiver::Receive(link, terminal, reply) != pellick::ReceiveOutcome::kFrame) {
      continue;
    }
    if (!pellick::ReplyAccepted(command, reply.code())) continue;
    const std::size_t bufferSize = PromisedBufferSize(command);
    auto* buffer = new std::uint8_t[bufferSize];
    std::memset(buffer, 0xEE, bufferSize);
    pellick::CopyReply(command, reply, buffer);
    delete[] buffer;
  }
  return 0;
}
