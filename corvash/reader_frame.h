// The reader's frame and the receiving half of a transaction, independent of the port so that
// they can be exercised on plain bytes.
//
// Frame: FE FE 02, address (0xFF in a request), L = 1 + payload length (high byte first,
// 1..84), the command or reply code, the payload, and the CRC-16 over address..payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvash {

inline constexpr int kMaxFrameL = 84;
inline constexpr std::uint8_t kReaderAddress = 0xFF;
// Preamble, address, two L bytes, code, the largest payload and the CRC.
inline constexpr std::size_t kMaxFrameBytes = 3 + 3 + kMaxFrameL + 2;

using FrameBuffer = std::array<std::uint8_t, kMaxFrameBytes>;

// Builds a request addressed 0xFF into `out`; returns its size, or 0 (nothing built) when the
// payload does not fit L <= 84.
std::size_t BuildRequest(std::uint8_t code, const std::uint8_t* payload, std::size_t payloadSize, FrameBuffer& out);

// Where reply bytes come from. Read fills exactly `size` bytes or returns false (time-out,
// closed line); a one-byte read gives up after 200 ms.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(std::uint8_t* buffer, std::size_t size) = 0;
};

// Watches the bytes for FE FE 02. Two FE bytes move it to the third phase, where any byte
// resets it, so FE FE FE 02 is not a preamble.
class PreambleDetector {
 public:
  // One byte (or -1 for a read that timed out); true when it completes the preamble.
  bool Step(int byte);

 private:
  int phase_ = 0;
  int count_ = 0;
};

// What a transaction accepts as its reply.
struct ReplyRule {
  std::uint8_t expectedAddress;  // accepted besides 0xFF
  std::size_t replySize;         // K: the reply's bytes from the address byte on
  int scanLimit;                 // N: at most N + 1 bytes are scanned for the preamble
  std::uint8_t acceptedCode;
  std::size_t dataSize;          // bytes the reply carries after its code, copied to `data`
};

// Scans for the preamble with a fresh detector and reads the frame that follows. True when a
// frame with the expected address, a good CRC, the accepted code and exactly `dataSize`
// payload bytes came; its payload is then copied into `data` (which holds dataSize bytes).
bool ReceiveReply(ByteSource& source, const ReplyRule& rule, std::uint8_t* data);

}  // namespace corvash
