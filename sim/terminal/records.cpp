/*
 * Converts transaction records between their field form and the 25-byte layout, and produces
 * synthetic records in two ways. RecordGenerator draws cards and amounts from a seeded mt19937 and
 * keeps one running balance and counter of its own, so its records match no real card. CardSales
 * instead debits a list of issued cards, so each record carries that card's own balance and
 * counter. ParseIssuedCards builds that list from text. Both generators move a second-of-day
 * cursor forward and stamp it onto a fixed day with AtSecond.
 */
#include "terminal/records.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace termsim {

// Tens go to the high nibble and units to the low one, e.g. 47 -> 4 << 4 | 7 = 0x47; anything
// outside 0..99 throws because it needs more than two digits.
std::uint8_t toBcd(int value)
{
    if (value < 0 || value > 99)
        throw std::out_of_range("BCD value out of range");
    return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

// Returns -1 instead of throwing so that a malformed byte can be detected by the caller, e.g. 0x3A
// gives -1 because its low nibble is 10.
int fromBcd(std::uint8_t bcd)
{
    const int high = bcd >> 4;
    const int low = bcd & 0x0F;
    if (high > 9 || low > 9)
        return -1;
    return high * 10 + low;
}

namespace {

// Fills from the last byte backwards, so the lowest byte of `value` lands at at[size-1]; bits
// above `size` bytes are dropped, e.g. 0x012345 with size 3 gives 01 23 45.
void putBigEndian(std::uint8_t* at, std::uint32_t value, int size)
{
    for (int i = size - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint32_t getBigEndian(const std::uint8_t* at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | at[i];
    return value;
}

}  // namespace

// Layout: terminal at 0, card at 1-3, BCD year/month/day/hour/minute/second at 4-9, balance at
// 10-13, subsidy balance at 14-17, amount at 18-21, kind at 22, counter at 23-24. Only the year
// within its century is kept (2024 -> 0x24), and toBcd throws if any other time field exceeds 99.
RecordBytes TerminalRecord::toBytes() const
{
    RecordBytes bytes{};
    bytes[0] = terminal;
    putBigEndian(&bytes[1], card & 0xFFFFFF, 3);
    bytes[4] = toBcd(time.year % 100);
    bytes[5] = toBcd(time.month);
    bytes[6] = toBcd(time.day);
    bytes[7] = toBcd(time.hour);
    bytes[8] = toBcd(time.minute);
    bytes[9] = toBcd(time.second);
    putBigEndian(&bytes[10], balance, 4);
    putBigEndian(&bytes[14], subsidyBalance, 4);
    putBigEndian(&bytes[18], amount, 4);
    bytes[22] = kind;
    putBigEndian(&bytes[23], counter, 2);
    return bytes;
}

TerminalRecord TerminalRecord::fromBytes(std::span<const std::uint8_t, kRecordSize> bytes)
{
    TerminalRecord record;
    record.terminal = bytes[0];
    record.card = getBigEndian(&bytes[1], 3);
    // The century is taken to be 2000, so a round trip keeps the year only for 2000..2099; a
    // non-BCD byte becomes -1 in its field, which makes a bad year byte read as 1999.
    record.time = RecordTime{2000 + fromBcd(bytes[4]), fromBcd(bytes[5]), fromBcd(bytes[6]),
                             fromBcd(bytes[7]),        fromBcd(bytes[8]), fromBcd(bytes[9])};
    record.balance = getBigEndian(&bytes[10], 4);
    record.subsidyBalance = getBigEndian(&bytes[14], 4);
    record.amount = getBigEndian(&bytes[18], 4);
    record.kind = bytes[22];
    record.counter = static_cast<std::uint16_t>(getBigEndian(&bytes[23], 2));
    return record;
}

// Hour, minute and second keep their default of 0; localtime_r is the POSIX reentrant form.
RecordTime Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return RecordTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

namespace {

// Example: 29723 seconds gives 8:15:23; `secondOfDay` must stay below 86400 for the hour to stay
// at most 23.
RecordTime AtSecond(RecordTime day, std::uint32_t secondOfDay)
{
    day.hour = static_cast<int>(secondOfDay / 3600);
    day.minute = static_cast<int>(secondOfDay / 60 % 60);
    day.second = static_cast<int>(secondOfDay % 60);
    return day;
}

}  // namespace

RecordGenerator::RecordGenerator(std::uint8_t terminal, std::uint32_t seed, RecordTime day)
    : terminal_(terminal), random_(seed), day_(day)
{
}

// The cursor moves 1 to 30 seconds and wraps past midnight back onto the same `day_`. One draw in
// ten is a top-up of 5000; otherwise the amount is 100 to 1599 and is drawn only on that branch,
// so the number of draws per record varies. A balance that cannot strictly exceed the amount is
// reset to 100000 instead of going below zero. The subsidy purse stays 0 and the counter wraps
// after 65535.
RecordBytes RecordGenerator::next()
{
    TerminalRecord record;
    record.terminal = terminal_;
    record.card = 1 + random_() % 5000;
    secondOfDay_ = (secondOfDay_ + 1 + random_() % 30) % 86400;
    record.time = AtSecond(day_, secondOfDay_);
    const bool topUp = random_() % 10 == 0;
    record.kind = topUp ? 1 : 0;
    record.amount = topUp ? 5000 : 100 + random_() % 1500;
    balance_ = topUp ? balance_ + record.amount : (balance_ > record.amount ? balance_ - record.amount : 100000);
    record.balance = balance_;
    record.counter = ++counter_;
    return record.toBytes();
}

std::vector<RecordBytes> RecordGenerator::make(std::size_t count)
{
    std::vector<RecordBytes> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        records.push_back(next());
    return records;
}

// Items are split on commas, and each must hold two colons. The lambda rejects empty fields,
// fields longer than 10 characters and non-digits before calling stoul, so leading zeros pass:
// "000001:5000:3" gives card 1, balance 5000, counter 3. An empty item between two commas fails
// the format check, and empty text gives "no card given".
std::optional<std::vector<IssuedCard>> ParseIssuedCards(const std::string& text, std::string* error)
{
    std::vector<IssuedCard> cards;
    std::stringstream items(text);
    std::string item;
    auto number = [](const std::string& digits, unsigned long limit, unsigned long& value) {
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoul(digits);
        return value <= limit;
    };
    while (std::getline(items, item, ',')) {
        const auto first = item.find(':');
        const auto second = first == std::string::npos ? first : item.find(':', first + 1);
        unsigned long card = 0, balance = 0, counter = 0;
        if (second == std::string::npos || !number(item.substr(0, first), 999999, card) || card == 0 ||
            !number(item.substr(first + 1, second - first - 1), 0x7FFFFFFF, balance) ||
            !number(item.substr(second + 1), 0xFFFE, counter)) {
            if (error)
                *error = "expected CARD:BALANCE:COUNTER (card 1 to 999999, balance in fen, counter below 65535): " +
                         item;
            return std::nullopt;
        }
        // A linear scan of the cards kept so far finds duplicate card numbers; "1" and "000001"
        // count as the same card.
        for (const IssuedCard& known : cards)
            if (known.card == card) {
                if (error)
                    *error = "card " + item.substr(0, first) + " given twice";
                return std::nullopt;
            }
        cards.push_back({static_cast<std::uint32_t>(card), static_cast<std::uint32_t>(balance),
                         static_cast<std::uint16_t>(counter)});
    }
    if (cards.empty()) {
        if (error)
            *error = "no card given";
        return std::nullopt;
    }
    return cards;
}

CardSales::CardSales(std::vector<IssuedCard> cards, RecordTime day, std::uint32_t seed)
    : cards_(std::move(cards)), random_(seed), day_(day)
{
}

// Only cards holding at least 100 are eligible, and only those whose counter is below 0xFFFF, so
// the increment cannot wrap. Sales stop within the last minute of the day because each sale adds
// at most 30 seconds, so the time never passes 23:59:59. The amount is 100 times 1 to 15, capped
// at the balance: with a balance of 250 and a draw of 3, the 300 is cut to 250 and the card is
// left at 0. The debit stays in `cards_`, so later calls see it.
std::optional<RecordBytes> CardSales::next(std::uint8_t terminal)
{
    constexpr std::uint32_t kLeast = 100;
    std::vector<std::size_t> paying;
    for (std::size_t i = 0; i < cards_.size(); ++i)
        if (cards_[i].balance >= kLeast && cards_[i].counter < 0xFFFF)
            paying.push_back(i);
    if (paying.empty() || secondOfDay_ >= 86400 - 60)
        return std::nullopt;
    IssuedCard& card = cards_[paying[random_() % paying.size()]];
    TerminalRecord record;
    record.terminal = terminal;
    record.card = card.card;
    secondOfDay_ += 1 + random_() % 30;
    record.time = AtSecond(day_, secondOfDay_);
    record.kind = 0;
    record.amount = std::min<std::uint32_t>(card.balance, kLeast * (1 + random_() % 15));
    card.balance -= record.amount;
    record.balance = card.balance;
    record.counter = ++card.counter;
    return record.toBytes();
}

}  // namespace termsim
