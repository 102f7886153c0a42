// The 25-byte transaction record that a terminal keeps for every card transaction,
// built from its fields or taken as raw bytes, and a generator of plausible records
// for benchmarks and volume tests. All multi-byte numbers are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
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

// The day the generated records carry unless another is given.
inline constexpr RecordTime kGeneratedDay{2024, 6, 12};

// The local date of today (time of day 0).
RecordTime Today();

// Deterministic stream of consumption and top-up records of one terminal, on cards numbered
// 1 to 5000 that no account needs to hold, dated `day` from 08:00 on.
class RecordGenerator {
public:
    explicit RecordGenerator(std::uint8_t terminal, std::uint32_t seed = 1, RecordTime day = kGeneratedDay);
    RecordBytes next();
    std::vector<RecordBytes> make(std::size_t count);

private:
    std::uint8_t terminal_;
    std::mt19937 random_;
    RecordTime day_;
    std::uint32_t secondOfDay_ = 8 * 3600;
    std::uint16_t counter_ = 0;
    std::uint32_t balance_ = 100000;
};

// A card as it left the card reader: its number, its cash balance (fen) and its transaction
// counter. Its subsidy purse is taken to be empty.
struct IssuedCard {
    std::uint32_t card = 0;
    std::uint32_t balance = 0;
    std::uint16_t counter = 0;
    bool operator==(const IssuedCard&) const = default;
};

// "CARD:BALANCE:COUNTER,..." (card numbers as the program shows them, "000001", or plain);
// nullopt with `error` set when the text is not such a list.
std::optional<std::vector<IssuedCard>> ParseIssuedCards(const std::string& text, std::string* error);

// Sales (kind 0) to given cards, shared by every terminal that sells to them: each sale takes
// 1 to 15 yuan, never more than the card holds, off one of the cards, and carries the card's
// balance after it and its counter raised by one, as a terminal writes them on the card, so
// that the records keep card and account in step. Dated `day` from 11:00 on, a little later
// with every sale.
class CardSales {
public:
    CardSales(std::vector<IssuedCard> cards, RecordTime day, std::uint32_t seed = 1);
    // The next sale at `terminal`; nullopt when no card holds 1 yuan any more.
    std::optional<RecordBytes> next(std::uint8_t terminal);
    const std::vector<IssuedCard>& cards() const { return cards_; }

private:
    std::vector<IssuedCard> cards_;
    std::mt19937 random_;
    RecordTime day_;
    std::uint32_t secondOfDay_ = 11 * 3600;
};

}  // namespace termsim
