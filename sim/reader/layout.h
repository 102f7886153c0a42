// The system's account layout on a card, as the simulator writes and reads it
// for fixtures and checks: six sectors from a base sector S holding the header
// (S*4+1..2), cash purse (S*4+5, copy S*4+4), subsidy purse (S*4+9, copy
// S*4+8), record area (S*4+16..18, copy S*4+12..14) and the marker block
// (S*4+20).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "card.h"

namespace readersim {

inline constexpr Block kMarkerPattern{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct LayoutBlocks {
    int base;
    int header() const { return base * 4 + 1; }
    int cash() const { return base * 4 + 5; }
    int cashCopy() const { return base * 4 + 4; }
    int subsidy() const { return base * 4 + 9; }
    int subsidyCopy() const { return base * 4 + 8; }
    int recordArea() const { return base * 4 + 16; }
    int recordAreaCopy() const { return base * 4 + 12; }
    int recordBlock() const { return base * 4 + 18; }
    int recordBlockCopy() const { return base * 4 + 14; }
    int marker() const { return base * 4 + 20; }
};

// What an issued card carries. Dates are yyMMdd digits, the password six digits.
struct CardAccount {
    std::uint32_t cardNo = 1;
    std::array<std::uint8_t, 8> name{};
    std::uint8_t level = 0;
    std::int32_t cash = 0;
    std::int32_t subsidy = 0;
    std::string lastSubsidy = "000101";
    std::uint32_t reserve = 0;
    std::uint32_t dailyLimit = 0;
    std::string validity = "991231";
    std::string password = "000000";
    std::array<std::uint8_t, 4> periodLimits{};
    std::uint16_t counter = 0;
};

std::array<std::uint8_t, 8> nameBytes(const std::string& text);

// Writes an issued account at `base` (both copies of purses and record area);
// with `withMarker` the marker block holds the marker pattern.
void writeIssuedCard(Card& card, int base, const CardAccount& account, bool withMarker = false);

struct RecordView {
    std::string lastSubsidy;  // yyMMdd
    std::uint16_t counter = 0;
};

// The layout as found on a card, every copy separately.
struct CardView {
    bool issued = false;
    std::uint32_t cardNo = 0;
    std::string validity;
    std::array<std::uint8_t, 8> name{};
    std::uint32_t reserve = 0;
    std::string password;
    std::uint32_t dailyLimit = 0;
    std::array<std::uint8_t, 4> periodLimits{};
    std::uint8_t level = 0;
    bool marker = false;
    std::optional<std::int32_t> cash, cashCopy, subsidy, subsidyCopy;  // nullopt: not a value block
    RecordView record, recordCopy;
};

CardView readLayout(const Card& card, int base);

// What consumption terminals leave on an issued card after selling from it: the cash purse (both
// copies) and the transaction counter (both copies of the record); the rest stays as it was.
void writeSpending(Card& card, int base, std::int32_t cash, std::uint16_t counter);
std::string describe(const CardView& view);

}  // namespace readersim
