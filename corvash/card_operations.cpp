/*
 * Carries out card operations on a reader through a ReaderLink. Each operation builds its layout
 * from the stored base sector and returns false when no layout fits or a required pointer is null.
 * Reads go through ReadWholeCard, which walks the card and passes each value it finds to a sink
 * that stores it in the caller's outputs. Writes either read, change and rewrite the record block,
 * or write the header, purses and record area in a fixed order. Each step stops at the first
 * failed transaction: outputs stored by earlier steps remain, and later blocks are left untouched.
 */
#include "corvash/card_operations.h"

#include <cstring>

#include "corvash/card_encoding.h"
#include "corvash/card_layout.h"
#include "corvash/reader_link.h"

namespace corvash {
namespace {

// Six key bytes as hexadecimal text, two characters to a byte.
constexpr int kKeyTextLength = 12;
constexpr int kRecordAreaBlocks = 3;
constexpr int kClearedSectors = 5;

// Receives what a whole-card read finds, step by step, so that each output is stored as soon
// as its transaction succeeded.
class CardReadSink {
 public:
  virtual ~CardReadSink() = default;
  virtual void Blank() = 0;
  virtual void Header(const std::uint8_t* header) = 0;
  virtual void Cash(std::int32_t value) = 0;
  virtual void Subsidy(std::int32_t value) = 0;
  virtual void RecordBlock(const std::uint8_t* block) = 0;
};

bool ReadMarker(ReaderLink& link, const CardLayout& layout, bool& marker) {
  BlockBytes block{};
  // On a failed read, marker keeps its value and the caller fails.
  if (!link.ReadBlocks(layout.Marker(), 1, block.data())) return false;
  marker = IsLayoutMarker(block.data());
  return true;
}

// Reads the purse copy that the marker rule names and rewrites the other copy with its value.
bool ReadPurse(ReaderLink& link, PurseBlocks purse, bool marker, std::int32_t& value) {
  const PurseBlocks reading = CardLayout::ForReading(purse, marker);
  // Without the marker, cash is read from S*4+5 and S*4+4 is rewritten with that value; with the
  // marker, it is read from S*4+4 and S*4+5 is rewritten.
  return link.ReadValue(reading.primary, value) && link.InitValue(reading.backup, value);
}

// Header; on an issued card then marker, cash, subsidy and record area (7 transactions).
bool ReadWholeCard(ReaderLink& link, const CardLayout& layout, CardReadSink& sink) {
  std::uint8_t header[kHeaderBytes];
  if (!link.ReadBlocks(layout.Header(), 2, header)) return false;
  // An unissued header ends the read after one transaction with the sink's Blank values; no other
  // block is read.
  if (!HeaderIsIssued(header)) {
    sink.Blank();
    return true;
  }
  // The header goes to the sink before the other reads, so its fields stay stored even if a later
  // transaction fails.
  sink.Header(header);
  bool marker = false;
  std::int32_t value = 0;
  if (!ReadMarker(link, layout, marker)) return false;
  if (!ReadPurse(link, layout.Cash(), marker, value)) return false;
  sink.Cash(value);
  if (!ReadPurse(link, layout.Subsidy(), marker, value)) return false;
  sink.Subsidy(value);
  std::uint8_t area[kRecordAreaBlocks * kBlockBytes];
  if (!link.ReadBlocks(layout.RecordAreaForReading(marker), kRecordAreaBlocks, area)) return false;
  // Offset 32 is the third block of the area, the record block.
  sink.RecordBlock(area + 2 * kBlockBytes);
  return true;
}

class BasicSink : public CardReadSink {
 public:
  BasicSink(int* cardNo, int* cash, int* subsidy, int* counter)
      : cardNo_(cardNo), cash_(cash), subsidy_(subsidy), counter_(counter) {}
  void Blank() override { *cardNo_ = *cash_ = *subsidy_ = *counter_ = 0; }
  void Header(const std::uint8_t* header) override { *cardNo_ = HeaderCardNumber(header); }
  void Cash(std::int32_t value) override { *cash_ = value; }
  void Subsidy(std::int32_t value) override { *subsidy_ = value; }
  void RecordBlock(const std::uint8_t* block) override { *counter_ = GetRecordCounter(block); }

