// CRC-16/MODBUS computed bit by bit: the simulator's own check of the reader
// frames, independent of the table-driven routine in the libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace readersim {

// Register after running `bytes` through CRC-16/MODBUS, starting from `crc`.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

}  // namespace readersim
