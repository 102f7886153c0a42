// Reading a text file's bytes: UTF-8 when they are UTF-8, GB18030 (a Chinese Windows editor's
// "ANSI") otherwise or when only its reading is Chinese, nothing when they are neither.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <optional>

#include "core/gbktext.h"

TEST(DecodeTextFile, Utf8FirstThenGb18030AndNothingForOtherBytes)
{
    const QString chinese = QStringLiteral("食堂充值记录");
    const QByteArray gbk = GbkBytes(chinese).value();
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {"ASCII", QByteArrayLiteral("SELECT 1;"), QStringLiteral("SELECT 1;")},
        {"UTF-8", chinese.toUtf8(), chinese},
        {"UTF-8 with a byte-order mark", QByteArrayLiteral("\xEF\xBB\xBF") + chinese.toUtf8(), chinese},
        {"GBK", "'" + gbk + "'", QStringLiteral("'") + chinese + QStringLiteral("'")},
        // A character GBK lacks, in GB18030's four-byte form (U+00A5 YEN SIGN is 81 30 84 36).
        {"GB18030 four bytes", QByteArrayLiteral("\x81\x30\x84\x36"), QStringLiteral("\u00A5")},
        {"empty", QByteArray(), QString()},
        {"a byte no code page has", QByteArrayLiteral("SELECT '\xFF\xFF';"), std::nullopt},
        {"a GBK character cut off at the end", gbk.left(gbk.size() - 1), std::nullopt},
        // GBK texts whose every character pairs into a UTF-8 sequence ("ʳƷ", "ϵͳ", "Ů").
        {"食品 in GBK", GbkBytes(QStringLiteral("INSERT INTO t VALUES ('食品');")).value(),
         QStringLiteral("INSERT INTO t VALUES ('食品');")},
        {"系统 in GBK", GbkBytes(QStringLiteral("-- 系统\n")).value(), QStringLiteral("-- 系统\n")},
        {"女 in GBK", GbkBytes(QStringLiteral("'女'")).value(), QStringLiteral("'女'")},
        // Western text in UTF-8 reads as GB18030 too ("Caf茅 M眉ller"): the UTF-8 stands.
        {"UTF-8 with é and ü", QStringLiteral("'Café Müller', '5 °C'").toUtf8(), QStringLiteral("'Café Müller', '5 °C'")},
        {"UTF-8 with Chinese and what GBK would read as 食品", QStringLiteral("ʳƷ 食堂").toUtf8(), QStringLiteral("ʳƷ 食堂")},
        // The mark says UTF-8, though the rest is "A食品" in GBK.
        {"a UTF-8 byte-order mark", QByteArrayLiteral("\xEF\xBB\xBF") + GbkBytes(QStringLiteral("A食品")).value(),
         QStringLiteral("AʳƷ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> text = DecodeTextFile(c.bytes);
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
}
