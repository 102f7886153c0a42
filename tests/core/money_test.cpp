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
