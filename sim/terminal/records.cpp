#include "terminal/records.h"

#include <stdexcept>

namespace termsim {

std::uint8_t toBcd(int value)
{
    if (value < 0 || value > 99)
        throw std::out_of_range("BCD value out of range");
    return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

int fromBcd(std::uint8_t bcd)
{
    const int high = bcd >> 4;
    const int low = bcd & 0x0F;
    if (high > 9 || low > 9)
        return -1;
    return high * 10 + low;
}

namespace {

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
    record.time = RecordTime{2000 + fromBcd(bytes[4]), fromBcd(bytes[5]), fromBcd(bytes[6]),
                             fromBcd(bytes[7]),        fromBcd(bytes[8]), fromBcd(bytes[9])};
    record.balance = getBigEndian(&bytes[10], 4);
    record.subsidyBalance = getBigEndian(&bytes[14], 4);
    record.amount = getBigEndian(&bytes[18], 4);
    record.kind = bytes[22];
    record.counter = static_cast<std::uint16_t>(getBigEndian(&bytes[23], 2));
    return record;
}

RecordGenerator::RecordGenerator(std::uint8_t terminal, std::uint32_t seed)
    : terminal_(terminal), random_(seed)
{
}

RecordBytes RecordGenerator::next()
{
    TerminalRecord record;
    record.terminal = terminal_;
    record.card = 1 + random_() % 5000;
    secondOfDay_ = (secondOfDay_ + 1 + random_() % 30) % 86400;
    record.time = RecordTime{2024, 6, 12, static_cast<int>(secondOfDay_ / 3600),
                             static_cast<int>(secondOfDay_ / 60 % 60), static_cast<int>(secondOfDay_ % 60)};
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

}  // namespace termsim
