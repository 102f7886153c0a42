/*
 * Computes the CRC-16 of frame bytes bit by bit, low bit first, XORing 0xA001 whenever a one drops
 * out.
 */
#include "crc.h"

namespace readersim {

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

}  // namespace readersim
