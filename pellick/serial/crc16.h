// CRC-16 that protects every frame of the terminal and the card-reader protocols.
//
// The checksum is CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final
// XOR); its check value over "123456789" is 0x4B37, sent on the wire as 37 4B.
//
// The routines keep the running value in "register" form: after the last byte, bits 8..15 of
// the register are the checksum byte sent first and bits 0..7 the byte sent second. Running
// the same steps over the protected bytes followed by the two received checksum bytes leaves
// the register at 0 exactly when the checksum is right.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serial {

inline constexpr unsigned kCrcInit = 0xFFFF;

// One table step: feeds `byte` into `state`. Only the low 16 bits of `state` matter.
void CrcUpdate(unsigned& state, std::uint8_t byte);

// Runs CrcUpdate over `size` bytes, starting from `state`, and returns the register.
unsigned CrcOver(const std::uint8_t* data, std::size_t size, unsigned state = kCrcInit);

// The two checksum bytes of `size` bytes, in wire order.
struct CrcBytes {
  std::uint8_t first;
  std::uint8_t second;
};
CrcBytes CrcOf(const std::uint8_t* data, std::size_t size);

// True when the last two of `size` bytes are the right checksum of the bytes before them.
bool CrcCheckPasses(const std::uint8_t* dataWithCrc, std::size_t size);

}  // namespace serial
