#include "pellick/term_frame.h"

#include <cstring>

#include "pellick/serial/crc16.h"

namespace pellick {

bool BuildRequest(std::uint8_t terminal, std::uint8_t code, const std::uint8_t* payload,
                  std::size_t payloadSize, RequestFrame& frame) {
  const std::size_t length = payloadSize + 1;
  if (length > kMaxRequestLength) return false;
  std::uint8_t* out = frame.bytes.data();
  std::memcpy(out, kPreamble, sizeof kPreamble);
  out[3] = terminal;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length & 0xFF);
  out[6] = code;
  if (payloadSize > 0) std::memcpy(out + 7, payload, payloadSize);
  const auto crc = serial::CrcOf(out + 3, length + 3);
  out[6 + length] = crc.first;
  out[7 + length] = crc.second;
  frame.size = length + kFrameOverhead;
  return true;
}

ReceiveOutcome FrameReceiver::Receive(ByteReader& reader, std::uint8_t expectedTerminal,
                                      ReplyFrame& reply) {
  std::uint8_t* bytes = reply.bytes_.data();
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    if (!reader.ReadByte(bytes[i])) return ReceiveOutcome::kReadFailed;
  }
  if (std::memcmp(bytes, kPreamble, sizeof kPreamble) != 0) return ReceiveOutcome::kBadFrame;

  const std::size_t length = reply.length();
  // A reply announcing more than it may hold fails at once, before any more of it is read: every
  // byte gets a wait of its own, so a terminal that trickles out a long frame would otherwise hold
  // the call for as long as the frame lasts. What follows its header stays in the link's input,
  // like the rest of any other bad frame.
  if (length > kMaxReplyLength) return ReceiveOutcome::kBadFrame;
  const std::size_t rest = length + 2;  // code, payload, CRC
  for (std::size_t i = 0; i < rest; ++i) {
    if (!reader.ReadByte(bytes[kHeaderSize + i])) return ReceiveOutcome::kReadFailed;
  }
  if (length == 0) return ReceiveOutcome::kBadFrame;  // not even a reply code
  if (reply.terminal() != expectedTerminal && reply.terminal() != kAnyTerminal) {
    return ReceiveOutcome::kBadFrame;
  }
  if (!serial::CrcCheckPasses(bytes + 3, length + 5)) return ReceiveOutcome::kBadFrame;
  return ReceiveOutcome::kFrame;
}

bool FrameCrc(const std::uint8_t* frame, std::uint8_t& first, std::uint8_t& second) {
  // Byte by byte, so that nothing past a mismatch is read.
  if (frame[0] != kPreamble[0] || frame[1] != kPreamble[1] || frame[2] != kPreamble[2]) {
    return false;
  }
  const std::size_t length = (std::size_t{frame[4]} << 8) | frame[5];
  // The CRC bytes of the frame would lie at 6 + L and 7 + L: the frame must fit in 608 bytes.
  if (length + kFrameOverhead > kMaxRequestFrame) return false;
  const auto crc = serial::CrcOf(frame + 3, length + 3);
  first = crc.first;
  second = crc.second;
  return true;
}

}  // namespace pellick