 private:
  int* cardNo_;
  int* cash_;
  int* subsidy_;
  int* counter_;
};

// Fills a whole CardAccountRecord: the decoded header, both purses, and the subsidy date and
// counter from the record block.
class AccountSink : public CardReadSink {
 public:
  explicit AccountSink(CardAccountRecord& out) : out_(out) {}
  void Blank() override {
    out_.cardNo = 0;
    std::memset(out_.name, 0, sizeof out_.name);
    out_.level = out_.cash = out_.subsidy = out_.reserve = out_.dailyLimit = out_.counter = 0;
    std::memset(out_.periodLimits, 0, sizeof out_.periodLimits);
    // A blank card gets fixed default text in its character fields rather than zeros.
    std::memcpy(out_.validity, "990101000000", sizeof out_.validity);
    std::memcpy(out_.lastSubsidy, "000101000000", sizeof out_.lastSubsidy);
    std::memcpy(out_.password, "000000", sizeof out_.password);
  }
  void Header(const std::uint8_t* header) override { DecodeHeader(header, out_); }
  void Cash(std::int32_t value) override { out_.cash = value; }
  void Subsidy(std::int32_t value) override { out_.subsidy = value; }
  void RecordBlock(const std::uint8_t* block) override {
    GetRecordSubsidyDate(block, out_.lastSubsidy);
    out_.counter = GetRecordCounter(block);
  }

