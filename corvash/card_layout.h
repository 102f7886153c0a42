// Where an account lies on the card: six sectors from the base sector S, four 16-byte blocks
// to a sector (block = sector * 4 + index).
//
//   S*4+1..2   header (card number with issued flag, validity, name, limits, password, level)
//   S*4+5      cash purse (value block), backup S*4+4
//   S*4+9      subsidy purse, backup S*4+8
//   S*4+16..18 record area, its third block the record block (subsidy date, counter);
//              copy S*4+12..14
//   S*4+20     layout marker block; with the marker pattern there, reads take the purses
//              from S*4+4 and S*4+8 and the record area from S*4+12..14
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "corvash/corvash.h"

namespace corvash {

inline constexpr int kBlockBytes = 16;
inline constexpr int kHeaderBytes = 32;
inline constexpr int kMaxBaseSector = 58;  // S*4+23 is block 255
inline constexpr int kMaxCardNumber = 0xFFFFF;
inline constexpr int kMaxCounter = 0xFFFF;

using BlockBytes = std::array<std::uint8_t, kBlockBytes>;

// A purse's two value blocks: the one changed first and the one that follows it.
struct PurseBlocks {
  int primary;
  int backup;
};

class CardLayout {
 public:
  explicit CardLayout(int base) : base_(base) {}

  int Header() const { return base_ * 4 + 1; }
  PurseBlocks Cash() const { return {base_ * 4 + 5, base_ * 4 + 4}; }
  PurseBlocks Subsidy() const { return {base_ * 4 + 9, base_ * 4 + 8}; }
  int RecordArea() const { return base_ * 4 + 16; }
  int RecordAreaCopy() const { return base_ * 4 + 12; }
  int RecordBlock() const { return RecordArea() + 2; }
  int RecordBlockCopy() const { return RecordAreaCopy() + 2; }
  int Marker() const { return base_ * 4 + 20; }
  // First block of sector S + d.
  int SectorStart(int d) const { return (base_ + d) * 4; }

  // The copies that reading operations take, by the marker rule.
  static PurseBlocks ForReading(PurseBlocks purse, bool marker) {
    return marker ? PurseBlocks{purse.backup, purse.primary} : purse;
  }
  int RecordAreaForReading(bool marker) const { return marker ? RecordAreaCopy() : RecordArea(); }
  int RecordBlockForReading(bool marker) const { return RecordAreaForReading(marker) + 2; }

 private:
  int base_;
};

// Stores the base sector; false when no layout fits there (it is stored all the same, so that
// card operations refuse to run rather than use an earlier sector).
bool SetBaseSector(int sector);
// The layout at the stored base sector, or nullopt when it would leave blocks 0..255.
std::optional<CardLayout> CurrentLayout();

bool IsLayoutMarker(const std::uint8_t* block);

// The header fields that both the account record and the edit record carry.
struct HeaderFields {
  const char* name;          // 8 bytes
  std::int32_t level;
  std::int32_t reserve;
  std::int32_t dailyLimit;
  const char* validity;      // first 6 characters used
  const char* password;      // 6 characters
  const std::int32_t* periodLimits;  // 4
};
HeaderFields FieldsOf(const CardAccountRecord& record);
HeaderFields FieldsOf(const CardEditRecord& record);

bool PeriodLimitsFit(const std::int32_t* limits);
bool CardNumberFits(std::int32_t cardNo);
bool CounterFits(std::int32_t counter);

// Header bytes 3..31 from the fields (bytes 6 and 7 zero).
void EncodeHeaderFields(const HeaderFields& fields, std::uint8_t* header);
// Header bytes 0..2: the card number with the issued flag.
void EncodeCardNumber(std::int32_t cardNo, std::uint8_t* header);
bool HeaderIsIssued(const std::uint8_t* header);
std::int32_t HeaderCardNumber(const std::uint8_t* header);
// The header's fields into the record, in the order card number, validity, name, reserve,
// password, daily limit, period limits, level.
void DecodeHeader(const std::uint8_t* header, CardAccountRecord& out);

// The record block's subsidy date (bytes 7..9, BCD of 6 characters) and counter (14..15).
void SetRecordSubsidyDate(std::uint8_t* block, const char* date);
void GetRecordSubsidyDate(const std::uint8_t* block, char* date);
void SetRecordCounter(std::uint8_t* block, std::int32_t counter);
std::int32_t GetRecordCounter(const std::uint8_t* block);

}  // namespace corvash
