/*
 * Simulates a card as a vector of 16-byte blocks: 64 for 1K and 256 for 4K, with block 0 carrying
 * the serial and every fourth block a sector trailer. checkAccess checks range, then compares the
 * key with the trailer's key A or key B bytes, then writability. readAsReader blanks key A. A
 * value block stores the 32-bit value, its inverse and the value again, little-endian, followed by
 * the block address and its inverse twice; decodeValue rejects any block whose copies disagree.
 * addToValue goes through that decoding and refuses results outside int32.
 */
#include "card.h"

#include <algorithm>
#include <limits>

namespace readersim {

namespace {

// Little-endian: a value of 0x12345678 at offset 0 puts 78 56 34 12 in bytes 0..3.
void putLe32(Block& data, int offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t le32(const Block& data, int offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[static_cast<std::size_t>(offset + i)]) << (8 * i);
    return value;
}

}  // namespace

// The block count is the only thing that differs between the two card types.
Card::Card(CardType type, Serial serial) : type_(type), blocks_(type == CardType::Classic1K ? 64 : 256) {
    Block& manufacturer = blocks_[0];
    std::copy(serial.begin(), serial.end(), manufacturer.begin());
    // The check byte is the XOR of the four serial bytes; for example, 01 02 03 04 give 04.
    manufacturer[4] = static_cast<std::uint8_t>(serial[0] ^ serial[1] ^ serial[2] ^ serial[3]);
    manufacturer[5] = 0x08;  // SAK
    manufacturer[6] = 0x04;  // ATQA
    manufacturer[7] = 0x00;
    // Every trailer gets the factory key as both key A and key B, together with
    // kTransportAccessBits.
    setAllKeys(kFactoryKey);
}

std::array<std::uint8_t, 5> Card::serialNumber() const {
    std::array<std::uint8_t, 5> serial{};
    std::copy_n(blocks_[0].begin(), 5, serial.begin());
    return serial;
}

void Card::setSectorKeys(int sector, const Key& keyA, const Key& keyB) {
    // at() throws for a sector past the end of the card. Bytes 0..5 hold key A, 6..9 the access
    // bits and 10..15 key B.
    Block& trailer = blocks_.at(static_cast<std::size_t>(sector * 4 + 3));
    std::copy(keyA.begin(), keyA.end(), trailer.begin());
    std::copy(kTransportAccessBits.begin(), kTransportAccessBits.end(), trailer.begin() + 6);
    std::copy(keyB.begin(), keyB.end(), trailer.begin() + 10);
}

void Card::setAllKeys(const Key& key) {
    // Example: a 1K card has 64 blocks, so this covers sectors 0..15.
    for (int sector = 0; sector < blockCount() / 4; ++sector) setSectorKeys(sector, key, key);
}

bool Card::keyOpensSector(int sector, const Key& key) const {
    const Block& trailer = blocks_[static_cast<std::size_t>(sector * 4 + 3)];
    // Either key opens the sector for any operation; the access bits are not consulted.
    return std::equal(key.begin(), key.end(), trailer.begin()) || std::equal(key.begin(), key.end(), trailer.begin() + 10);
}

CardError Card::checkAccess(int block, const Key& key, bool forWrite) const {
    if (block < 0 || block >= blockCount()) return CardError::BadBlock;
    if (!keyOpensSector(sectorOf(block), key)) return CardError::AuthFailed;
    // Block 0 and every trailer refuse writes even with a valid key. Range and key are checked
    // first, so a wrong key on block 0 reports AuthFailed.
    if (forWrite && (block == 0 || isTrailer(block))) return CardError::ReadOnly;
    return CardError::None;
}

Block Card::readAsReader(int block) const {
    Block data = blocks_.at(static_cast<std::size_t>(block));
    // Only key A is blanked; the access bits and key B read as stored.
    if (isTrailer(block)) std::fill_n(data.begin(), 6, 0);
    return data;
}

bool Card::decodeValue(const Block& data, int block, std::int32_t& value) {
    const std::uint32_t v = le32(data, 0);
    const auto address = static_cast<std::uint8_t>(block);
    // Example: value 5 at block 8 needs FA FF FF FF in bytes 4..7 and 08 F7 08 F7 in bytes 12..15.
    if (le32(data, 4) != ~v || le32(data, 8) != v) return false;
    if (data[12] != address || data[13] != static_cast<std::uint8_t>(~address) || data[14] != address ||
        data[15] != static_cast<std::uint8_t>(~address))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

Block Card::encodeValue(std::int32_t value, int block) {
    Block data{};
    const auto v = static_cast<std::uint32_t>(value);
    putLe32(data, 0, v);
    putLe32(data, 4, ~v);
    putLe32(data, 8, v);
    const auto address = static_cast<std::uint8_t>(block);
    data[12] = address;
    data[13] = static_cast<std::uint8_t>(~address);
    data[14] = address;
    data[15] = static_cast<std::uint8_t>(~address);
    return data;
}

std::optional<std::int32_t> Card::valueAt(int block) const {
    std::int32_t value = 0;
    // at() throws for a block out of range instead of returning nullopt.
    if (!decodeValue(blocks_.at(static_cast<std::size_t>(block)), block, value)) return std::nullopt;
    return value;
}

CardError Card::addToValue(int block, std::int64_t delta) {
    const std::optional<std::int32_t> value = valueAt(block);
    if (!value) return CardError::NotValueBlock;
    // The sum is taken in 64 bits so the range check sees the true result. For example, INT32_MAX
    // plus 1 gives Overflow and leaves the block unchanged.
    const std::int64_t result = *value + delta;
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        return CardError::Overflow;
    setValue(block, static_cast<std::int32_t>(result));
    return CardError::None;
}

}  // namespace readersim
