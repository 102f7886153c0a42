/*
 * Checks the card-state, amount and card-number helpers against fixed tables. Each state code maps
 * to its text and to whether money may move. Operator amounts must read as exact whole fen, card
 * numbers as one to six digits, and balances must stay inside a fixed range.
 */
#include <gtest/gtest.h>

#include "core/cardstates.h"

namespace {

// Codes outside the listed ones, such as 1 and -32, fall back to the unknown-card text and allow
// no money. Only 32 allows money operations.
TEST(CardStates, EachCodeHasItsTextAndOnlyNormalAllowsMoney)
{
    const struct {
        int code;
        const char* text;
        bool money;
    } cases[] = {
        {0, "未提交卡", false},  {32, "正常卡", true},          {33, "解挂未完全成功卡", false},
        {64, "已注销卡", false}, {96, "挂失卡", false},         {97, "挂失未完全成功卡", false},
        {1, "未知卡", false},    {-32, "未知卡", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardStateText(c.code), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(AllowsMoneyOperations(c.code), c.money) << c.code;
    }
}

// At most two decimals are taken. A third decimal, a sign, an empty text or a malformed one gives
// no value. Surrounding blanks are accepted, so " 7 " is 700 fen and "12.5" is 1250.
TEST(CardStates, OperatorAmountsAreReadExactlyAsWholeFen)
{
    const struct {
        const char* text;
        std::optional<std::int64_t> fen;
    } cases[] = {
        {"0.29", 29}, {"12.5", 1250}, {" 7 ", 700}, {"0", 0}, {"9999999", 999999900},
        {"0.123", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {"", std::nullopt},
        {"1.2.3", std::nullopt}, {"abc", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Money> amount = ParseOperatorAmount(QString::fromUtf8(c.text));
        ASSERT_EQ(amount.has_value(), c.fen.has_value()) << c.text;
        if (amount) {
            EXPECT_EQ(amount->ToFen(), c.fen) << c.text;
        }
    }
}

// Only texts naming 1 to 999999 parse. All zeros, seven digits, a letter or a sign give no card.
TEST(CardStates, CardNumberZeroNamesNoCard)
{
    const struct {
        const char* text;
        std::optional<int> cardNo;
    } cases[] = {
        {"000123", 123}, {"999999", 999999}, {"1", 1}, {"0", std::nullopt}, {"000000", std::nullopt},
        {"1000000", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseCardNo(QString::fromUtf8(c.text)), c.cardNo) << c.text;
    // CardNoText pads to six digits with leading zeros, the form ParseCardNo reads back.
    EXPECT_EQ(CardNoText(42), QStringLiteral("000042"));
}

// The limit of 9 999 999 yuan is inclusive: one fen past it or one fen below zero is out of range.
TEST(CardStates, BalancesStayBetweenZeroAndTheLimit)
{
    EXPECT_TRUE(IsBalanceInRange(Money()));
    EXPECT_TRUE(IsBalanceInRange(Money::FromYuan(9999999)));
    EXPECT_FALSE(IsBalanceInRange(Money::FromYuan(9999999) + Money::FromFen(1)));
    EXPECT_FALSE(IsBalanceInRange(-Money::FromFen(1)));
}

}  // namespace
