// The transaction records that consumption terminals keep: the 25-byte record, the batch
// that GetEvent/GetDownLoad copy into the caller's buffer, the kind byte, and the
// 66-character text line written to the day and download files.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The kind byte of a record; 128 added marks a grey record (GreyRecord).
enum class RecordKind : std::uint8_t {
    Consume = 0,
    DeviceTopUp = 1,
    CashWithdraw = 2,
    SubsidyConsume = 11,
    SubsidyDeduct = 12,
    CompanySubsidy = 13,
    TimedEntry = 14,
    TimedExit = 15,
    CountConsume = 16,
    CashBooked = 17,
    CountBooked = 18,
};

constexpr int GreyRecordFlag = 128;

// How a record of one known kind is stored.
struct RecordKindRule
{
    RecordKind kind;
    const char* group;           // lssj.xfzl ("消费", "增款", "减款")
    const char* name;            // lssj.xffs
    bool negativeAmount;         // xfje is the amount taken off
    bool subsidyBalanceInRow;    // rfye holds the subsidy purse's balance
    bool countsUses;             // amount and balance are numbers of uses (count card)
};

// The rule of a known base kind (0, 1, 2, 11..18), or null.
const RecordKindRule* FindRecordKind(int kind);
// A kind byte of 128 plus a known kind.
bool IsGreyRecord(int kind);

// Where a record of this kind byte is stored.
enum class RecordTable { None, Lssj, LssjTemp };
RecordTable RecordDestination(int kind);
// The rule with which the row of this kind byte is written (grey records use their base
// kind's), or null when the kind yields no row.
const RecordKindRule* RowRule(int kind);

// One record as the terminal sends it; all multi-byte numbers are big-endian.
struct TerminalRecord
{
    static constexpr std::size_t Size = 25;

    std::array<std::uint8_t, Size> raw{};
    int terminal = 0;                    // byte 0
    std::uint32_t cardNo = 0;            // 24 bits
    std::array<std::uint8_t, 6> time{};  // BCD year-in-century, month, day, hour, minute, second
    std::uint32_t balance = 0;           // cash purse after, fen (uses left for kinds 16, 18)
    std::uint32_t subsidyBalance = 0;    // subsidy purse after, fen
    std::uint32_t amount = 0;            // fen (uses for kinds 16, 18)
    int kind = 0;
    int counter = 0;                     // CardCounter after this transaction

    static TerminalRecord Decode(std::span<const std::uint8_t, Size> bytes);
};

// The data of a GetEvent/GetDownLoad reply: a count byte and that many records.
namespace TerminalRecordBatch {
// What the program hands to the library: room for the most the library ever copies.
constexpr std::size_t BufferSize = 600;
// The library copies at most this many bytes of a reply.
constexpr std::size_t MaxCopied = 591;
constexpr std::size_t MaxRecords = (MaxCopied - 1) / TerminalRecord::Size;

// The records of a batch: at most the announced number, only records lying wholly within
// what the library can have copied, and none from an all-zero slot (the buffer is cleared
// before each request, so a zero slot was not filled by the reply).
std::vector<TerminalRecord> Decode(std::span<const std::uint8_t> buffer);
}  // namespace TerminalRecordBatch

// The 66-character text form of a record.
using RecordTextLine = QString;
constexpr int RecordTextLineLength = 66;

// Card numbers above this do not fit the line's six digits.
constexpr std::uint32_t MaxLineCardNo = 999999;
bool CardFitsLine(const TerminalRecord& record);

// The line of a record, or nothing when its card number does not fit six digits.
std::optional<RecordTextLine> BuildRecordLine(const TerminalRecord& record);

// The raw bytes of a record as 50 hexadecimal digits (for the rejects file).
QString RecordHex(const TerminalRecord& record);

// The values that a text line carries, as integers: amounts and balances in fen, or
// whole counts for kinds 16 and 18.
struct RecordLineValues
{
    int terminal = 0;
    QString cardNo;           // six digits
    QDateTime time;           // invalid when positions 10-28 are not a date and time
    std::int64_t balance = 0;
    std::int64_t subsidyBalance = 0;
    std::int64_t amount = 0;
    int kind = 0;
    int counter = 0;
};

// Splits a line into its columns; nothing when it is not 66 characters or a numeric
// column is not a number.
std::optional<RecordLineValues> ParseRecordLine(const RecordTextLine& line);

// The identity of the record a line carries, stored with its row (lssj.RecordKey) under a
// unique index: the terminal, card, time, amount, kind and counter columns of the line, the
// time as its twelve hexadecimal digits (the record's own six time bytes, also when they are
// no date), the balances left out: 39 characters, for example
// "003000123141110083005000000050000000042". Every road by which a record reaches the store
// (collection, download, the text import of a day or download file) gives it the same line,
// so a record resent gets the identity it had; two genuine records differ in it (a card
// number issued again repeats counters, but not at the same times). Empty when the line is
// not a record line.
QString RecordIdentity(const RecordTextLine& line);
constexpr int RecordIdentityLength = 39;
