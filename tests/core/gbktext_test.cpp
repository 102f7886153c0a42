// Reading a text file's bytes: UTF-8 after a byte-order mark, GBK/GB18030 (a Chinese Windows
// editor's "ANSI", 0x80 read as €) when they are not UTF-8, UTF-8 when they are, and both
// readings where the bytes cannot decide (valid both ways, only the GB18030 reading Chinese).
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <optional>

#include "core/gbktext.h"

namespace {

QByteArray Gbk(const QString& text) { return GbkBytes(text).value(); }

}  // namespace

TEST(DecodeTextFile, ReadsWhatTheBytesDecideAndBothReadingsWhereTheyCannot)
{
    const QString chinese = QStringLiteral("食堂充值记录");
    const QByteArray gbk = Gbk(chinese);
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> utf8, gb18030;  // the readings given
    } cases[] = {
        {"ASCII", QByteArrayLiteral("SELECT 1;"), QStringLiteral("SELECT 1;"), std::nullopt},
        {"empty", QByteArray(), QString(), std::nullopt},
        {"UTF-8 with Chinese", chinese.toUtf8(), chinese, std::nullopt},
        {"UTF-8 with Chinese and what GBK would read as 食品", QStringLiteral("ʳƷ 食堂").toUtf8(),
         QStringLiteral("ʳƷ 食堂"), std::nullopt},
        {"UTF-8 with a byte-order mark", QByteArrayLiteral("\xEF\xBB\xBF") + chinese.toUtf8(), chinese, std::nullopt},
        {"UTF-8 with an ideograph outside the basic plane", QStringLiteral("'\U00020000'").toUtf8(),
         QStringLiteral("'\U00020000'"), std::nullopt},
        // The mark says UTF-8, though the rest reads "A食品" in GBK and "AʳƷ" in UTF-8.
        {"a byte-order mark before what reads both ways", QByteArrayLiteral("\xEF\xBB\xBF") + Gbk(QStringLiteral("A食品")),
         QStringLiteral("AʳƷ"), std::nullopt},
        {"a byte-order mark before bytes that are no UTF-8", QByteArrayLiteral("\xEF\xBB\xBF") + gbk, std::nullopt,
         std::nullopt},
        // A smart quote before a line break is no GB18030 (0x99 0x0A): nothing to ask.
        {"UTF-8 that is no GB18030", QStringLiteral("-- O’\n").toUtf8(), QStringLiteral("-- O’\n"), std::nullopt},
        {"GBK", "'" + gbk + "'", std::nullopt, QStringLiteral("'") + chinese + QStringLiteral("'")},
        // A character GBK lacks, in GB18030's four-byte form (U+00A5 YEN SIGN is 81 30 84 36).
        {"GB18030 four bytes", QByteArrayLiteral("\x81\x30\x84\x36"), std::nullopt, QStringLiteral("\u00A5")},
        // Code page 936's € is the byte 0x80, alone or after Chinese; 0x80 after a lead byte is
        // the second byte of a character (81 80 is 亐).
        {"code page 936 with €", QByteArrayLiteral("'\x80" "5'"), std::nullopt, QStringLiteral("'€5'")},
        {"code page 936 with Chinese and €", Gbk(QStringLiteral("'价格5€'")), std::nullopt, QStringLiteral("'价格5€'")},
        {"0x80 after a lead byte", QByteArrayLiteral("\x81\x80\x80"), std::nullopt, QStringLiteral("亐€")},
        {"0x80 first, twice, and after a four-byte character", QByteArrayLiteral("\x80\x80\x81\x30\x84\x36\x80"),
         std::nullopt, QStringLiteral("€€\u00A5€")},
        {"0x80 after a long text", Gbk(QStringLiteral("食堂").repeated(50000)) + "\x80" + gbk, std::nullopt,
         QStringLiteral("食堂").repeated(50000) + QStringLiteral("€") + chinese},
        {"0x80 before a byte no code page has", QByteArrayLiteral("\x80\xFF"), std::nullopt, std::nullopt},
        // Outside the basic plane: four GB18030 bytes, two UTF-16 units (U+20000 is 95 32 82 36).
        {"GB18030 outside the basic plane", QByteArrayLiteral("\x95\x32\x82\x36\x95\x32\x82\x36"), std::nullopt,
         QStringLiteral("\U00020000\U00020000")},
        {"ASCII with control characters", QByteArray("SELECT 1;\0\x01\x7F", 12),
         QString::fromLatin1("SELECT 1;\0\x01\x7F", 12), std::nullopt},
        {"a byte no code page has", QByteArrayLiteral("SELECT '\xFF\xFF';"), std::nullopt, std::nullopt},
        {"a GBK character cut off at the end", gbk.left(gbk.size() - 1), std::nullopt, std::nullopt},
        // Valid both ways, only the GB18030 reading Chinese: GBK texts whose characters pair
        // into UTF-8 sequences, and UTF-8 texts of other scripts.
        {"食品/系统 in GBK", Gbk(QStringLiteral("'食品/系统'")), QStringLiteral("'ʳƷ/ϵͳ'"), QStringLiteral("'食品/系统'")},
        {"女 in GBK", Gbk(QStringLiteral("'女'")), QStringLiteral("'Ů'"), QStringLiteral("'女'")},
        {"卢梅 in GBK", Gbk(QStringLiteral("'卢梅'")), QStringLiteral("'¬÷'"), QStringLiteral("'卢梅'")},
        {"陆路 in GBK", Gbk(QStringLiteral("'陆路'")), QStringLiteral("'½·'"), QStringLiteral("'陆路'")},
        {"Cyrillic in UTF-8", QStringLiteral("'Иван Петров'").toUtf8(), QStringLiteral("'Иван Петров'"),
         QStringLiteral("'袠胁邪薪 袩械褌褉芯胁'")},
        {"Latin-1 in UTF-8", QStringLiteral("'Café'").toUtf8(), QStringLiteral("'Café'"), QStringLiteral("'Caf茅'")},
        {"an emoji in UTF-8", QStringLiteral("'😀'").toUtf8(), QStringLiteral("'😀'"), QStringLiteral("'馃榾'")},
        // One character beyond ASCII after a long stretch of it.
        {"Cyrillic after a long ASCII text", QByteArray(100000, 'a') + QStringLiteral("Иван").toUtf8(),
         QString(100000, QLatin1Char('a')) + QStringLiteral("Иван"),
         QString(100000, QLatin1Char('a')) + QStringLiteral("袠胁邪薪")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFileReadings readings = DecodeTextFile(c.bytes);
        EXPECT_EQ(readings.utf8, c.utf8);
        EXPECT_EQ(readings.gb18030, c.gb18030);
    }
}

