#include "core/cardpassword.h"

#include <gtest/gtest.h>

namespace {

TEST(CardPasswordCoding, TwelveDigitKeyRoundTrips)
{
    for (const char* key : {"FFFFFFFFFFFF", "A1B2C3D4E5F6", "000000000000", "123456789abc"}) {
        const QString stored = EncodeCardPassword(QString::fromLatin1(key));
        EXPECT_EQ(DecodeCardPassword(stored), QString::fromLatin1(key));
        EXPECT_FALSE(stored.contains(QString::fromLatin1(key)));
    }
}

TEST(CardPasswordCoding, KeysOfEveryLengthRoundTrip)
{
    // Lengths that leave a last group of one, two and three bytes.
    QString key;
    for (int length = 0; length <= 45; ++length) {
        EXPECT_EQ(DecodeCardPassword(EncodeCardPassword(key)), key) << "length " << length;
        key.append(QLatin1Char("0123456789ABCDEF"[length % 16]));
    }
}

TEST(CardPasswordCoding, UULineOfTheTwelveCharacterKeyHasSeventeenCharacters)
{
    const QByteArray line = UUEncodeLine("FFFFFFFFFFFF");
    EXPECT_EQ(line.size(), 17);
    EXPECT_EQ(line[0], ',');  // 12 = code 32 + 12
}

TEST(CardPasswordCoding, UUUsesTheGraveAccentForZero)
{
    // One byte 0x41: values 16, 16, then two zero values written as the grave accent.
    EXPECT_EQ(UUEncodeLine("A"), QByteArray("!00``"));
    EXPECT_EQ(UUEncodeLine(QByteArray(3, '\0')), QByteArray("#````"));
    EXPECT_EQ(UUDecodeLine("!00``"), QByteArray("A"));
    EXPECT_EQ(UUDecodeLine("!00  "), QByteArray("A"));  // the blank is also zero
}

TEST(CardPasswordCoding, QuotedPrintableEscapesTheEqualsSign)
{
    EXPECT_EQ(QuotedPrintableEncode("a=b"), QByteArray("a=3Db"));
    EXPECT_EQ(QuotedPrintableDecode("a=3Db"), QByteArray("a=b"));
    EXPECT_EQ(QuotedPrintableDecode("a=3db"), QByteArray("a=b"));
}

TEST(CardPasswordCoding, QuotedPrintableBreaksLongLinesSoftly)
{
    const QByteArray data(100, 'x');
    const QByteArray encoded = QuotedPrintableEncode(data);
    EXPECT_EQ(encoded, QByteArray(71, 'x') + "=\r\n" + QByteArray(29, 'x'));
    EXPECT_EQ(QuotedPrintableDecode(encoded), data);
    EXPECT_EQ(QuotedPrintableDecode("ab=\ncd"), QByteArray("abcd"));
}

TEST(CardPasswordCoding, KeyWhoseUULineHoldsAnEqualsSignRoundTrips)
{
    // '=' is UU value 29; the key "t" starts with value 29 ('t' = 0x74 -> 0x74 >> 2 = 29).
    const QByteArray uu = UUEncodeLine("t");
    ASSERT_TRUE(uu.contains('='));
    EXPECT_EQ(DecodeCardPassword(EncodeCardPassword(QStringLiteral("t"))), QStringLiteral("t"));
}

TEST(CardPasswordCoding, StoredTextIsTrimmedAndEmptyMeansNoKey)
{
    const QString stored = EncodeCardPassword(QStringLiteral("FFFFFFFFFFFF"));
    EXPECT_EQ(DecodeCardPassword(QStringLiteral("  ") + stored + QStringLiteral("   ")), QStringLiteral("FFFFFFFFFFFF"));
    EXPECT_EQ(DecodeCardPassword(QString()), QString());
    EXPECT_EQ(DecodeCardPassword(QStringLiteral("   ")), QString());
}

TEST(CardPasswordCoding, UndecodableTextRaisesAMessageWithoutTheText)
{
    const char* broken[] = {
        "not base64!!",                               // not Base64
        "YT0=",                                       // Base64 of "a=", a cut escape
        "YT1aWg==",                                   // Base64 of "a=ZZ", a bad escape
        "fg==",                                       // Base64 of "~", outside the UU table
        "LDAwMA==",                                   // Base64 of ",000": a length of 12, too short
        "RkZGRkZGRkZGRkZG",                           // Base64 of the clear key itself
    };
    for (const char* text : broken) {
        try {
            DecodeCardPassword(QString::fromLatin1(text));
            ADD_FAILURE() << "decoded " << text;
        } catch (const CardKeyError& e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(text)));
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("系统密钥")));
        }
    }
}

TEST(CardPasswordCoding, RefusesKeysThatCannotBeStored)
{
    EXPECT_THROW(EncodeCardPassword(QString(46, QLatin1Char('F'))), CardKeyError);
    EXPECT_THROW(EncodeCardPassword(QStringLiteral("密钥")), CardKeyError);
}

} // namespace
