/*
 * Checks the separator-field helpers. GetToken takes the n-th field, counted from 1, and gives the
 * last field for any n out of range. CountTokens counts separators plus one, with blank text
 * counting as none. IsCountCard matches one exact kind text.
 */
#include "core/tokens.h"

#include <gtest/gtest.h>

namespace {

struct TokenCase {
    const char* text;
    int n;
    const char* expected;
};

TEST(GetToken, PicksTheFieldOrFallsBackToTheLast)
{
    // Blank text gives an empty field rather than its blanks, although text that is not blank is
    // returned untrimmed.
    const TokenCase cases[] = {
        {"a,b,c", 1, "a"},
        {"a,b,c", 2, "b"},
        {"a,b,c", 3, "c"},
        {"a,b,c", 5, "c"},   // beyond the last field
        {"a,b,c", 0, "c"},   // not positive
        {"a,b,c", -3, "c"},
        {"a", 1, "a"},
        {"a,,c", 2, ""},     // an empty field stays empty
        {"a,b,", 3, ""},     // a closing separator adds an empty field
        {" a , b", 2, " b"}, // the text is not trimmed
        {"", 1, ""},
        {"   ", 2, ""},      // blank text
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetToken(QString::fromUtf8(c.text), c.n, QLatin1Char(',')), QString::fromUtf8(c.expected))
            << c.text << " field " << c.n;
}

TEST(GetToken, WorksWithChineseTextAndOtherSeparators)
{
    EXPECT_EQ(GetToken(QStringLiteral("早餐|午餐|晚餐"), 2, QLatin1Char('|')), QStringLiteral("午餐"));
}

TEST(CountTokens, CountsSeparatorsPlusOne)
{
    const QChar comma = QLatin1Char(',');
    EXPECT_EQ(CountTokens(QStringLiteral("a,b,c"), comma), 3);
    EXPECT_EQ(CountTokens(QStringLiteral("a"), comma), 1);
    EXPECT_EQ(CountTokens(QStringLiteral("a,b,"), comma), 3);
    EXPECT_EQ(CountTokens(QString(), comma), 0);
    // Blank text counts as no fields, like the null string, not as one field.
    EXPECT_EQ(CountTokens(QStringLiteral("  "), comma), 0);
}

TEST(IsCountCard, OnlyTheExactKindText)
{
    EXPECT_TRUE(IsCountCard(QStringLiteral("计次卡")));
    EXPECT_FALSE(IsCountCard(QStringLiteral("计费卡")));
    // A trailing blank means no match, because the text is compared untrimmed.
    EXPECT_FALSE(IsCountCard(QStringLiteral("计次卡 ")));
    EXPECT_FALSE(IsCountCard(QString()));
}

} // namespace
