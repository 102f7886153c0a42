/*
 * Checks the 25-byte terminal record through each form it takes: decoded from big-endian bytes
 * into a TerminalRecord, written as a fixed-width text line, parsed back from that line, and
 * reduced to the identity that separates genuine records from resent ones. The tests chain these
 * steps, so a record built from bytes is checked at every later stage. Other tests cover which
 * table, rule and flags each kind byte maps to. The last ones cover how a batch buffer, with a
 * count byte ahead of the records, is cut into whole records.
 */
#include "terminals/terminalrecord.h"

#include <gtest/gtest.h>
#include <array>
#include <cstring>

namespace {

using Bytes = std::array<std::uint8_t, TerminalRecord::Size>;

// The record of the example in the terminal documentation: terminal 3, card 123,
// 2014-11-10 08:30:05, balance 1234 fen, subsidy 0, amount 500 fen, kind 0, counter 42.
const Bytes ExampleRecord = {0x03, 0x00, 0x00, 0x7B, 0x14, 0x11, 0x10, 0x08, 0x30,
                             0x05, 0x00, 0x00, 0x04, 0xD2, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x2A};

// Wraps the array in the fixed-size span that Decode requires.
TerminalRecord Decode(const Bytes& b)
{
    return TerminalRecord::Decode(std::span<const std::uint8_t, TerminalRecord::Size>(b));
}

TEST(TerminalRecordTest, DecodesTheBigEndianFields)
{
    const TerminalRecord r = Decode(ExampleRecord);
    // Card bytes 1 to 3 are 0x00007B (123), balance bytes 10 to 13 are 0x04D2 (1234), amount bytes
    // 18 to 21 are 0x01F4 (500), and counter bytes 23 to 24 are 0x002A (42).
    EXPECT_EQ(r.terminal, 3);
    EXPECT_EQ(r.cardNo, 123u);
    EXPECT_EQ(r.balance, 1234u);
    EXPECT_EQ(r.subsidyBalance, 0u);
    EXPECT_EQ(r.amount, 500u);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.counter, 42);
}

TEST(TerminalRecordTest, LineOfTheExampleRecord)
{
    const auto line = BuildRecordLine(Decode(ExampleRecord));
    ASSERT_TRUE(line);
    // Zero-padded column widths of 3 + 6 + 19 + 10 + 10 + 10 + 3 + 5 make 66 characters.
    EXPECT_EQ(*line, "003" "000123" "2014-11-10 08:30:05" "0000001234" "0000000000" "0000000500" "000" "00042");
    EXPECT_EQ(line->size(), RecordTextLineLength);
}

TEST(TerminalRecordTest, LineKeepsItsWidthForLargestValues)
{
    Bytes b;
    // Every field is at its maximum, except the card, which is set to 999999, the most six digits
    // can hold.
    b.fill(0xFF);
    b[1] = 0x0F;  // card 999999 = 0x0F423F
    b[2] = 0x42;
    b[3] = 0x3F;
    const auto line = BuildRecordLine(Decode(b));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), RecordTextLineLength);
    EXPECT_EQ(line->mid(0, 9), "255999999");
    // Each time byte is written as its two hex digits behind "20", so 0xFF stays FF instead of
    // being read as a date.
    EXPECT_EQ(line->mid(9, 19), "20FF-FF-FF FF:FF:FF");
    EXPECT_EQ(line->mid(28, 10), "4294967295");
    // The kind, 255 in three places, and the counter, 0xFFFF in five places, start at 58 = 3 + 6 +
    // 19 + 10 + 10 + 10.
    EXPECT_EQ(line->mid(58, 8), "25565535");
}

TEST(TerminalRecordTest, CardNumberBeyondSixDigitsGivesNoLine)
{
    Bytes b = ExampleRecord;
    b[1] = 0x0F;  // 1 000 000 = 0x0F4240
    b[2] = 0x42;
    b[3] = 0x40;
    const TerminalRecord r = Decode(b);
    EXPECT_FALSE(CardFitsLine(r));
    // A seven-digit card has no room in the six-place column, so no line is built; the bytes are
    // still given as 50 hex digits.
    EXPECT_FALSE(BuildRecordLine(r));
    EXPECT_EQ(RecordHex(r), "030F424014111008300500000" "4D2000000000000" "01F400002A");
}

