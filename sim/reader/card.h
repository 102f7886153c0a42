// Card memory modelled on MIFARE Classic: 16-byte blocks, four to a sector,
// the last block of each sector its trailer (key A, access bits, key B), a
// read-only manufacturer block 0 carrying the serial number, value blocks in
// the standard format. Every operation is authenticated against a key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace readersim {

using Block = std::array<std::uint8_t, 16>;
using Key = std::array<std::uint8_t, 6>;
using Serial = std::array<std::uint8_t, 4>;

inline constexpr Key kFactoryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 4> kTransportAccessBits{0xFF, 0x07, 0x80, 0x69};

// 1K: 16 sectors (64 blocks). 4K: 64 sectors of four blocks (256 blocks), so
// that a layout at any base sector 0..58 fits.
enum class CardType { Classic1K, Classic4K };

// Reason byte of a refused operation, sent after the 0x82 reply code.
enum class CardError : std::uint8_t {
    None = 0x00,
    NoCard = 0x01,
    AuthFailed = 0x02,
    BadBlock = 0x03,
    ReadOnly = 0x04,
    NotValueBlock = 0x05,
    Overflow = 0x06,
    BadRequest = 0x07,
    UnknownCommand = 0x08,
    CardLost = 0x09,
    Refused = 0x0A,
};

class Card {
public:
    // A factory-fresh card: zero blocks, factory keys in every trailer.
    Card(CardType type, Serial serial);

    CardType type() const { return type_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }
    // The four serial bytes followed by their XOR check byte.
    std::array<std::uint8_t, 5> serialNumber() const;

    static bool isTrailer(int block) { return block % 4 == 3; }
    static int sectorOf(int block) { return block / 4; }

    // What the reader may do; each checks range, key and writability.
    CardError checkAccess(int block, const Key& key, bool forWrite) const;
    // The block as a reader sees it (key A of a trailer reads as zeros).
    Block readAsReader(int block) const;
    CardError addToValue(int block, std::int64_t delta);
    static bool decodeValue(const Block& data, int block, std::int32_t& value);
    static Block encodeValue(std::int32_t value, int block);

    // Direct access for fixtures and checks (no key, no protection).
    const Block& block(int index) const { return blocks_.at(static_cast<std::size_t>(index)); }
    void setBlock(int index, const Block& data) { blocks_.at(static_cast<std::size_t>(index)) = data; }
    std::optional<std::int32_t> valueAt(int block) const;
    void setValue(int block, std::int32_t value) { setBlock(block, encodeValue(value, block)); }
    void setSectorKeys(int sector, const Key& keyA, const Key& keyB);
    void setAllKeys(const Key& key);

    bool operator==(const Card&) const = default;

private:
    bool keyOpensSector(int sector, const Key& key) const;

    CardType type_;
    std::vector<Block> blocks_;
};

}  // namespace readersim
