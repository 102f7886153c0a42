/*
 * Builds request frames and recognises replies. ReceiveReply feeds the incoming bytes one at a
 * time to a PreambleDetector until FE FE 02 is complete. ReceiveFrame then reads the address and
 * L, reads the rest of the frame, and checks the CRC, the code and the data size before it copies
 * the payload out. A frame that fails any check leaves the caller's buffer untouched.
 */
#include "corvash/reader_frame.h"

#include <cstring>

#include "pellick/serial/crc16.h"

namespace corvash {
namespace {

constexpr std::uint8_t kPreamble[] = {0xFE, 0xFE, 0x02};

// Reads the frame after a preamble: address and L first, then the L + 2 bytes that L says
// follow, never more than the K bytes the command's reply may take.
bool ReceiveFrame(ByteSource& source, const ReplyRule& rule, std::uint8_t* data) {
  FrameBuffer frame{};
  if (!source.Read(frame.data(), 3)) return false;
  if (frame[0] != rule.expectedAddress && frame[0] != kReaderAddress) return false;
  // L is sent high byte first, for example 00 05 gives L = 5, so 7 more bytes are read: the code,
  // 4 data bytes and 2 CRC bytes.
  const std::size_t length = static_cast<std::size_t>(frame[1]) << 8 | frame[2];
  // L + 5 is the frame from the address through the CRC. Because replySize is dataSize + 6, an
  // oversized L is refused before it could overrun the frame buffer.
  if (length < 1 || length > kMaxFrameL || length + 5 > rule.replySize) return false;
  if (!source.Read(frame.data() + 3, length + 2)) return false;
  // The check covers the whole frame from the address byte through the two CRC bytes.
  if (!serial::CrcCheckPasses(frame.data(), length + 5)) return false;
  if (frame[3] != rule.acceptedCode || length - 1 != rule.dataSize) return false;
  if (rule.dataSize > 0) std::memcpy(data, frame.data() + 4, rule.dataSize);
  return true;
}

}  // namespace

std::size_t BuildRequest(std::uint8_t code, const std::uint8_t* payload, std::size_t payloadSize, FrameBuffer& out) {
  const std::size_t length = payloadSize + 1;
  if (length > kMaxFrameL) return 0;
  std::memcpy(out.data(), kPreamble, sizeof kPreamble);
  out[3] = kReaderAddress;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length & 0xFF);
  out[6] = code;
  if (payloadSize > 0) std::memcpy(out.data() + 7, payload, payloadSize);
  // The CRC covers L + 3 bytes from the address on. For example a 6-byte key payload gives L = 7,
  // a CRC over 10 bytes and a 15-byte request.
  const serial::CrcBytes crc = serial::CrcOf(out.data() + 3, length + 3);
  out[6 + length] = crc.first;
  out[7 + length] = crc.second;
  return length + 8;
}

bool PreambleDetector::Step(int byte) {
  if (phase_ == 0) {
    count_ = 0;
    phase_ = 1;
  }
  if (phase_ == 1) {
    // Any byte that is not FE, a timed-out -1 included, resets the detector, and its next call
    // starts counting from zero again.
    if (byte == 0xFE) {
      if (++count_ == 2) phase_ = 2;
    } else {
      phase_ = 0;
    }
    return false;
  }
  count_ = 0;
  phase_ = 0;
  return byte == 0x02;
}

bool ReceiveReply(ByteSource& source, const ReplyRule& rule, std::uint8_t* data) {
  PreambleDetector detector;
  // left is checked only after Step, so scanLimit + 1 reads are tried, for example 21 when N = 20,
  // and a timed-out read uses one up.
  for (int left = rule.scanLimit;; --left) {
    std::uint8_t byte = 0;
    const int scanned = source.Read(&byte, 1) ? byte : -1;
    // Once a preamble completes, that one frame decides the result; scanning does not resume after
    // a bad frame.
    if (detector.Step(scanned)) return ReceiveFrame(source, rule, data);
    if (left == 0) return false;
  }
}

}  // namespace corvash
