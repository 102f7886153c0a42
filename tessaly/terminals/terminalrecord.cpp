/*
 * Decodes the 25-byte records that terminals send, writes each as the fixed 66-character text
 * line, and reads such lines back. A record goes through Decode, then BuildRecordLine, then
 * ParseRecordLine or RecordIdentity. Those last two both pass NumbersOf first, which checks the
 * length and the seven numeric columns but not the time, so a line with an impossible time still
 * parses and still has an identity. Plain kinds and grey kinds (128 plus a base kind) share the
 * one table of rules.
 */
#include "terminals/terminalrecord.h"

#include <algorithm>
#include <string_view>

namespace {

// One entry per known base kind. FindRecordKind scans it linearly, so the order of entries does
// not matter.
constexpr RecordKindRule KindRules[] = {
    {RecordKind::Consume, "消费", "正常消费", false, false, false},
    {RecordKind::DeviceTopUp, "增款", "设备充值", false, false, false},
    {RecordKind::CashWithdraw, "减款", "现金提取", true, false, false},
    {RecordKind::SubsidyConsume, "消费", "补贴消费", false, true, false},
    {RecordKind::SubsidyDeduct, "减款", "补贴扣除", true, true, false},
    {RecordKind::CompanySubsidy, "增款", "单位补贴", false, true, false},
    {RecordKind::TimedEntry, "消费", "计时进入", false, false, false},
    {RecordKind::TimedExit, "消费", "计时退出", false, false, false},
    {RecordKind::CountConsume, "消费", "计次消费", false, false, true},
    {RecordKind::CashBooked, "消费", "现金记账", false, false, false},
    {RecordKind::CountBooked, "消费", "计次记账", false, false, true},
};

// Folds the bytes most significant first, for example 0x00 0x30 0x39 gives 12345. It is only
// called with up to 4 bytes, so the value fits 32 bits.
std::uint32_t BigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes)
        value = (value << 8) | b;
    return value;
}

