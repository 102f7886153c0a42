// The terminal frame, in both directions (multi-byte numbers big-endian):
//
//   FE FE 02 | terminal | L high | L low | code | payload (L - 1 bytes) | CRC first | CRC second
//
// L = 1 + payload length. The CRC covers the terminal byte up to the last payload byte. A
// request has 1 <= L <= 600 (at most 608 bytes on the wire); a reply is kept whole in 600
// bytes, so a reply whose header announces L > 592 is refused as soon as the header is in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellick {

inline constexpr std::uint8_t kPreamble[3] = {0xFE, 0xFE, 0x02};
inline constexpr std::size_t kHeaderSize = 6;       // preamble, terminal, L
inline constexpr std::size_t kFrameOverhead = 8;    // header and CRC around code + payload
inline constexpr std::size_t kMaxRequestLength = 600;
inline constexpr std::size_t kMaxRequestFrame = kMaxRequestLength + kFrameOverhead;  // 608
inline constexpr std::size_t kReplyAreaSize = 600;
inline constexpr std::size_t kMaxReplyLength = kReplyAreaSize - kFrameOverhead;      // 592
inline constexpr std::uint8_t kAnyTerminal = 0xFF;  // a reply addressed to whoever asked

// A request frame ready to send.
struct RequestFrame {
  std::array<std::uint8_t, kMaxRequestFrame> bytes{};
  std::size_t size = 0;
};

// Builds the frame of a request to `terminal` with `code` and `payloadSize` bytes of payload.
// False (and nothing built) when L = 1 + payloadSize exceeds 600.
bool BuildRequest(std::uint8_t terminal, std::uint8_t code, const std::uint8_t* payload,
                  std::size_t payloadSize, RequestFrame& frame);

// A received reply, kept whole (preamble to CRC).
class ReplyFrame {
 public:
  std::uint8_t terminal() const { return bytes_[3]; }
  std::size_t length() const { return (std::size_t{bytes_[4]} << 8) | bytes_[5]; }
  std::uint8_t code() const { return bytes_[6]; }
  const std::uint8_t* payload() const { return bytes_.data() + 7; }
  std::size_t payloadSize() const { return length() - 1; }

 private:
  friend class FrameReceiver;
  std::array<std::uint8_t, kReplyAreaSize> bytes_{};
};

// Where a frame's bytes come from, one at a time. False when no byte came (time-out, closed
// connection, error).
class ByteReader {
 public:
  virtual bool ReadByte(std::uint8_t& byte) = 0;

 protected:
  ~ByteReader() = default;
};

enum class ReceiveOutcome {
  kFrame,       // a whole, well-formed frame for the expected terminal
  kReadFailed,  // a byte did not come; the link may still deliver later
  kBadFrame,    // bad preamble, other terminal, bad CRC, or a frame too long or empty
};

// Receives one reply frame byte by byte.
class FrameReceiver {
 public:
  static ReceiveOutcome Receive(ByteReader& reader, std::uint8_t expectedTerminal,
                                ReplyFrame& reply);
};

// The two CRC bytes of a whole frame held by the caller (preamble first), reading no further
// than the frame's own L allows within 608 bytes. False when the frame does not start with the
// preamble or its L does not fit.
bool FrameCrc(const std::uint8_t* frame, std::uint8_t& first, std::uint8_t& second);

}  // namespace pellick
