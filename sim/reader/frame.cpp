/*
 * Builds reader frames and reassembles them from a byte stream. encodeFrame writes the FE FE 02
 * preamble, address, length, code, payload and a CRC. FrameParser is a state machine fed one byte
 * at a time: it keeps everything after the preamble in raw_ and, on the last CRC byte, checks the
 * run and copies it into frame_.
 */
#include "frame.h"

#include "crc.h"

namespace readersim {

Bytes encodeFrame(const Frame& frame, std::optional<int> lengthField) {
    const int length = lengthField.value_or(static_cast<int>(frame.payload.size()) + 1);
    Bytes out{0xFE, 0xFE, 0x02, frame.address, static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length & 0xFF), frame.code};
    for (std::uint8_t byte : frame.payload) out.push_back(byte);
    // subspan(3) skips the preamble, so the CRC covers address, length, code and payload, the same
    // bytes the parser checks.
    const std::uint16_t crc = crc16(std::span<const std::uint8_t>(out).subspan(3));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

void FrameParser::reset() {
    state_ = State::Hunt;
    feCount_ = 0;
    length_ = 0;
    raw_.clear();
}

FrameParser::Outcome FrameParser::feed(std::uint8_t byte) {
    switch (state_) {
    case State::Hunt:
        if (byte == 0xFE) {
            ++feCount_;
        } else {
            if (byte == 0x02 && feCount_ >= 2) state_ = State::Address;
            feCount_ = 0;
        }
        return Outcome::Pending;
    case State::Address:
        raw_.assign(1, byte);
        state_ = State::LengthHigh;
        return Outcome::Pending;
    case State::LengthHigh:
        raw_.push_back(byte);
        state_ = State::LengthLow;
        return Outcome::Pending;
    case State::LengthLow:
        raw_.push_back(byte);
        length_ = (raw_[1] << 8) | byte;
        if (length_ < 1 || length_ > kMaxFrameL) {
            reset();
            return Outcome::BadLength;
        }
        state_ = State::Body;
        return Outcome::Pending;
    case State::Body:
        raw_.push_back(byte);
        // The frame is the address, two length bytes, L bytes of code and payload, and two CRC
        // bytes. With a two-byte payload, L is 3 and the frame ends at raw_ size 8.
        if (static_cast<int>(raw_.size()) < 3 + length_ + 2) return Outcome::Pending;
        {
            // Running the CRC over the data followed by its own CRC, low byte first, leaves zero,
            // so no separate comparison is needed.
            const bool crcGood = crc16(raw_) == 0;
            // The fields are copied before reset(), which clears raw_; a frame with a bad CRC is
            // copied too.
            frame_.address = raw_[0];
            frame_.code = raw_[3];
            frame_.payload.assign(raw_.begin() + 4, raw_.end() - 2);
            reset();
            return crcGood ? Outcome::Complete : Outcome::BadCrc;
        }
    }
    return Outcome::Pending;
}

}  // namespace readersim
