// The reader's frame: FE FE 02, address, L (high byte first), code, payload,
// CRC-16 over address..payload sent low byte first. L = 1 + payload length.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace readersim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kMaxFrameL = 84;
inline constexpr std::uint8_t kRequestAddress = 0xFF;

struct Frame {
    std::uint8_t address = kRequestAddress;
    std::uint8_t code = 0;
    Bytes payload;
};

// Whole frame with preamble and CRC. `lengthField` overrides L (to build
// frames whose L lies about their size); by default L = 1 + payload size.
Bytes encodeFrame(const Frame& frame, std::optional<int> lengthField = std::nullopt);

// Splits a byte stream into request frames.
class FrameParser {
public:
    enum class Outcome { Pending, Complete, BadLength, BadCrc };

    // Takes one byte; on Complete the frame is in frame().
    Outcome feed(std::uint8_t byte);
    const Frame& frame() const { return frame_; }
    bool insideFrame() const { return state_ != State::Hunt || feCount_ > 0; }
    void reset();

private:
    enum class State { Hunt, Address, LengthHigh, LengthLow, Body };
    State state_ = State::Hunt;
    int feCount_ = 0;
    int length_ = 0;
    Bytes raw_;  // address .. CRC of the frame being read
    Frame frame_;
};

}  // namespace readersim
