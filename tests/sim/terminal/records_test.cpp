// The generated records of the terminal simulator: the day they carry, and the sales to given
// cards that keep each card's balance and counter in step.
#include "terminal/records.h"

#include <gtest/gtest.h>

#include <map>

using namespace termsim;

namespace {

// Reads one generated record back into its fields, so the tests check values, not bytes.
TerminalRecord Decode(const RecordBytes& bytes) { return TerminalRecord::fromBytes(bytes); }

TEST(GeneratedRecords, CarryTheFixedDayUnlessAnotherIsGiven)
{
    // Twenty records from one generator all carry kGeneratedDay. Only the date fields are
    // compared, since the time of day varies.
    for (const RecordBytes& bytes : RecordGenerator(3).make(20)) {
        const TerminalRecord record = Decode(bytes);
        EXPECT_EQ((RecordTime{record.time.year, record.time.month, record.time.day}), kGeneratedDay);
    }
    const RecordTime day{2031, 2, 28};
    // A day passed as the third argument replaces the fixed day, and the first record's hour is 8
    // or later.
    const TerminalRecord first = Decode(RecordGenerator(3, 1, day).next());
    EXPECT_EQ((RecordTime{first.time.year, first.time.month, first.time.day}), day);
    EXPECT_GE(first.time.hour, 8);
    // Today() gives the current date with the hour set to 0.
    const RecordTime today = Today();
    EXPECT_GE(today.year, 2024);
    EXPECT_EQ(today.hour, 0);
}

TEST(IssuedCardList, ReadsCardsWithBalanceAndCounterAndRefusesWhatIsNotOne)
{
    std::string error;
    // Entries are card:balance:counter, separated by commas. Leading zeros in the card number are
    // accepted.
    EXPECT_EQ(ParseIssuedCards("000001:10000:0,12:150:7", &error),
              (std::vector<IssuedCard>{{1, 10000, 0}, {12, 150, 7}}));
    // Each of these must be refused with an error text: an empty list, missing fields, card 0 or
    // 1000000, a negative balance, counter 65535, a non-number, a repeated card, or an exponent.
    for (const char* bad : {"", "1", "1:100", "0:100:0", "1000000:100:0", "1:-5:0", "1:100:65535", "x:1:1",
                            "1:100:0,1:200:0", "1:1e3:0"}) {
        error.clear();
        EXPECT_FALSE(ParseIssuedCards(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(CardSales, EachSaleLowersItsCardsBalanceAndRaisesItsCounterByOne)
{
    // Card 3 starts with no money, so it must never be sold to.
    const std::vector<IssuedCard> issued{{1, 10000, 0}, {2, 2550, 4}, {3, 0, 9}};
    CardSales sales(issued, RecordTime{2030, 1, 2});
    std::map<std::uint32_t, IssuedCard> card;
    for (const IssuedCard& c : issued) card[c.card] = c;
    int previousSecond = -1;
    int count = 0;
    // The terminal number cycles 1, 2, 3. next() returns an empty optional once the sales end.
    while (const auto bytes = sales.next(static_cast<std::uint8_t>(1 + count % 3))) {
        const TerminalRecord sale = Decode(*bytes);
        ASSERT_TRUE(card.count(sale.card)) << sale.card;
        IssuedCard& before = card[sale.card];
        EXPECT_EQ(sale.terminal, 1 + count % 3);
        EXPECT_EQ(sale.kind, 0);
        EXPECT_GT(sale.amount, 0u);
        EXPECT_LE(sale.amount, before.balance);
        EXPECT_EQ(sale.balance, before.balance - sale.amount);
        EXPECT_EQ(sale.counter, before.counter + 1);
        EXPECT_EQ(sale.subsidyBalance, 0u);
        EXPECT_EQ((RecordTime{sale.time.year, sale.time.month, sale.time.day}), (RecordTime{2030, 1, 2}));
        // Seconds since midnight must strictly rise from sale to sale on the same day.
        const int second = sale.time.hour * 3600 + sale.time.minute * 60 + sale.time.second;
        EXPECT_GT(second, previousSecond);
        previousSecond = second;
        // The tracked card takes the sale's balance and counter, so the next sale to it is checked
        // against them.
        before = {sale.card, sale.balance, sale.counter};
        ++count;
    }
    // The sales end when no card holds a yuan; the card without money was never sold to.
    EXPECT_GT(count, 10);
    for (const auto& [number, last] : card) EXPECT_LT(last.balance, 100u) << number;
    EXPECT_EQ(card[3].counter, 9);
    // The generator's own card list must match the state tracked here after the last sale.
    for (const IssuedCard& c : sales.cards()) EXPECT_EQ(c, card[c.card]);
}

}  // namespace