TEST(RecordKindTest, EveryKindByteHasItsDestination)
{
    struct Case
    {
        int kind;
        RecordTable table;
        const char* group;
        const char* name;
    };
    const Case cases[] = {
        {0, RecordTable::Lssj, "消费", "正常消费"},     {1, RecordTable::Lssj, "增款", "设备充值"},
        {2, RecordTable::Lssj, "减款", "现金提取"},     {11, RecordTable::Lssj, "消费", "补贴消费"},
        {12, RecordTable::Lssj, "减款", "补贴扣除"},    {13, RecordTable::Lssj, "增款", "单位补贴"},
        {14, RecordTable::Lssj, "消费", "计时进入"},    {15, RecordTable::Lssj, "消费", "计时退出"},
        {16, RecordTable::Lssj, "消费", "计次消费"},    {17, RecordTable::Lssj, "消费", "现金记账"},
        {18, RecordTable::Lssj, "消费", "计次记账"},    {128, RecordTable::LssjTemp, "消费", "正常消费"},
        {130, RecordTable::LssjTemp, "减款", "现金提取"}, {139, RecordTable::LssjTemp, "消费", "补贴消费"},
        {146, RecordTable::LssjTemp, "消费", "计次记账"}, {3, RecordTable::None, nullptr, nullptr},
        {10, RecordTable::None, nullptr, nullptr},      {19, RecordTable::None, nullptr, nullptr},
        {127, RecordTable::None, nullptr, nullptr},     {131, RecordTable::None, nullptr, nullptr},
        {138, RecordTable::None, nullptr, nullptr},     {147, RecordTable::None, nullptr, nullptr},
        {255, RecordTable::None, nullptr, nullptr},
    };
    // Kinds 0 to 2 and 11 to 18 go to Lssj. 128, 130, 139 and 146 are kinds 0, 2, 11 and 18 plus
    // 0x80; they go to LssjTemp with the group and name of the lower kind. 131, 138 and 147 have
    // no destination, like 3, 10 and 19.
    for (const Case& c : cases) {
        EXPECT_EQ(RecordDestination(c.kind), c.table) << c.kind;
        // A kind is grey exactly when it goes to LssjTemp.
        EXPECT_EQ(IsGreyRecord(c.kind), c.table == RecordTable::LssjTemp) << c.kind;
        const RecordKindRule* rule = RowRule(c.kind);
        if (!c.group) {
            EXPECT_EQ(rule, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(rule, nullptr) << c.kind;
        EXPECT_STREQ(rule->group, c.group) << c.kind;
        EXPECT_STREQ(rule->name, c.name) << c.kind;
    }
}

TEST(RecordKindTest, AmountSignBalanceColumnAndCounts)
{
    for (int kind : {2, 12})
        EXPECT_TRUE(FindRecordKind(kind)->negativeAmount) << kind;
    for (int kind : {11, 12, 13})
        EXPECT_TRUE(FindRecordKind(kind)->subsidyBalanceInRow) << kind;
    for (int kind : {16, 18})
        EXPECT_TRUE(FindRecordKind(kind)->countsUses) << kind;
    EXPECT_FALSE(FindRecordKind(0)->negativeAmount);
    EXPECT_FALSE(FindRecordKind(14)->subsidyBalanceInRow);
    EXPECT_FALSE(FindRecordKind(17)->countsUses);
}

// A batch buffer holding `count` in byte 0 and `records` copies of the example record.
std::vector<std::uint8_t> BatchBuffer(std::size_t size, int count, int records)
{
    std::vector<std::uint8_t> buffer(size, 0);
    buffer[0] = static_cast<std::uint8_t>(count);
    // Record j starts at 1 + j × 25 and is copied only if it fits whole.
    for (int j = 0; j < records && 1 + (j + 1) * 25 <= static_cast<int>(size); ++j) {
        std::memcpy(buffer.data() + 1 + j * 25, ExampleRecord.data(), 25);
        buffer[1 + j * 25 + 24] = static_cast<std::uint8_t>(j + 1);  // distinct counters
    }
    return buffer;
}

TEST(TerminalRecordBatchTest, TakesOnlyWholeCopiedRecords)
{
    struct Case
    {
        const char* what;
        std::size_t bufferSize;
        int count;
        int records;
        std::size_t expected;
    };
    // 600 bytes hold 23 records, since 1 + 23 × 25 = 576 and a 24th would need 601. 301 bytes hold
    // exactly 12. 60 bytes hold two records plus 9 bytes of a third. With a count of 5 and only
    // two records written, two come back.
    const Case cases[] = {
        {"nothing to collect", 600, 0, 0, 0},
        {"two records", 600, 2, 2, 2},
        {"twelve records", 600, 12, 12, 12},
        {"the largest batch", 600, 23, 23, 23},
        {"a count beyond what the library copies", 600, 30, 30, 23},
        {"a count beyond the records sent", 600, 5, 2, 2},
        {"a count beyond a small buffer", 301, 13, 13, 12},
        {"a buffer cut inside a record", 60, 3, 3, 2},
    };
    for (const Case& c : cases) {
        const auto buffer = BatchBuffer(c.bufferSize, c.count, c.records);
        const auto records = TerminalRecordBatch::Decode(buffer);
        ASSERT_EQ(records.size(), c.expected) << c.what;
        // The counters 1, 2 and so on show that records come back in order, with none skipped.
        for (std::size_t j = 0; j < records.size(); ++j)
            EXPECT_EQ(records[j].counter, static_cast<int>(j + 1)) << c.what;
    }
    // An empty buffer has no count byte and yields nothing.
    EXPECT_TRUE(TerminalRecordBatch::Decode({}).empty());
}

TEST(RecordLineTest, ParsesTheColumns)
{
    const auto v = ParseRecordLine(*BuildRecordLine(Decode(ExampleRecord)));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->terminal, 3);
    EXPECT_EQ(v->cardNo, "000123");
    EXPECT_EQ(v->time, QDateTime(QDate(2014, 11, 10), QTime(8, 30, 5)));
    EXPECT_EQ(v->balance, 1234);
    EXPECT_EQ(v->subsidyBalance, 0);
    EXPECT_EQ(v->amount, 500);
    EXPECT_EQ(v->kind, 0);
    EXPECT_EQ(v->counter, 42);
}

TEST(RecordLineTest, TimesThatAreNoDateStayInvalid)
{
    struct Case
    {
        int offset;
        std::uint8_t byte;
    };
    // These give month 13, day 00, month 1A, hour 24 and second 60. Each still builds a line that
    // parses, but its time is invalid.
    const Case cases[] = {{5, 0x13}, {6, 0x00}, {5, 0x1A}, {7, 0x24}, {9, 0x60}};
    for (const Case& c : cases) {
        Bytes b = ExampleRecord;
        b[c.offset] = c.byte;
        const auto v = ParseRecordLine(*BuildRecordLine(Decode(b)));
        ASSERT_TRUE(v) << c.offset;
        EXPECT_FALSE(v->time.isValid()) << c.offset << " " << int(c.byte);
    }
}

TEST(RecordLineTest, DamagedLinesAreRefused)
{
    const QString good = *BuildRecordLine(Decode(ExampleRecord));
    // The damaged lines are one character short, one long, a letter inside the balance column (28
    // to 37), a blank in the terminal column, a minus in the kind column (58 to 60), and an empty
    // line.
    const QString damaged[] = {
        good.left(65),
        good + "0",
        QString(good).replace(30, 1, "x"),
        QString(good).replace(0, 1, " "),
        QString(good).replace(60, 1, "-"),
        QString(),
    };
    for (const QString& line : damaged)
        EXPECT_FALSE(ParseRecordLine(line)) << line.toStdString();
}

TEST(RecordIdentityTest, TheExampleRecordsIdentity)
{
    const QString line = *BuildRecordLine(Decode(ExampleRecord));
    const QString identity = RecordIdentity(line);
    // The identity keeps the terminal, card, time as twelve digits without century or separators,
    // amount, kind and counter: 3 + 6 + 12 + 10 + 3 + 5 = 39. Balance and subsidy are left out.
    EXPECT_EQ(identity, "003" "000123" "141110083005" "0000000500" "000" "00042");
    EXPECT_EQ(identity.size(), RecordIdentityLength);
    // The text import reads what the day file holds: the same line, the same identity; a
    // line written with small hexadecimal digits in its time is the same record.
    Bytes noDate = ExampleRecord;
    noDate[5] = 0x1A;
    const QString noDateLine = *BuildRecordLine(Decode(noDate));
    EXPECT_EQ(RecordIdentity(noDateLine), "003000123141A10083005000000050000000042");
    // Position 15 is the second month digit of "2014-1A-…". A lower-case a yields the same
    // identity.
    EXPECT_EQ(RecordIdentity(QString(noDateLine).replace(15, 1, "a")), RecordIdentity(noDateLine));
    EXPECT_EQ(RecordIdentity(line.left(65)), QString());
}

TEST(RecordIdentityTest, GenuineRecordsDifferResentOnesDoNot)
{
    // Each change makes another genuine record: a card number issued again repeats its
    // counters at other times, another terminal, kind or amount is another transaction.
    struct Change
    {
        const char* what;
        int offset;
        std::uint8_t byte;
    };
    // The offsets are 0 for the terminal, 3 for the card's low byte, 4 for the year, 5 for the
    // month, 9 for the second, 21 for the amount's low byte, 22 for the kind and 24 for the
    // counter's low byte.
    const Change changes[] = {
        {"terminal", 0, 0x04},      {"card", 3, 0x7C},         {"year", 4, 0x15},
        {"month", 5, 0x12},         {"second", 9, 0x06},       {"time no date", 5, 0x13},
        {"amount", 21, 0xF5},       {"kind", 22, 0x01},        {"grey kind", 22, 0x80},
        {"counter", 24, 0x2B},
    };
    const QString identity = RecordIdentity(*BuildRecordLine(Decode(ExampleRecord)));
    for (const Change& c : changes) {
        Bytes b = ExampleRecord;
        b[c.offset] = c.byte;
        EXPECT_NE(RecordIdentity(*BuildRecordLine(Decode(b))), identity) << c.what;
    }
    // Two records of one card that differ only in a time that is no date stay apart.
    Bytes firstNoDate = ExampleRecord, secondNoDate = ExampleRecord;
    // Month 13 makes both times invalid. They differ only in their second, and the identities
    // still differ, because the raw digits are kept.
    firstNoDate[5] = secondNoDate[5] = 0x13;
    secondNoDate[9] = 0x06;
    EXPECT_NE(RecordIdentity(*BuildRecordLine(Decode(firstNoDate))), RecordIdentity(*BuildRecordLine(Decode(secondNoDate))));
}

}  // namespace
