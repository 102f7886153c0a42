// The bytes the device settings hand the terminals behind each command code, and the range
// checks that keep a value a terminal cannot hold from being sent at all.
#include <gtest/gtest.h>

#include <QByteArray>

#include "core/clock.h"
#include "terminals/devicepayloads.h"

namespace {

// Hex text with blanks for readability: "41 03 B6".
QByteArray Hex(const char* spaced)
{
    // Removes every blank before QByteArray::fromHex, so the spacing only groups fields: "41
    // 000004E2" and "41000004E2" give the same five bytes.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QByteArray Repeat(char byte, int count)
{
    return QByteArray(count, byte);
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Dereferences Parse's optional without a check, so every literal passed here must parse. "1.505",
// "-1" and "100000" do parse, so the refusals of those values below come from the payload
// functions, not from Money::Parse.
Money Yuan(const char* text)
{
    return *Money::Parse(QString::fromLatin1(text));
}

// These four bytes form one UTF-8 character. The tests below expect each GBK-based encoder to
// refuse it, returning nullopt, rather than drop or replace it.
const char* const kEmoji = "\xF0\x9F\x98\x80";

// Multi-byte fields are big-endian. BCD dates keep a two-digit year, so 2000-12-31 becomes 00 12
// 31.
TEST(DevicePayloads, FieldEncodings)
{
    EXPECT_EQ(Big16(0x1234), Hex("12 34"));
    EXPECT_EQ(Big16(65535), Hex("FF FF"));
    EXPECT_EQ(Big32(0x01020304), Hex("01 02 03 04"));
    EXPECT_EQ(BcdDate(QDate(2024, 9, 1)), Hex("24 09 01"));
    EXPECT_EQ(BcdDate(QDate(2000, 12, 31)), Hex("00 12 31"));
    EXPECT_EQ(BcdTime(QTime(23, 59, 7)), Hex("23 59 07"));
}

// Yuan text becomes fen, at 100 per yuan. 21474836.47 gives 2147483647, the largest signed 32-bit
// value, and one fen more is refused. Blanks around the text are accepted, while a third decimal,
// an empty text, a comma or letters are refused.
TEST(DevicePayloads, TypedAmountsBecomeFenWithinThirtyTwoBits)
{
    const struct {
        const char* text;
        std::optional<std::int64_t> fen;
    } cases[] = {
        {"9999999", 999999900},
        {"12.5", 1250},
        {" 0.01 ", 1},
        {"21474836.47", 2147483647},
        {"21474836.48", std::nullopt},
        {"1.234", std::nullopt},
        {"", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmountTextToFen(QString::fromLatin1(c.text)), c.fen) << c.text;
    // The single-payment limit at its highest.
    EXPECT_EQ(Big32(std::uint32_t(*AmountTextToFen(QStringLiteral("9999999")))), Hex("3B 9A C9 9C"));
    // A third decimal is refused, not rounded, so 1.505 yuan gives nullopt instead of 150 or 151.
    EXPECT_EQ(MoneyToFen(Yuan("1.5")), 150);
    EXPECT_EQ(MoneyToFen(Yuan("1.505")), std::nullopt);
}

// Width is counted in GBK bytes and the text is trimmed first. With 欢迎光临 (8 bytes) in 16, 4 blanks
// go on each side. With ABC, 13 spare blanks split 7 left and 6 right, so the odd blank goes left.
// An empty or all-blank text gives an empty caption.
TEST(DevicePayloads, CentredCaptionCountsGbkBytes)
{
    const struct {
        const char* text;
        int width;
        const char* centred;
    } cases[] = {
        {"欢迎光临", 16, "    欢迎光临    "},
        {"ABC", 16, "       ABC      "},
        {"AB", 16, "       AB       "},
        {"  AB  ", 16, "       AB       "},
        {"", 16, ""},
        {"   ", 16, ""},
        {"ABCDEFGHIJKLMNO", 16, " ABCDEFGHIJKLMNO"},
        // Already wider than the field: left as it is (the field cuts it).
        {"1欢迎光临职工食堂", 16, "1欢迎光临职工食堂"},
        {"职工食堂", 32, "            职工食堂            "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CentredCaption(U(c.text), c.width), U(c.centred)) << c.text;
}

TEST(DevicePayloads, CaptionFieldCutsAtACharacterAndFillsWithZeros)
{
    EXPECT_EQ(CaptionField(CentredCaption(U("欢迎光临"), 16), 16),
              Repeat(' ', 4) + Hex("BB B6 D3 AD B9 E2 C1 D9") + Repeat(' ', 4));
    EXPECT_EQ(CaptionField(CentredCaption(U("ABC"), 16), 16), Repeat(' ', 7) + "ABC" + Repeat(' ', 6));
    // An empty caption fills all 16 bytes with zeros. Blanks appear in a field only when
    // CentredCaption put them there.
    EXPECT_EQ(CaptionField(QString(), 16), Repeat('\0', 16));
    // 17 bytes: the eighth Chinese character would need bytes 16 and 17, so it stays out.
    EXPECT_EQ(CaptionField(CentredCaption(U("1欢迎光临职工食堂"), 16), 16),
              Hex("31 BB B6 D3 AD B9 E2 C1 D9 D6 B0 B9 A4 CA B3 00"));
    // One character GBK cannot hold refuses the whole field instead of being left out.
    EXPECT_EQ(CaptionField(U("A") + U(kEmoji), 16), std::nullopt);
}

// Padding here uses blanks, not zeros. Unlike CentredCaption, blanks the user typed at either end
// are kept (" ab " stays as is), and a longer text is cut at the width.
TEST(DevicePayloads, BlankPaddedTextKeepsTheTextAsTyped)
{
    EXPECT_EQ(BlankPaddedText(QStringLiteral("12345678"), 63), QByteArray("12345678") + Repeat(' ', 55));
    const QString forty = QStringLiteral("0123456789").repeated(4);
    EXPECT_EQ(BlankPaddedText(forty, 32), forty.left(32).toLatin1());
    EXPECT_EQ(BlankPaddedText(QStringLiteral(" ab "), 6), QByteArray(" ab   "));
    // 33 bytes: the last character does not fit whole; a blank takes its first byte.
    const QString chinese = U("A") + U("食").repeated(16);
    EXPECT_EQ(BlankPaddedText(chinese, 32), QByteArray("A") + Hex("CA B3").repeated(15) + " ");
    EXPECT_EQ(BlankPaddedText(U(kEmoji), 32), std::nullopt);
}

// Only a text whose GBK form is exactly 16 bytes is accepted, such as 16 ASCII characters or eight
// Chinese ones. Neither 15 nor 18 bytes is padded or cut; both are refused.
TEST(DevicePayloads, EquipmentSerialIsExactlySixteenBytes)
{
    EXPECT_EQ(EquipmentSerialBytes(QStringLiteral("ABCDEFGH12345678")), QByteArray("ABCDEFGH12345678"));
    EXPECT_EQ(EquipmentSerialBytes(U("职工食堂职工食堂")), Hex("D6B0B9A4CAB3CCC3").repeated(2));
    EXPECT_EQ(EquipmentSerialBytes(QStringLiteral("ABCDEFGH1234567")), std::nullopt);
    EXPECT_EQ(EquipmentSerialBytes(U("职工食堂职工食堂职")), std::nullopt);  // 18 bytes
    EXPECT_EQ(EquipmentSerialBytes(U("ABCDEFGH1234567") + U(kEmoji)), std::nullopt);
}

// Five known rates map to codes 0 to 4. Any other text, including 4800, an empty text or letters,
// falls back to code 0, which is the same code 9600 gets.
TEST(DevicePayloads, BaudRateCodes)
{
    const struct {
        const char* rate;
        std::uint8_t code;
    } cases[] = {{"9600", 0}, {"19200", 1}, {"38400", 2}, {"57600", 3}, {"115200", 4},
                 {"4800", 0}, {"", 0},     {"abc", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BaudRateCode(QString::fromLatin1(c.rate)), c.code) << c.rate;
}

// Exactly twelve hex digits in either case become six bytes. Eleven or thirteen digits, a non-hex
// letter, a leading blank or a non-ASCII character give nullopt.
TEST(DevicePayloads, CardKeyIsTwelveHexDigits)
{
    EXPECT_EQ(CardKeyBytes(QStringLiteral("FFFFFFFFFFFF")), Repeat('\xFF', 6));
    EXPECT_EQ(CardKeyBytes(QStringLiteral("0123456789ab")), Hex("01 23 45 67 89 AB"));
    for (const char* wrong : {"FFFFFFFFFFF", "FFFFFFFFFFFFF", "GFFFFFFFFFFF", " FFFFFFFFFFF", ""})
        EXPECT_EQ(CardKeyBytes(QString::fromLatin1(wrong)), std::nullopt) << wrong;
    EXPECT_EQ(CardKeyBytes(U("FFFFFFFFFFF食")), std::nullopt);
}

// The mask has 11 bytes, one per slot. A and C set bytes 0 and 2, and 计次卡 sets the last byte. The
// pair j and K sets byte 9 alone. An empty list gives all zeros.
TEST(DevicePayloads, LevelLimitMask)
{
    EXPECT_EQ(LevelLimitMask({QStringLiteral("A"), QStringLiteral("C"), U("计次卡")}),
              Hex("01 00 01 00 00 00 00 00 00 00 01"));
    EXPECT_EQ(LevelLimitMask({}), Repeat('\0', 11));
    EXPECT_EQ(LevelLimitMask({QStringLiteral("j"), QStringLiteral("K")}), Hex("00 00 00 00 00 00 00 00 00 01 00"));
}

// The layout is a flag byte followed by ten entries, each a level byte 0x41 to 0x4A plus six BCD
// bytes yymmddhhmmss, so 1 + 10 × 7 = 71 bytes. Passing false only changes the flag to 00.
TEST(DevicePayloads, LevelSubsidies)
{
    std::array<QDateTime, kLevelCount> times;
    times.fill(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    times[1] = QDateTime(QDate(2024, 12, 31), QTime(23, 30, 15));
    const QByteArray clear = SubsidyClearTimes(true, times);
    ASSERT_EQ(clear.size(), 71);
    EXPECT_EQ(clear.left(15), Hex("01 41 000101000000 42 241231233015"));
    EXPECT_EQ(clear.right(7), Hex("4A 000101000000"));
    EXPECT_EQ(SubsidyClearTimes(false, times).left(1), Hex("00"));

    // Each of the ten entries is a level byte plus 32-bit big-endian fen, so 10 × 5 = 50 bytes.
    // For example, 1250 gives 000004E2 and 999999900 gives 3B9AC99C.
    std::array<std::int64_t, kLevelCount> fen{};
    fen[0] = 1250;
    fen[9] = 999999900;
    const QByteArray amounts = LevelSubsidyAmounts(fen);
    ASSERT_EQ(amounts.size(), 50);
    EXPECT_EQ(amounts.left(10), Hex("41 000004E2 42 00000000"));
    EXPECT_EQ(amounts.right(5), Hex("4A 3B9AC99C"));
}

// A slot entry is 0x40 plus the slot number, then a byte that is 01 only when the end is before
// the start (22:00 to 02:00 crosses midnight; equal times give 00), then two BCD times. "7:5"
// reads as 07:05. Charges carry 32-bit fen (250 is 000000FA) and discounts 16 bits (950 is 03B6).
TEST(DevicePayloads, MealPeriodsAndTheirCharges)
{
    EXPECT_EQ(TimeSlotEntry(2, QTime(10, 30), QTime(13, 0)), Hex("42 00 103000 130000"));
    EXPECT_EQ(TimeSlotEntry(4, QTime(22, 0), QTime(2, 0)), Hex("44 01 220000 020000"));
    EXPECT_EQ(TimeSlotEntry(3, QTime(12, 0), QTime(12, 0)), Hex("43 00 120000 120000"));
    EXPECT_EQ(TimeSlotEntry(1, TimeOfDayFromText(QStringLiteral("7:5")), TimeOfDayFromText(QStringLiteral("9:00"))),
              Hex("41 00 070500 090000"));
    EXPECT_EQ(PeriodChargeEntry('C', 250), Hex("43 00 00 00 FA"));
    EXPECT_EQ(DiscountEntry('A', 950), Hex("41 03 B6"));
}

MenuItem Item(int number, const char* name, const char* price)
{
    return MenuItem{number, U(name), Yuan(price)};
}

// An entry is 26 bytes: a 16-bit number, a trimmed GBK name zero-filled to 20 bytes, and the price
// as 32-bit fen. 1.5 gives 96 and 99999.99 gives 98967F. An unencodable name, a third decimal, a
// negative price or a number outside 0 to 65535 gives nullopt.
TEST(DevicePayloads, MenuEntry)
{
    EXPECT_EQ(MenuEntry(Item(12, "米饭", "1.5")), Hex("00 0C C3D7B7B9") + Repeat('\0', 16) + Hex("00000096"));
    EXPECT_EQ(MenuEntry(Item(65535, "", "99999.99")), Hex("FF FF") + Repeat('\0', 20) + Hex("0098967F"));
    EXPECT_EQ(MenuEntry(Item(1, "  Tea  ", "0")), Hex("0001") + QByteArray("Tea") + Repeat('\0', 17) + Hex("00000000"));
    // 21 bytes: the tenth Chinese character stays out whole.
    EXPECT_EQ(MenuEntry(Item(2, "A食食食食食食食食食食", "1")),
              Hex("0002") + QByteArray("A") + Hex("CAB3").repeated(9) + Repeat('\0', 1) + Hex("00000064"));
    EXPECT_EQ(MenuEntry(MenuItem{3, U(kEmoji), Yuan("1")}), std::nullopt);
    EXPECT_EQ(MenuEntry(Item(4, "x", "1.505")), std::nullopt);
    EXPECT_EQ(MenuEntry(Item(4, "x", "-1")), std::nullopt);
    EXPECT_EQ(MenuEntry(Item(70000, "x", "1")), std::nullopt);
    EXPECT_EQ(MenuEntry(Item(-1, "x", "1")), std::nullopt);
}

// Entries are packed 20 at most per frame, each frame a count byte followed by its entries. For
// example, 45 rows give frames of 20, 20 and 5, and no rows give no frames.
TEST(DevicePayloads, MenuFramesHoldTwentyEntriesAtMost)
{
    const struct {
        int rows;
        std::vector<int> counts;
    } cases[] = {{0, {}}, {1, {1}}, {20, {20}}, {21, {20, 1}}, {40, {20, 20}}, {45, {20, 20, 5}}};
    for (const auto& c : cases) {
        std::vector<MenuItem> menu;
        for (int n = 1; n <= c.rows; ++n)
            menu.push_back(Item(n, "菜", "1"));
        const std::optional<std::vector<QByteArray>> frames = MenuFrames(menu);
        ASSERT_TRUE(frames) << c.rows;
        ASSERT_EQ(frames->size(), c.counts.size()) << c.rows;
        for (std::size_t f = 0; f < frames->size(); ++f) {
            const QByteArray& frame = (*frames)[f];
            // The count byte is read unsigned, and the frame length must be 1 + 26 × count. The
            // items are numbered from 1 in order, so frame f starts at item 1 + 20 × f.
            EXPECT_EQ(int(std::uint8_t(frame[0])), c.counts[f]) << c.rows;
            ASSERT_EQ(frame.size(), 1 + 26 * c.counts[f]) << c.rows;
            // The frame's first entry is the item after the previous frames' entries.
            EXPECT_EQ(frame.mid(1, 2), Big16(std::uint16_t(1 + 20 * f))) << c.rows;
        }
    }
    // One bad item refuses the whole menu, not just its own frame.
    std::vector<MenuItem> broken{Item(1, "a", "1"), MenuItem{2, U(kEmoji), Yuan("1")}};
    EXPECT_EQ(MenuFrames(broken), std::nullopt);
}

// A rate row inside every device range. Each case below starts from it and changes one field, and
// a refusal names level A.
TTimeMoney LevelA()
{
    TTimeMoney rates;
    rates.TypeName = QStringLiteral("A");
    rates.IsDown = true;
    rates.MaxFee = Yuan("655.35");
    rates.FreeTime = 30;
    rates.FreeTimeIsFee = false;
    rates.FirstHour = 1;
    rates.FirstMinute = 0;
    rates.FirstFee = Yuan("2");
    rates.OtherHour = 0;
    rates.OtherMinute = 30;
    rates.OtherFee = Yuan("1");
    return rates;
}

// The level byte is the first GBK byte of the trimmed name, and 0 when the name is empty or
// unencodable. TimeFeeRate starts with that same byte.
TEST(DevicePayloads, TheLevelByteIsTheLevelsFirstGbkByte)
{
    const struct {
        const char* level;
        unsigned char byte;
    } cases[] = {
        {"A", 0x41}, {" J ", 0x4A}, {"甲", 0xBC}, {"é", 0xA8}, {"", 0x00}, {"😀", 0x00},
    };
    for (const auto& c : cases) {
        // The casts to unsigned char keep bytes above 0x7F comparable where char is signed.
        EXPECT_EQ((unsigned char)LevelByte(QString::fromUtf8(c.level)), c.byte) << c.level;
        TTimeMoney rates = LevelA();
        rates.TypeName = QString::fromUtf8(c.level);
        EXPECT_EQ((unsigned char)TimeFeeRate(rates).at(0), c.byte) << c.level;
    }
}

// Traced field by field: 41 is the level, 01 IsDown, 1E the free time of 30, 00 FreeTimeIsFee
// false, FFFF the max fee of 655.35 (65535 fen), 01 00 the first hour and minute, 00C8 the 200-fen
// first fee, 00 1E the other hour and minute (30), and 0064 the 100-fen other fee.
TEST(DevicePayloads, TimeFeeRate)
{
    EXPECT_EQ(TimeFeeRate(LevelA()), Hex("41 01 1E 00 FFFF 01 00 00C8 00 1E 0064"));
    TTimeMoney j = LevelA();
    j.TypeName = QStringLiteral("J ");
    j.IsDown = false;
    j.FreeTimeIsFee = true;
    EXPECT_EQ(TimeFeeRate(j).left(4), Hex("4A 00 1E 01"));
}

TEST(DevicePayloads, WirelessServerAddress)
{
    EXPECT_EQ(GPRSParams(0, "10.0.0.1", 5003), Hex("00 08 31302E302E302E31 138B"));
    EXPECT_EQ(GPRSParams(1, "canteen.example", 65535), Hex("01 0F") + QByteArray("canteen.example") + Hex("FFFF"));
}

// The reply is cut at fixed widths: 11 bytes for the name, 6 for the version and 20 for the
// serial, 37 in all. Each byte becomes one character, zeros included, and bytes past 37 are
// dropped. A short reply fills the fields as far as its bytes go.
TEST(DevicePayloads, DeviceIdentityTakesEachByteAsOneCharacter)
{
    const QByteArray reply = QByteArray("TERMINAL-01") + QByteArray("V2.10a") + QByteArray("ABCDEFGH12345678")
        + Hex("00 00 00 FF") + QByteArray(13, 'z');
    const DeviceIdentity identity = DeviceIdentityOf(reply);
    EXPECT_EQ(identity.name, QStringLiteral("TERMINAL-01"));
    EXPECT_EQ(identity.version, QStringLiteral("V2.10a"));
    EXPECT_EQ(identity.serial, QStringLiteral("ABCDEFGH12345678") + QString(3, QChar(0)) + QChar(0xFF));
    EXPECT_EQ(identity.raw, reply.left(37));
    // A short reply gives what it holds.
    const DeviceIdentity shortReply = DeviceIdentityOf("NAME");
    EXPECT_EQ(shortReply.name, QStringLiteral("NAME"));
    EXPECT_TRUE(shortReply.version.isEmpty());
    EXPECT_TRUE(shortReply.serial.isEmpty());
}

// A fee must fit 16-bit fen, 0 to 655.35 yuan, and have at most two decimals. The result is
// nullopt when accepted, or the refusal text.
TEST(DevicePayloads, FeeAmountsFitSixteenBits)
{
    const struct {
        const char* yuan;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"0", nullptr},
        {"655.35", nullptr},
        {"655.36", "收费金额必须在0到655.35元之间！"},
        {"700", "收费金额必须在0到655.35元之间！"},
        {"-0.01", "收费金额必须在0到655.35元之间！"},
        {"1.234", "金额格式错误"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> refusal = CheckFeeAmount(Yuan(c.yuan));
        EXPECT_EQ(refusal, c.refusal ? std::optional<QString>(U(c.refusal)) : std::nullopt) << c.yuan;
    }
}

// Refusals are prefixed with the level name. Free time must be 0 to 255 and minutes below 60. A
// first hour of 25 is refused while an other hour of 24 is accepted.
TEST(DevicePayloads, FeeRateRowsAreCheckedWhole)
{
    const struct {
        const char* name;
        void (*change)(TTimeMoney&);
        const char* refusal;
    } cases[] = {
        {"as stored", [](TTimeMoney&) {}, nullptr},
        {"first fee 700", [](TTimeMoney& r) { r.FirstFee = Yuan("700"); }, "级别A：收费金额必须在0到655.35元之间！"},
        {"max fee 3 decimals", [](TTimeMoney& r) { r.MaxFee = Yuan("1.001"); }, "级别A：金额格式错误"},
        {"other fee negative", [](TTimeMoney& r) { r.OtherFee = Yuan("-1"); }, "级别A：收费金额必须在0到655.35元之间！"},
        {"free time 256", [](TTimeMoney& r) { r.FreeTime = 256; }, "级别A：数据超出设备允许范围！"},
        {"free time -1", [](TTimeMoney& r) { r.FreeTime = -1; }, "级别A：数据超出设备允许范围！"},
        {"first hour 25", [](TTimeMoney& r) { r.FirstHour = 25; }, "级别A：数据超出设备允许范围！"},
        {"other hour 24", [](TTimeMoney& r) { r.OtherHour = 24; }, nullptr},
        {"first minute 60", [](TTimeMoney& r) { r.FirstMinute = 60; }, "级别A：数据超出设备允许范围！"},
        {"other minute 60", [](TTimeMoney& r) { r.OtherMinute = 60; }, "级别A：数据超出设备允许范围！"},
    };
    for (const auto& c : cases) {
        TTimeMoney rates = LevelA();
        c.change(rates);
        EXPECT_EQ(CheckTimeFeeRate(rates), c.refusal ? std::optional<QString>(U(c.refusal)) : std::nullopt) << c.name;
    }
}

// Discounts must be 0 to 1000, and the overload with a level prefixes the trimmed name ("B "
// becomes B). A menu item needs a number of 0 to 65535, a non-negative price under 100000 with two
// decimals at most, and an encodable name. Its refusals carry the item number.
TEST(DevicePayloads, DiscountsAndMenuItemsWithinTheTerminalsRange)
{
    EXPECT_EQ(CheckDiscount(0), std::nullopt);
    EXPECT_EQ(CheckDiscount(1000), std::nullopt);
    EXPECT_EQ(CheckDiscount(1001), U("数据超出设备允许范围！"));
    EXPECT_EQ(CheckDiscount(QStringLiteral("B "), -1), U("级别B：数据超出设备允许范围！"));

    const struct {
        MenuItem item;
        const char* refusal;
    } cases[] = {
        {Item(12, "米饭", "1.5"), nullptr},
        {Item(0, "", "0"), nullptr},
        {Item(65535, "x", "99999.99"), nullptr},
        {Item(70000, "x", "1"), "菜单编号70000：数据超出设备允许范围！"},
        {Item(-1, "x", "1"), "菜单编号-1：数据超出设备允许范围！"},
        {Item(5, "x", "100000"), "菜单编号5：数据超出设备允许范围！"},
        {Item(5, "x", "1.505"), "菜单编号5：数据超出设备允许范围！"},
        {Item(5, "x", "-0.01"), "菜单编号5：数据超出设备允许范围！"},
        {MenuItem{12, U("饭") + U(kEmoji), Yuan("1")}, "菜单编号12：菜单名称含有设备不能显示的字符！"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckMenuItem(c.item), c.refusal ? std::optional<QString>(U(c.refusal)) : std::nullopt)
            << c.item.number;
}

}  // namespace
