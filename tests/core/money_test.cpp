/*
 * Checks Money, an exact amount held as whole units of one ten-thousandth of a yuan (12.5 is
 * 125000 units). The tests cover parsing text, formatting with no trailing zeros, exact conversion
 * to and from fen, reading SQL values from both back ends, and arithmetic.
 */
#include "core/money.h"

#include <gtest/gtest.h>

TEST(Money, ParsesAndFormats) {
  struct Case {
    const char* text;
    std::int64_t units;
    const char* shown;
  } cases[] = {
      {"12.5", 125000, "12.5"},   {"12.50", 125000, "12.5"},  {"0", 0, "0"},
      {"-0.25", -2500, "-0.25"},  {" 100 ", 1000000, "100"},  {"0.1234", 1234, "0.1234"},
      {".5", 5000, "0.5"},        {"+7.", 70000, "7"},        {"007.10", 71000, "7.1"},
  };
  for (const Case& c : cases) {
    const auto money = Money::Parse(c.text);
    ASSERT_TRUE(money.has_value()) << c.text;
    EXPECT_EQ(money->units(), c.units) << c.text;
    EXPECT_EQ(money->ToText().toStdString(), c.shown) << c.text;
  }
}

TEST(Money, RefusesTextThatIsNotAnExactAmount) {
  // Refused: thousands separators, more than four decimals, exponents, currency signs, signs or
  // points with no digits, and fifteen integer digits, while fourteen digits with four decimals
  // still parse.
  for (const char* text : {"", " ", "abc", "1,000", "1.23456", "1e3", "12.5元", "--1", "1.2.3", ".", "-",
                           "123456789012345"}) {
    EXPECT_FALSE(Money::Parse(text).has_value()) << text;
  }
  EXPECT_TRUE(Money::Parse("99999999999999.9999").has_value());
}

TEST(Money, ConvertsBetweenYuanAndFenExactly) {
  EXPECT_EQ(Money::Parse("12.34")->ToFen(), 1234);
  EXPECT_EQ(Money::Parse("-0.01")->ToFen(), -1);
  EXPECT_EQ(Money::FromFen(1234).ToText(), "12.34");
  // 0.125 is 1250 units, which is not a multiple of the 100 units in a fen, so there is no fen
  // value.
  EXPECT_FALSE(Money::Parse("0.125")->ToFen().has_value());
  EXPECT_FALSE(Money::Parse("0.0001")->IsWholeFen());
  for (std::int64_t fen : {0LL, 1LL, 99LL, 100LL, 123456789LL, -5LL})
    EXPECT_EQ(Money::FromFen(fen).ToFen(), fen) << fen;
}

TEST(Money, ReadsSqlValuesWithoutFloatingPointNoise) {
  // SQLite hands back REAL: 0.1 + 0.2 is 0.30000000000000004 there.
  EXPECT_EQ(Money::FromSql(QVariant(0.1 + 0.2)).ToText(), "0.3");
  // The double is rounded to the nearest unit: -123499.9999999 units becomes -123500, shown as
  // -12.35.
  EXPECT_EQ(Money::FromSql(QVariant(-12.34999999999)).ToText(), "-12.35");
  EXPECT_EQ(Money::FromSql(QVariant(QString("12.5000"))).units(), 125000);  // PostgreSQL NUMERIC text
  EXPECT_EQ(Money::FromSql(QVariant(qlonglong(7))).ToText(), "7");
  EXPECT_TRUE(Money::FromSql(QVariant()).IsZero());
  // SQL text always carries four decimals, whatever the display form drops.
  EXPECT_EQ(Money::Parse("-3.5")->ToSqlText(), "-3.5000");
}

TEST(Money, Arithmetic) {
  Money total;
  // Ten additions of 1000 units give exactly 10000 units, one yuan, with no float drift.
  for (int i = 0; i < 10; ++i) total += *Money::Parse("0.1");
  EXPECT_EQ(total, Money::FromYuan(1));
  EXPECT_EQ((Money::FromYuan(5) - *Money::Parse("7.25")).ToText(), "-2.25");
  EXPECT_LT(-Money::FromFen(1), Money());
  EXPECT_EQ((Money::FromFen(15) * 3).ToText(), "0.45");
}
