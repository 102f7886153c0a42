// The 25-byte transaction record that a terminal keeps for every card transaction,
// built from its fields or taken as raw bytes, and a generator of plausible records
// for benchmarks and volume tests. All multi-byte numbers are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace termsim {

inline constexpr std::size_t kRecordSize = 25;
using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// Date and time of a record as decimal numbers; stored as BCD (year within the century).
struct RecordTime {
    int year = 2014;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const RecordTime&) const = default;
};

struct TerminalRecord {
    std::uint8_t terminal = 0;
    std::uint32_t card = 0;            // 24 bits on the wire
    RecordTime time{};
    std::uint32_t balance = 0;         // cash purse after the transaction, fen
    std::uint32_t subsidyBalance = 0;  // subsidy purse after the transaction, fen
    std::uint32_t amount = 0;          // fen (uses for count kinds)
    std::uint8_t kind = 0;             // 0 consume, 1 top-up, ... 128 + kind for a grey record
    std::uint16_t counter = 0;         // card transaction counter after the transaction

    RecordBytes toBytes() const;
    static TerminalRecord fromBytes(std::span<const std::uint8_t, kRecordSize> bytes);
    bool operator==(const TerminalRecord&) const = default;
};

// Two decimal digits as one BCD byte (23 -> 0x23).
std::uint8_t toBcd(int value);
// One BCD byte as a number; -1 when a nibble is not a decimal digit.
int fromBcd(std::uint8_t bcd);

// Deterministic stream of consumption and top-up records of one terminal.
class RecordGenerator {
public:
    explicit RecordGenerator(std::uint8_t terminal, std::uint32_t seed = 1);
    RecordBytes next();
    std::vector<RecordBytes> make(std::size_t count);

private:
    std::uint8_t terminal_;
    std::mt19937 random_;
    std::uint32_t secondOfDay_ = 8 * 3600;
    std::uint16_t counter_ = 0;
    std::uint32_t balance_ = 100000;
};

}  // namespace termsim
