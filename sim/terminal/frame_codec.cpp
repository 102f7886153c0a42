/*
 * Builds and parses terminal frames. encodeFrame lays out the preamble, terminal byte, two-byte
 * length, code and payload, then appends a CRC-16 low byte first. FrameDecoder keeps the fed bytes
 * in one buffer; next() trims that buffer to the first possible preamble and then checks the
 * length and the CRC. Because the CRC is appended low byte first, running crc16 from the terminal
 * byte through the CRC gives zero for an intact frame, and that is how next() checks it. Callers
 * feed bytes and then call next() until it returns neither a frame nor an error; skipPartialFrame
 * and reset discard buffered bytes when input stalls or the line closes.
 */
#include "terminal/frame_codec.h"

#include <algorithm>

namespace termsim {

std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool lowBit = (crc & 1u) != 0;
            crc >>= 1;
            if (lowBit)
                crc ^= 0xA001;
        }
    }
    return crc;
}

Bytes encodeFrame(std::uint8_t terminal, std::uint8_t code, std::span<const std::uint8_t> payload)
{
    // L counts the code byte plus the payload, so a 4-byte payload gives L = 5, sent as the two
    // bytes 00 05.
    const std::size_t length = payload.size() + 1;
    Bytes frame{0xFE, 0xFE, 0x02, terminal, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length & 0xFF), code};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC starts at the terminal byte (index 3), skipping the three preamble bytes, and it
    // covers L and the code as well.
    const std::uint16_t crc = crc16(std::span(frame).subspan(3));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameDecoder::reset()
{
    buffer_.clear();
}

void FrameDecoder::skipPartialFrame()
{
    // Dropping only the first byte lets next() still find a preamble that starts inside the
    // abandoned bytes.
    if (!buffer_.empty())
        buffer_.erase(buffer_.begin());
}

namespace {

// Index of the first byte that may start a preamble FE FE 02 (a trailing FE or FE FE
// counts, more bytes may complete it).
std::size_t preambleStart(const Bytes& buffer)
{
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != 0xFE)
            continue;
        if (i + 1 < buffer.size() && buffer[i + 1] != 0xFE)
            continue;
        if (i + 2 < buffer.size() && buffer[i + 2] != 0x02)
            continue;
        return i;
    }
    return buffer.size();
}

}  // namespace

FrameDecoder::Result FrameDecoder::next()
{
    Result result;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(preambleStart(buffer_)));
    if (buffer_.size() < 6)
        return result;
    const std::size_t length = (std::size_t{buffer_[4]} << 8) | buffer_[5];
    auto dropDamaged = [&](std::string reason, std::size_t size) {
        result.error = std::move(reason);
        result.errorBytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
        buffer_.erase(buffer_.begin());  // resume the search after this preamble
    };
    if (length == 0 || length > kMaxRequestLength) {
        dropDamaged("length " + std::to_string(length) + " out of range", 6);
        return result;
    }
    const std::size_t total = 6 + length + 2;  // header, code and payload, CRC
    if (buffer_.size() < total)
        return result;
    if (crc16(std::span(buffer_).subspan(3, total - 3)) != 0) {
        dropDamaged("bad CRC", total);
        return result;
    }
    Frame frame;
    frame.terminal = buffer_[3];
    frame.code = buffer_[6];
    frame.payload.assign(buffer_.begin() + 7, buffer_.begin() + static_cast<std::ptrdiff_t>(6 + length));
    frame.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    result.frame = std::move(frame);
    return result;
}

}  // namespace termsim
