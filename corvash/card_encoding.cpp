/*
 * Converts between text and packed bytes, and between 32-bit integers and byte order, for card
 * blocks and records. PackHexPairs and UnpackNibbles undo each other on digit text, and each Get
 * reads back what its Put wrote.
 */
#include "corvash/card_encoding.h"

namespace corvash {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void PackHexPairs(const char* text, int bytes, std::uint8_t* out) {
  // Reads exactly 2 * bytes characters, whatever follows them; text "2501" with bytes 2 gives
  // 0x25, 0x01.
  for (int i = 0; i < bytes; ++i)
    out[i] = static_cast<std::uint8_t>(HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]));
}

void UnpackNibbles(const std::uint8_t* in, int bytes, char* out) {
  for (int i = 0; i < bytes; ++i) {
    out[2 * i] = static_cast<char>((in[i] >> 4) + 0x30);
    out[2 * i + 1] = static_cast<char>((in[i] & 0x0F) + 0x30);
  }
}

void PutLe32(std::uint8_t* out, std::int32_t value) {
  // Going through unsigned keeps the shifts well defined for negative values; -1 is written as FF
  // FF FF FF.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t Le32(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

void PutBe32(std::uint8_t* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Most significant byte first: 0x01020304 is written as 01 02 03 04.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

std::int32_t Be32(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 8 | in[i];
  return static_cast<std::int32_t>(bits);
}

}  // namespace corvash
