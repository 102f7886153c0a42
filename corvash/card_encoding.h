// How values are laid out in card blocks and records.
#pragma once

#include <cstdint>

namespace corvash {

// '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15, anything else -> 0.
int HexValue(char c);
// Packs 2 * `bytes` characters into `bytes` bytes, the first character of each pair in the high
// nibble (BCD from digit text, key bytes from hexadecimal text).
void PackHexPairs(const char* text, int bytes, std::uint8_t* out);
// Writes 2 * `bytes` characters, one per nibble (nibble + '0').
void UnpackNibbles(const std::uint8_t* in, int bytes, char* out);

void PutLe32(std::uint8_t* out, std::int32_t value);
std::int32_t Le32(const std::uint8_t* in);
void PutBe32(std::uint8_t* out, std::int32_t value);
std::int32_t Be32(const std::uint8_t* in);

}  // namespace corvash
