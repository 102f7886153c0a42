/*
 * Holds the process-wide base sector that every card operation takes its layout from, pins the
 * byte layouts of the records exchanged across the library boundary, and translates between record
 * fields and the 32-byte header and 16-byte record block. SetBaseSector stores the sector and
 * CurrentLayout turns it into a CardLayout or refuses. The encoders put each field at a fixed byte
 * offset, and DecodeHeader reads from those same offsets, so it returns what EncodeCardNumber and
 * EncodeHeaderFields wrote for values in range.
 */
#include "corvash/card_layout.h"

#include <cstddef>
#include <cstring>

#include "corvash/card_encoding.h"

namespace corvash {

// The records cross the library boundary with these exact layouts.
static_assert(sizeof(CardAccountRecord) == 84);
static_assert(offsetof(CardAccountRecord, name) == 4 && offsetof(CardAccountRecord, level) == 12);
static_assert(offsetof(CardAccountRecord, cash) == 16 && offsetof(CardAccountRecord, subsidy) == 20);
static_assert(offsetof(CardAccountRecord, lastSubsidy) == 24 && offsetof(CardAccountRecord, reserve) == 36);
static_assert(offsetof(CardAccountRecord, dailyLimit) == 40 && offsetof(CardAccountRecord, validity) == 44);
static_assert(offsetof(CardAccountRecord, password) == 56 && offsetof(CardAccountRecord, periodLimits) == 64);
static_assert(offsetof(CardAccountRecord, counter) == 80);
static_assert(sizeof(CardEditRecord) == 56);
static_assert(offsetof(CardEditRecord, level) == 8 && offsetof(CardEditRecord, reserve) == 12);
static_assert(offsetof(CardEditRecord, dailyLimit) == 16 && offsetof(CardEditRecord, validity) == 20);
static_assert(offsetof(CardEditRecord, password) == 32 && offsetof(CardEditRecord, periodLimits) == 40);
static_assert(sizeof(CardSubsidyRecord) == 16 && offsetof(CardSubsidyRecord, counter) == 12);

namespace {

// A marker block holding exactly these bytes, 0 to 15 in order, switches reads to the copy blocks.
constexpr BlockBytes kMarkerPattern{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint8_t kIssuedFlag = 0x80;

// Starts at 0 until SetBaseSector runs; every later CurrentLayout call reads this one value.
int& StoredBaseSector() {
  static int sector = 0;
  return sector;
}

// With base 58 the layout ends at block 255; base 59 would reach block 259.
bool BaseSectorFits(int sector) { return sector >= 0 && sector <= kMaxBaseSector; }

}  // namespace

bool SetBaseSector(int sector) {
  StoredBaseSector() = sector;
  return BaseSectorFits(sector);
}

std::optional<CardLayout> CurrentLayout() {
  if (!BaseSectorFits(StoredBaseSector())) return std::nullopt;
  return CardLayout(StoredBaseSector());
}

bool IsLayoutMarker(const std::uint8_t* block) {
  return std::memcmp(block, kMarkerPattern.data(), kBlockBytes) == 0;
}

HeaderFields FieldsOf(const CardAccountRecord& record) {
  return {record.name,     record.level,    record.reserve,     record.dailyLimit,
          record.validity, record.password, record.periodLimits};
}

HeaderFields FieldsOf(const CardEditRecord& record) {
  return {record.name,     record.level,    record.reserve,     record.dailyLimit,
          record.validity, record.password, record.periodLimits};
}

bool PeriodLimitsFit(const std::int32_t* limits) {
  for (int i = 0; i < 4; ++i)
    if (limits[i] < 0 || limits[i] > 255) return false;
  return true;
}

bool CardNumberFits(std::int32_t cardNo) { return cardNo >= 0 && cardNo <= kMaxCardNumber; }

bool CounterFits(std::int32_t counter) { return counter >= 0 && counter <= kMaxCounter; }

void EncodeHeaderFields(const HeaderFields& fields, std::uint8_t* header) {
  PackHexPairs(fields.validity, 3, header + 3);
  header[6] = 0;
  header[7] = 0;
  std::memcpy(header + 8, fields.name, 8);
  // Fields are packed without alignment: reserve in 16..19, password in 20..22, daily limit in
  // 23..26, period limits in 27..30 and level in 31.
  PutBe32(header + 16, fields.reserve);
  PackHexPairs(fields.password, 3, header + 20);
  PutBe32(header + 23, fields.dailyLimit);
  for (int i = 0; i < 4; ++i) header[27 + i] = static_cast<std::uint8_t>(fields.periodLimits[i]);
  header[31] = static_cast<std::uint8_t>(fields.level);
}

void EncodeCardNumber(std::int32_t cardNo, std::uint8_t* header) {
  // kMaxCardNumber is 0xFFFFF, so bits 16..19 land in byte 0's low nibble next to the issued flag;
  // 0x12345 becomes 0x81 0x23 0x45.
  header[0] = static_cast<std::uint8_t>((cardNo >> 16) | kIssuedFlag);
  header[1] = static_cast<std::uint8_t>(cardNo >> 8);
  header[2] = static_cast<std::uint8_t>(cardNo);
}

bool HeaderIsIssued(const std::uint8_t* header) { return (header[0] & kIssuedFlag) != 0; }

std::int32_t HeaderCardNumber(const std::uint8_t* header) {
  // The 0x0F mask drops the issued flag, so 0x81 0x23 0x45 reads back as 0x12345.
  return (header[0] & 0x0F) << 16 | header[1] << 8 | header[2];
}

void DecodeHeader(const std::uint8_t* header, CardAccountRecord& out) {
  out.cardNo = HeaderCardNumber(header);
  UnpackNibbles(header + 3, 3, out.validity);
  std::memcpy(out.name, header + 8, 8);
  out.reserve = Be32(header + 16);
  UnpackNibbles(header + 20, 3, out.password);
  out.dailyLimit = Be32(header + 23);
  for (int i = 0; i < 4; ++i) out.periodLimits[i] = header[27 + i];
  out.level = header[31];
}

// Date characters are packed two to a byte, so "250131" becomes 0x25 0x01 0x31 in bytes 7..9.
void SetRecordSubsidyDate(std::uint8_t* block, const char* date) { PackHexPairs(date, 3, block + 7); }

void GetRecordSubsidyDate(const std::uint8_t* block, char* date) { UnpackNibbles(block + 7, 3, date); }

void SetRecordCounter(std::uint8_t* block, std::int32_t counter) {
  // Keeps only the low 16 bits, high byte first; the operations that write it check CounterFits
  // beforehand.
  block[14] = static_cast<std::uint8_t>(counter >> 8);
  block[15] = static_cast<std::uint8_t>(counter);
}

std::int32_t GetRecordCounter(const std::uint8_t* block) { return block[14] << 8 | block[15]; }

}  // namespace corvash
