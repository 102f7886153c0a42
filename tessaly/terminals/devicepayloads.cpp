/*
 * Builds the byte payloads sent to terminals and checks the values the settings would send. Field
 * encoders (Big16, Big32, BcdDate, BcdTime and the GBK text helpers) are combined into per-level
 * tables, each level named by its letter, and into menu frames. The Check functions return a
 * refusal text prefixed by the row it concerns, or nothing when the value fits. Fen16, Byte and
 * the Big32 casts keep only the low bits, so a value fits its field unchanged only after its Check
 * function has accepted it; MenuEntry refuses what does not fit by itself.
 */
#include "terminals/devicepayloads.h"

#include <limits>

#include "core/gbktext.h"

namespace {

constexpr std::int64_t kMaxFee16 = 0xFFFF;             // 655.35 yuan
constexpr std::int64_t kMaxMenuPriceFen = 9999999;     // 99999.99 yuan
constexpr int kMenuNameBytes = 20;
// MenuFrames closes a frame after this many entries.
constexpr int kMenuEntriesPerFrame = 20;

char LevelLetter(int k)
{
    // k 0 gives 'A', k 1 gives 'B', and so on.
    return char('A' + k);
}

std::uint8_t Bcd(int value)
{
    // Only two digits are kept: 123 encodes as 0x23.
    return std::uint8_t((value / 10 % 10) * 16 + value % 10);
}

QByteArray Byte(int value)
{
    // Only the low eight bits are kept: 256 gives 0x00.
    return QByteArray(1, char(std::uint8_t(value)));
}

QByteArray Fen16(const Money& amount)
{
    // An amount MoneyToFen refuses becomes 0, and fen above 0xFFFF wraps: 70000 goes out as 4464.
    return Big16(std::uint16_t(MoneyToFen(amount).value_or(0)));
}

QByteArray ZeroFilled(QByteArray bytes, int width)
{
    // Pads with NUL bytes up to width; both callers cut the text to width first with GbkBytesCut.
    bytes.append(width - bytes.size(), '\0');
    return bytes;
}

QString RowRefusal(const QString& row, const char* text)
{
    return row + QString::fromUtf8(text);
}

QString LevelRow(const QString& level)
{
    return QString::fromUtf8("级别") + level.trimmed() + QString::fromUtf8("：");
}

bool Within(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

} // namespace

// ---- field encodings ----------------------------------------------------------------------

QByteArray Big16(std::uint16_t value)
{
    // Most significant byte first: 0x1234 gives 12 34.
    return Byte(value >> 8) + Byte(value & 0xFF);
}

QByteArray Big32(std::uint32_t value)
{
    // High half then low half: 0x00012345 gives 00 01 23 45.
    return Big16(std::uint16_t(value >> 16)) + Big16(std::uint16_t(value & 0xFFFF));
}

QByteArray BcdDate(const QDate& date)
{
    // Only the year within the century is sent.
    return Byte(Bcd(date.year() % 100)) + Byte(Bcd(date.month())) + Byte(Bcd(date.day()));
}

QByteArray BcdTime(const QTime& time)
{
    return Byte(Bcd(time.hour())) + Byte(Bcd(time.minute())) + Byte(Bcd(time.second()));
}

std::optional<std::int64_t> MoneyToFen(const Money& amount)
{
    const std::optional<std::int64_t> fen = amount.ToFen();
    // Refuses an amount ToFen cannot give in fen, and any fen outside the int32 range.
    if (!fen || !Within(*fen, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return fen;
}

std::optional<std::int64_t> AmountTextToFen(const QString& text)
{
    const std::optional<Money> amount = Money::Parse(text);
    if (!amount) return std::nullopt;
    return MoneyToFen(*amount);
}

// ---- texts --------------------------------------------------------------------------------

QString CentredCaption(const QString& text, int width)
{
    QString centred = text.trimmed();
    if (centred.isEmpty()) return centred;
    // With each space adding one, a width-5 text and width 8 get a space in front (6), one behind
    // (7), then one more in front (8). A text already at width or wider is returned unpadded.
    while (GbkWidth(centred) <= width - 1) {
        centred.prepend(QLatin1Char(' '));
        if (GbkWidth(centred) < width) centred.append(QLatin1Char(' '));
    }
    return centred;
}

std::optional<QByteArray> CaptionField(const QString& centred, int width)
{
    // Nothing when GbkBytesCut cannot encode the text.
    const std::optional<QByteArray> bytes = GbkBytesCut(centred, width);
    if (!bytes) return std::nullopt;
    return ZeroFilled(*bytes, width);
}

std::optional<QByteArray> BlankPaddedText(const QString& text, int width)
{
    std::optional<QByteArray> bytes = GbkBytesCut(text, width);
    if (!bytes) return std::nullopt;
    // Blank-filled, unlike CaptionField's NUL fill.
    bytes->append(width - bytes->size(), ' ');
    return bytes;
}

std::optional<QByteArray> EquipmentSerialBytes(const QString& text)
{
    const std::optional<QByteArray> bytes = GbkBytes(text.trimmed());
    // A serial that encodes longer or shorter than kEquipmentSerialBytes is refused rather than
    // cut or padded.
    if (!bytes || bytes->size() != kEquipmentSerialBytes) return std::nullopt;
    return bytes;
}

// ---- one-value payloads -------------------------------------------------------------------

std::uint8_t BaudRateCode(const QString& rate)
{
    static const char* const rates[] = {"9600", "19200", "38400", "57600", "115200"};
    const QString trimmed = rate.trimmed();
    // The code is the index in rates: "38400" gives 2, and any other text gives 0, the code of
    // 9600.
    for (std::uint8_t code = 0; code < std::size(rates); ++code)
        if (trimmed == QLatin1String(rates[code])) return code;
    return 0;
}

std::optional<QByteArray> CardKeyBytes(const QString& hexDigits)
{
    // Twelve hex digits make six key bytes. Each character is checked first because fromHex skips
    // invalid ones.
    if (hexDigits.size() != 12) return std::nullopt;
    for (QChar c : hexDigits) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) return std::nullopt;
    }
    return QByteArray::fromHex(hexDigits.toLatin1());
}

// ---- tables of the terminal ---------------------------------------------------------------

QByteArray LevelLimitMask(const QStringList& allowed)
{
    QByteArray mask;
    // One byte per level, 1 when allowed holds its letter in either case, then one byte for 计次卡
    // (matched case-sensitively): kLevelCount + 1 bytes.
    for (int k = 0; k < kLevelCount; ++k)
        mask += Byte(allowed.contains(QString(QLatin1Char(LevelLetter(k))), Qt::CaseInsensitive) ? 1 : 0);
    mask += Byte(allowed.contains(QString::fromUtf8("计次卡")) ? 1 : 0);
    return mask;
}

QByteArray SubsidyClearTimes(bool carryOver, const std::array<QDateTime, kLevelCount>& clearTimes)
{
    // A carry-over flag, then seven bytes per level: its letter, a BCD date and a BCD time.
    QByteArray payload = Byte(carryOver ? 1 : 0);
    for (int k = 0; k < kLevelCount; ++k)
        payload += Byte(LevelLetter(k)) + BcdDate(clearTimes[k].date()) + BcdTime(clearTimes[k].time());
    return payload;
}

QByteArray LevelSubsidyAmounts(const std::array<std::int64_t, kLevelCount>& fen)
{
    QByteArray payload;
    for (int k = 0; k < kLevelCount; ++k)
        payload += Byte(LevelLetter(k)) + Big32(std::uint32_t(fen[k]));
    return payload;
}

QByteArray TimeSlotEntry(int sdid, const QTime& start, const QTime& end)
{
    // sdid is offset from 0x40, so slot 1 goes out as 0x41. The flag is 1 for a slot running past
    // midnight, such as start 22:00 and end 02:00.
    return Byte(0x40 + sdid) + Byte(start > end ? 1 : 0) + BcdTime(start) + BcdTime(end);
}

QByteArray PeriodChargeEntry(char letter, std::int64_t fen)
{
    return Byte(letter) + Big32(std::uint32_t(fen));
}

QByteArray DiscountEntry(char level, std::uint16_t perMille)
{
    return Byte(level) + Big16(perMille);
}

std::optional<QByteArray> MenuEntry(const MenuItem& item)
{
    const std::optional<QByteArray> name = GbkBytesCut(item.name.trimmed(), kMenuNameBytes);
    const std::optional<std::int64_t> fen = MoneyToFen(item.price);
    // Never a wrapped number or price: a terminal would sell the wrong item or at the wrong price.
    if (!name || !fen || *fen < 0 || !Within(item.number, 0, 0xFFFF)) return std::nullopt;
    // 26 bytes per entry: 2-byte number, 20-byte NUL-filled name, 4-byte price in fen.
    return Big16(std::uint16_t(item.number)) + ZeroFilled(*name, kMenuNameBytes) + Big32(std::uint32_t(*fen));
}

std::optional<std::vector<QByteArray>> MenuFrames(const std::vector<MenuItem>& items)
{
    std::vector<QByteArray> frames;
    QByteArray entries;
    int count = 0;
    const auto close = [&] {
        // The count byte precedes its entries: 45 items make frames of 20, 20 and 5, and an empty
        // menu gives no frame.
        frames.push_back(Byte(count) + entries);
        entries.clear();
        count = 0;
    };
    for (const MenuItem& item : items) {
        const std::optional<QByteArray> entry = MenuEntry(item);
        // One unencodable item refuses the whole menu, so no partial set of frames is returned.
        if (!entry) return std::nullopt;
        entries += *entry;
        if (++count == kMenuEntriesPerFrame) close();
    }
    if (count > 0) close();
    return frames;
}

char LevelByte(const QString& level)
{
    const std::optional<QByteArray> bytes = GbkBytes(level.trimmed());
    // Only the first GBK byte of the name is sent; an empty or unencodable name gives 0.
    return bytes && !bytes->isEmpty() ? bytes->at(0) : '\0';
}

QByteArray TimeFeeRate(const TTimeMoney& rates)
{
    // Rates that CheckTimeFeeRate accepts fit these byte and 16-bit fields unchanged.
    return QByteArray(1, LevelByte(rates.TypeName)) + Byte(rates.IsDown ? 1 : 0) + Byte(rates.FreeTime)
        + Byte(rates.FreeTimeIsFee ? 1 : 0) + Fen16(rates.MaxFee) + Byte(rates.FirstHour)
        + Byte(rates.FirstMinute) + Fen16(rates.FirstFee) + Byte(rates.OtherHour)
        + Byte(rates.OtherMinute) + Fen16(rates.OtherFee);
}

QByteArray GPRSParams(int kind, const QByteArray& address, std::uint16_t port)
{
    // The single length byte caps the address at 255 bytes, so a longer one is cut there.
    const QByteArray sent = address.left(0xFF);
    return Byte(kind) + Byte(int(sent.size())) + sent + Big16(port);
}

// ---- the one reply the settings read ------------------------------------------------------

DeviceIdentity DeviceIdentityOf(const QByteArray& reply)
{
    const auto characters = [&reply](int from, int count) {
        QString text;
        // Each byte becomes the character of the same value, so none is replaced.
        for (const char byte : reply.mid(from, count))
            text += QChar(static_cast<unsigned char>(byte));
        return text;
    };
    DeviceIdentity identity;
    // 11 name bytes, 6 version bytes and 20 serial bytes, 37 in all; a shorter reply gives shorter
    // fields, since mid and left stop at its end.
    identity.name = characters(0, 11);
    identity.version = characters(11, 6);
    identity.serial = characters(17, 20);
    identity.raw = reply.left(37);
    return identity;
}

// ---- range checks -------------------------------------------------------------------------

std::optional<QString> CheckFeeAmount(const Money& amount)
{
    const std::optional<std::int64_t> fen = MoneyToFen(amount);
    if (!fen) return QString::fromUtf8(kAmountFormatRefusal);
    // Fees travel in 16 bits: 655.35 passes and 655.36 gets the range refusal.
    if (!Within(*fen, 0, kMaxFee16)) return QString::fromUtf8(kFeeRangeRefusal);
    return std::nullopt;
}

std::optional<QString> CheckTimeFeeRate(const TTimeMoney& rates)
{
    const QString row = LevelRow(rates.TypeName);
    // The first fee refused is reported under its level row. Hours may reach 24, while minutes
    // stop at 59.
    for (const Money* fee : {&rates.MaxFee, &rates.FirstFee, &rates.OtherFee})
        if (const std::optional<QString> refusal = CheckFeeAmount(*fee)) return row + *refusal;
    const bool fits = Within(rates.FreeTime, 0, 255) && Within(rates.FirstHour, 0, 24)
        && Within(rates.OtherHour, 0, 24) && Within(rates.FirstMinute, 0, 59)
        && Within(rates.OtherMinute, 0, 59);
    if (!fits) return RowRefusal(row, kDeviceRangeRefusal);
    return std::nullopt;
}

std::optional<QString> CheckDiscount(int perMille)
{
    if (!Within(perMille, 0, 1000)) return QString::fromUtf8(kDeviceRangeRefusal);
    return std::nullopt;
}

std::optional<QString> CheckDiscount(const QString& level, int perMille)
{
    if (const std::optional<QString> refusal = CheckDiscount(perMille)) return LevelRow(level) + *refusal;
    return std::nullopt;
}

std::optional<QString> CheckMenuItem(const MenuItem& item)
{
    const QString row = QString::fromUtf8("菜单编号") + QString::number(item.number) + QString::fromUtf8("：");
    const std::optional<std::int64_t> fen = MoneyToFen(item.price);
    // Menu prices stop at kMaxMenuPriceFen, below what the 32-bit field of MenuEntry could carry.
    if (!Within(item.number, 0, 0xFFFF) || !fen || !Within(*fen, 0, kMaxMenuPriceFen))
        return RowRefusal(row, kDeviceRangeRefusal);
    // The name is only checked for being encodable here; MenuEntry cuts it to 20 bytes.
    if (!GbkBytes(item.name.trimmed()))
        return row + QString::fromUtf8("菜单名称") + QString::fromUtf8(kUnshowableRefusal);
    return std::nullopt;
}