// What a question about a file shows of its two readings: from the word where they first
// differ to the end of that line, cut to a length.
TEST(WhereReadingsDiffer, FromTheWordOfTheFirstDifferenceToTheEndOfItsLine)
{
    const struct {
        const char* name;
        QString text;
        int characters;
        QString utf8, gb18030;
    } cases[] = {
        {"Cyrillic", QStringLiteral("INSERT INTO t VALUES ('Иван Петров');\nSELECT 1;"), 30,
         QStringLiteral("Иван Петров');"), QStringLiteral("袠胁邪薪 袩械褌褉芯胁');")},
        {"inside a word", QStringLiteral("VALUES ('Zhāng Wěi')"), 30, QStringLiteral("Zhāng Wěi')"),
         QStringLiteral("Zh膩ng W臎i')")},
        {"a later line, cut", QStringLiteral("SELECT 1;\r\n-- Иван Петров\r\nSELECT 2;"), 4, QStringLiteral("Иван…"),
         QStringLiteral("袠胁邪薪…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFileReadings readings = DecodeTextFile(c.text.toUtf8());
        ASSERT_TRUE(readings.Undecided());
        const ReadingsExcerpt excerpt = WhereReadingsDiffer(*readings.utf8, *readings.gb18030, c.characters);
        EXPECT_EQ(excerpt.first, c.utf8);
        EXPECT_EQ(excerpt.second, c.gb18030);
    }
}
