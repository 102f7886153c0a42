// The holder's name as the card carries it: GBK bytes, whole characters, eight bytes.
#include <gtest/gtest.h>

#include <QByteArray>

#include "accounts/cardname.h"

namespace {

QByteArray Bytes(const CardNameBytes& bytes) { return QByteArray(bytes.data(), qsizetype(bytes.size())); }

TEST(CardName, GbkBytesCutAtACharacterAndPadded)
{
    const struct {
        const char* name;
        char padding;
        const char* hex;
    } cases[] = {
        {"张三", '\0', "d5c5c8fd00000000"},
        {"张三", ' ', "d5c5c8fd20202020"},
        {" AB ", '\0', "4142000000000000"},
        {"ABCDEFGHIJ", '\0', "4142434445464748"},
        {"一二三四五", '\0', "d2bbb6fec8fdcbc4"},
        // Nine bytes: the fourth character does not fit whole and is left out.
        {"A一二三四", '\0', "41d2bbb6fec8fd00"},
        {"abc张三丰", ' ', "616263d5c5c8fd20"},
        {"", ' ', "2020202020202020"},
    };
    for (const auto& c : cases) {
        const std::optional<CardNameBytes> bytes = CardName(QString::fromUtf8(c.name), c.padding);
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_EQ(Bytes(*bytes).toHex(), QByteArray(c.hex)) << c.name;
    }
}

TEST(CardName, ANameGbkCannotHoldIsRefused)
{
    EXPECT_FALSE(CardName(QString::fromUtf8("王\xF0\x9F\x98\x80"), '\0'));
    // Also beyond the eighth byte: the whole name must be one the card's readers can show.
    EXPECT_FALSE(CardName(QString::fromUtf8("ABCDEFGH\xF0\x9F\x98\x80"), '\0'));
}

}  // namespace
