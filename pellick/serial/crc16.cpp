#include "pellick/serial/crc16.h"

#include <array>

namespace serial {
namespace {

// The reflected CRC-16 table entry for i: i run through eight steps of "shift right by one,
// and XOR with 0xA001 when the bit shifted out was 1".
constexpr std::uint16_t ReflectedEntry(unsigned i) {
  std::uint16_t value = static_cast<std::uint16_t>(i);
  for (int bit = 0; bit < 8; ++bit) {
    value = (value & 1u) ? static_cast<std::uint16_t>((value >> 1) ^ 0xA001u)
                         : static_cast<std::uint16_t>(value >> 1);
  }
  return value;
}

// kHigh[i] is the low byte and kLow[i] the high byte of the reflected entry; with them the
// register carries the checksum byte-swapped, i.e. in wire order.
constexpr std::array<std::uint8_t, 256> MakeTable(bool highTable) {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint16_t entry = ReflectedEntry(i);
    table[i] = static_cast<std::uint8_t>(highTable ? (entry & 0xFFu) : (entry >> 8));
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kHigh = MakeTable(true);
constexpr std::array<std::uint8_t, 256> kLow = MakeTable(false);

static_assert(kHigh[0] == 0x00 && kHigh[1] == 0xC1 && kHigh[2] == 0x81 && kHigh[3] == 0x40);
static_assert(kLow[0] == 0x00 && kLow[1] == 0xC0 && kLow[2] == 0xC1 && kLow[3] == 0x01);

}  // namespace

void CrcUpdate(unsigned& state, std::uint8_t byte) {
  const unsigned index = (byte ^ (state >> 8)) & 0xFFu;
  state = ((state << 8) ^ ((static_cast<unsigned>(kHigh[index]) << 8) | kLow[index])) & 0xFFFFu;
}

unsigned CrcOver(const std::uint8_t* data, std::size_t size, unsigned state) {
  for (std::size_t i = 0; i < size; ++i) CrcUpdate(state, data[i]);
  return state;
}

CrcBytes CrcOf(const std::uint8_t* data, std::size_t size) {
  const unsigned reg = CrcOver(data, size);
  return {static_cast<std::uint8_t>((reg >> 8) & 0xFFu), static_cast<std::uint8_t>(reg & 0xFFu)};
}

bool CrcCheckPasses(const std::uint8_t* dataWithCrc, std::size_t size) {
  return size >= 2 && (CrcOver(dataWithCrc, size) & 0xFFFFu) == 0;
}

}  // namespace serial
