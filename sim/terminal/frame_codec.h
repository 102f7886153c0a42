// The terminal frame as the consumption terminals speak it, coded independently of
// the Pellick library (own bitwise CRC, own framing), so that the simulator checks
// the library instead of mirroring it.
//
//   FE FE 02 | terminal | L (2 bytes, high first) | code | payload (L-1) | CRC lo | CRC hi
//
// The CRC is CRC-16/MODBUS over terminal..payload, sent low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace termsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kFrameOverhead = 8;    // preamble 3, terminal 1, L 2, CRC 2
inline constexpr std::size_t kMaxRequestLength = 600;  // largest L of a request

// CRC-16/MODBUS (reflected polynomial 0xA001, start 0xFFFF), computed bit by bit.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// A whole frame: preamble, terminal byte, L, code, payload and CRC.
Bytes encodeFrame(std::uint8_t terminal, std::uint8_t code, std::span<const std::uint8_t> payload);

// One decoded frame.
struct Frame {
    std::uint8_t terminal = 0;
    std::uint8_t code = 0;
    Bytes payload;
    Bytes raw;  // the frame's bytes as received, preamble to CRC
};

// Splits a byte stream into frames. Bytes before a preamble are skipped; a frame
// whose L is 0 or above kMaxRequestLength, or whose CRC is wrong, is reported as
// an error and the search for the next preamble resumes after its first byte.
class FrameDecoder {
public:
    struct Result {
        std::optional<Frame> frame;  // a good frame
        std::string error;           // set when a damaged frame was dropped
        Bytes errorBytes;            // the bytes of that damaged frame
    };

    void feed(std::span<const std::uint8_t> bytes);
    // Next frame or error; empty Result (no frame, no error) when more bytes are needed.
    Result next();
    // Drops everything received (the line was closed).
    void reset();
    // Gives up the frame being received (its bytes stopped arriving): the search for a
    // preamble resumes after its first byte.
    void skipPartialFrame();
    bool hasPartialFrame() const { return !buffer_.empty(); }

private:
    Bytes buffer_;
};

}  // namespace termsim