// QString::arg pads to the width but never truncates, so a value wider than the width makes the
// line longer than 66.
QString Padded(std::int64_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString HexByte(std::uint8_t b)
{
    // Always two uppercase digits: byte 0x0A gives "0A".
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Positions of the line's columns (0-based start, width).
struct Column
{
    int start, width;
};
// The widths add up to 3+6+19+10+10+10+3+5 = 66, the line length.
constexpr Column TerminalColumn{0, 3};
constexpr Column CardColumn{3, 6};
constexpr Column TimeColumn{9, 19};
constexpr Column BalanceColumn{28, 10};
constexpr Column SubsidyColumn{38, 10};
constexpr Column AmountColumn{48, 10};
constexpr Column KindColumn{58, 3};
constexpr Column CounterColumn{61, 5};

QStringView Cut(const QString& line, Column c)
{
    return QStringView(line).mid(c.start, c.width);
}

// A column of decimal digits only (no sign, no blanks).
std::optional<std::int64_t> Digits(const QString& line, Column c)
{
    const QStringView text = Cut(line, c);
    // Only lines already checked as 66 characters reach here, so the cut is never empty, and at
    // most 10 digits always fit an int64.
    if (!std::all_of(text.begin(), text.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

// "yyyy-MM-dd HH:mm:ss" exactly, or an invalid date-time (read by hand: this runs for every
// stored record).
QDateTime TimeOf(const QString& line)
{
    const QStringView text = Cut(line, TimeColumn);
    constexpr std::string_view Shape = "dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < Shape.size(); ++i) {
        // Indexing 19 characters is in range because only ParseRecordLine calls this, after
        // NumbersOf has checked the line's length.
        const QChar ch = text[static_cast<qsizetype>(i)];
        if (Shape[i] == 'd' ? !(ch >= u'0' && ch <= u'9') : ch != QLatin1Char(Shape[i]))
            return {};
    }
    const auto number = [&](int start, int width) { return text.mid(start, width).toInt(); };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    // Digits alone do not make a date: month 13 or hour 24 give an invalid QDate or QTime, and so
    // an invalid result.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// The numeric columns of a record line.
struct LineNumbers
{
    std::int64_t terminal = 0;
    std::int64_t card = 0;
    std::int64_t balance = 0;
    std::int64_t subsidy = 0;
    std::int64_t amount = 0;
    std::int64_t kind = 0;
    std::int64_t counter = 0;
};

// Nothing when the line is not 66 characters or a numeric column is not a number. The time
// is left alone: a local date-time costs a time-zone look-up.
std::optional<LineNumbers> NumbersOf(const RecordTextLine& line)
{
    // Both ParseRecordLine and RecordIdentity use this, so their acceptance of a line matches
    // exactly.
    if (line.size() != RecordTextLineLength)
        return std::nullopt;
    const auto terminal = Digits(line, TerminalColumn);
    const auto card = Digits(line, CardColumn);
    const auto balance = Digits(line, BalanceColumn);
    const auto subsidy = Digits(line, SubsidyColumn);
    const auto amount = Digits(line, AmountColumn);
    const auto kind = Digits(line, KindColumn);
    const auto counter = Digits(line, CounterColumn);
    if (!terminal || !card || !balance || !subsidy || !amount || !kind || !counter)
        return std::nullopt;
    return LineNumbers{*terminal, *card, *balance, *subsidy, *amount, *kind, *counter};
}

}  // namespace

const RecordKindRule* FindRecordKind(int kind)
{
    for (const RecordKindRule& rule : KindRules)
        if (static_cast<int>(rule.kind) == kind)
            return &rule;
    return nullptr;
}

bool IsGreyRecord(int kind)
{
    // The lower bound keeps kinds under 128 from being looked up at negative values. Example: 139
    // is 128+11, a grey subsidy consume; 131 is 128+3, which has no rule and is not grey.
    return kind >= GreyRecordFlag && FindRecordKind(kind - GreyRecordFlag) != nullptr;
}

RecordTable RecordDestination(int kind)
{
    // A known base kind (0, 1, 2, 11..18) goes to Lssj, a grey one to LssjTemp, and every other
    // byte to None.
    if (FindRecordKind(kind))
        return RecordTable::Lssj;
    if (IsGreyRecord(kind))
        return RecordTable::LssjTemp;
    return RecordTable::None;
}

const RecordKindRule* RowRule(int kind)
{
    switch (RecordDestination(kind)) {
    case RecordTable::Lssj:
        return FindRecordKind(kind);
    case RecordTable::LssjTemp:
        // A grey row is written with its base kind's rule, found by taking the flag off.
        return FindRecordKind(kind - GreyRecordFlag);
    case RecordTable::None:
        break;
    }
    return nullptr;
}

// Layout: byte 0 terminal, 1-3 card, 4-9 time, 10-13 cash balance, 14-17 subsidy balance, 18-21
// amount, 22 kind, 23-24 counter. The raw bytes are kept for RecordHex.
TerminalRecord TerminalRecord::Decode(std::span<const std::uint8_t, Size> bytes)
{
    TerminalRecord r;
    std::copy(bytes.begin(), bytes.end(), r.raw.begin());
    r.terminal = bytes[0];
    r.cardNo = BigEndian(bytes.subspan(1, 3));
    std::copy_n(bytes.begin() + 4, r.time.size(), r.time.begin());
    r.balance = BigEndian(bytes.subspan(10, 4));
    r.subsidyBalance = BigEndian(bytes.subspan(14, 4));
    r.amount = BigEndian(bytes.subspan(18, 4));
    r.kind = bytes[22];
    r.counter = static_cast<int>(BigEndian(bytes.subspan(23, 2)));
    return r;
}

std::vector<TerminalRecord> TerminalRecordBatch::Decode(std::span<const std::uint8_t> buffer)
{
    std::vector<TerminalRecord> records;
    if (buffer.empty())
        return records;
    // Worked example: a 600-byte buffer gives usable 591, fitting (591-1)/25 = 23. So a count byte
    // of 30 decodes at most 23 records, the slots at bytes 1..575.
    const std::size_t usable = std::min(buffer.size(), MaxCopied);
    const std::size_t fitting = (usable - 1) / TerminalRecord::Size;
    const std::size_t count = std::min<std::size_t>(buffer[0], fitting);
    for (std::size_t j = 0; j < count; ++j) {
        const auto slot = buffer.subspan(1 + j * TerminalRecord::Size).first<TerminalRecord::Size>();
        // The first all-zero slot ends the batch, so no slot after it is decoded even when the
        // count byte announces more.
        if (std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0; }))
            break;
        records.push_back(TerminalRecord::Decode(slot));
    }
    return records;
}

bool CardFitsLine(const TerminalRecord& record)
{
    return record.cardNo <= MaxLineCardNo;
}

std::optional<RecordTextLine> BuildRecordLine(const TerminalRecord& r)
{
    // Every other field fits its width: terminal and kind are single bytes (at most 255), the
    // counter two bytes (at most 65535), and the 32-bit values at most 4294967295 (10 digits).
    // Only the 24-bit card number, up to 16777215, can overflow six digits.
    if (!CardFitsLine(r))
        return std::nullopt;
    const auto& t = r.time;
    // Each time byte is shown as its two hex digits, which are the BCD digits when the byte is
    // valid BCD. A non-BCD byte such as 0x1A becomes "1A", and TimeOf later reads that as no date.
    const QString time = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                             .arg(HexByte(t[0]), HexByte(t[1]), HexByte(t[2]), HexByte(t[3]),
                                  HexByte(t[4]), HexByte(t[5]));
    return Padded(r.terminal, 3) + Padded(r.cardNo, 6) + time + Padded(r.balance, 10)
        + Padded(r.subsidyBalance, 10) + Padded(r.amount, 10) + Padded(r.kind, 3)
        + Padded(r.counter, 5);
}

QString RecordHex(const TerminalRecord& record)
{
    QString hex;
    // Twenty-five bytes give 50 uppercase hex digits.
    for (std::uint8_t b : record.raw)
        hex += HexByte(b);
    return hex;
}

std::optional<RecordLineValues> ParseRecordLine(const RecordTextLine& line)
{
    const std::optional<LineNumbers> numbers = NumbersOf(line);
    if (!numbers)
        return std::nullopt;
    RecordLineValues v;
    v.terminal = static_cast<int>(numbers->terminal);
    // The card is kept as text, so its leading zeros survive.
    v.cardNo = Cut(line, CardColumn).toString();
    v.time = TimeOf(line);
    v.balance = numbers->balance;
    v.subsidyBalance = numbers->subsidy;
    v.amount = numbers->amount;
    v.kind = static_cast<int>(numbers->kind);
    v.counter = static_cast<int>(numbers->counter);
    return v;
}

QString RecordIdentity(const RecordTextLine& line)
{
    // A line that NumbersOf refuses gets the empty identity.
    if (!NumbersOf(line))
        return {};
    QString identity;
    identity.reserve(RecordIdentityLength);
    identity.append(Cut(line, TerminalColumn)).append(Cut(line, CardColumn));
    // The two digits of each time byte: after the century "20" and between the separators.
    for (int at = 2; at < TimeColumn.width; at += 3)
        identity.append(Cut(line, {TimeColumn.start + at, 2}).toString().toUpper());
    identity.append(Cut(line, AmountColumn)).append(Cut(line, KindColumn)).append(Cut(line, CounterColumn));
    return identity;
}