 private:
  CardAccountRecord& out_;
};

// Marker, then the record block by the marker rule (2 transactions).
bool ReadRecordBlock(ReaderLink& link, const CardLayout& layout, BlockBytes& block) {
  bool marker = false;
  return ReadMarker(link, layout, marker) &&
         link.ReadBlocks(layout.RecordBlockForReading(marker), 1, block.data());
}

// The record block copy first, then the record block, whatever the marker (2 transactions).
bool WriteRecordBlocks(ReaderLink& link, const CardLayout& layout, const BlockBytes& block) {
  // The copy is written before the main block, so if the first write fails neither block has
  // changed.
  return link.WriteBlocks(layout.RecordBlockCopy(), 1, block.data()) &&
         link.WriteBlocks(layout.RecordBlock(), 1, block.data());
}

}  // namespace

bool LoadKeyText(int port, int baud, const char* keyText) {
  // strnlen stops at 13 characters, so longer text is refused without reading it all; only exactly
  // 12 characters are accepted.
  if (keyText == nullptr || strnlen(keyText, kKeyTextLength + 1) != kKeyTextLength) return false;
  std::uint8_t key[6];
  // HexValue turns any character that is not hexadecimal into a zero nibble.
  PackHexPairs(keyText, 6, key);
  return ReaderLink(port, baud).LoadKey(key);
}

bool ReadBasic(int port, int baud, int* cardNo, int* cash, int* subsidy, int* counter) {
  const auto layout = CurrentLayout();
  if (!layout || !cardNo || !cash || !subsidy || !counter) return false;
  ReaderLink link(port, baud);
  BasicSink sink(cardNo, cash, subsidy, counter);
  return ReadWholeCard(link, *layout, sink);
}

bool ReadAll(int port, int baud, CardAccountRecord* out) {
  const auto layout = CurrentLayout();
  if (!layout || !out) return false;
  ReaderLink link(port, baud);
  AccountSink sink(*out);
  return ReadWholeCard(link, *layout, sink);
}

bool ReadSubsidyRecord(int port, int baud, CardSubsidyRecord* out) {
  const auto layout = CurrentLayout();
  if (!layout || !out) return false;
  ReaderLink link(port, baud);
  BlockBytes block{};
  if (!ReadRecordBlock(link, *layout, block)) return false;
  GetRecordSubsidyDate(block.data(), out->lastSubsidy);
  out->counter = GetRecordCounter(block.data());
  return true;
}

bool WriteSubsidyRecord(int port, int baud, const CardSubsidyRecord* in) {
  const auto layout = CurrentLayout();
  // The counter has to fit the two counter bytes of the record block.
  if (!layout || !in || !CounterFits(in->counter)) return false;
  ReaderLink link(port, baud);
  BlockBytes block{};
  // Read first so that the bytes of the record block other than the date and counter keep their
  // values.
  if (!ReadRecordBlock(link, *layout, block)) return false;
  SetRecordSubsidyDate(block.data(), in->lastSubsidy);
  SetRecordCounter(block.data(), in->counter);
  return WriteRecordBlocks(link, *layout, block);
}

bool ChangePurse(int port, int baud, Purse purse, int subtract, int amount, int counter) {
  const auto layout = CurrentLayout();
  if (!layout || !CounterFits(counter)) return false;
  ReaderLink link(port, baud);
  const PurseBlocks blocks = purse == Purse::Cash ? layout->Cash() : layout->Subsidy();
  // Only the low byte of subtract decides, so 0x100 counts as adding.
  const bool take = (subtract & 0xFF) != 0;
  // The primary is changed before the backup, and the record counter is written only after both
  // changes succeed.
  if (!link.ChangeValue(blocks.primary, take, amount) || !link.ChangeValue(blocks.backup, take, amount)) return false;
  BlockBytes block{};
  if (!ReadRecordBlock(link, *layout, block)) return false;
  // The counter becomes the caller's value; it is not incremented here.
  SetRecordCounter(block.data(), counter);
  return WriteRecordBlocks(link, *layout, block);
}

bool IssueCard(int port, int baud, const CardAccountRecord* in) {
  const auto layout = CurrentLayout();
  if (!layout || !in) return false;
  if (!CardNumberFits(in->cardNo) || !CounterFits(in->counter) || !PeriodLimitsFit(in->periodLimits)) return false;
  ReaderLink link(port, baud);
  std::uint8_t area[kRecordAreaBlocks * kBlockBytes] = {};
  // Zeroing three blocks from the marker block removes any marker pattern, so later reads take the
  // primary purses and S*4+16..18.
  if (!link.WriteBlocks(layout->Marker(), kRecordAreaBlocks, area)) return false;
  std::uint8_t* recordBlock = area + 2 * kBlockBytes;
  SetRecordSubsidyDate(recordBlock, in->lastSubsidy);
  SetRecordCounter(recordBlock, in->counter);
  // The same area, now holding the record block, goes to both the record area and its copy.
  if (!link.WriteBlocks(layout->RecordArea(), kRecordAreaBlocks, area)) return false;
  if (!link.WriteBlocks(layout->RecordAreaCopy(), kRecordAreaBlocks, area)) return false;
  // The subsidy purse is set before cash, each primary before its backup.
  for (const auto& [purse, value] : {std::pair{layout->Subsidy(), in->subsidy}, std::pair{layout->Cash(), in->cash}})
    if (!link.InitValue(purse.primary, value) || !link.InitValue(purse.backup, value)) return false;
  // The header is written last, so if an earlier step fails on a card that was not yet issued, it
  // still reads as blank.
  std::uint8_t header[kHeaderBytes] = {};
  EncodeCardNumber(in->cardNo, header);
  EncodeHeaderFields(FieldsOf(*in), header);
  return link.WriteBlocks(layout->Header(), 2, header);
}

bool EditHeader(int port, int baud, const CardEditRecord* in) {
  const auto layout = CurrentLayout();
  if (!layout || !in || !PeriodLimitsFit(in->periodLimits)) return false;
  ReaderLink link(port, baud);
  std::uint8_t header[kHeaderBytes];
  // Read first because EncodeHeaderFields rewrites only bytes 3..31; the card number and issued
  // flag in bytes 0..2 are kept.
  if (!link.ReadBlocks(layout->Header(), 2, header)) return false;
  EncodeHeaderFields(FieldsOf(*in), header);
  return link.WriteBlocks(layout->Header(), 2, header);
}

bool BlankCard(int port, int baud) {
  const auto layout = CurrentLayout();
  if (!layout) return false;
  ReaderLink link(port, baud);
  const std::uint8_t zeros[kRecordAreaBlocks * kBlockBytes] = {};
  // The 48-byte zero buffer serves both the two-block header write and the three-block writes
  // below.
  if (!link.WriteBlocks(layout->Header(), 2, zeros)) return false;
  // For d = 1..5 this clears S*4+4..6, 8..10, 12..14, 16..18 and 20..22: both purses, both record
  // areas and the marker block.
  for (int d = 1; d <= kClearedSectors; ++d)
    if (!link.WriteBlocks(layout->SectorStart(d), 3, zeros)) return false;
  return true;
}

}  // namespace corvash
