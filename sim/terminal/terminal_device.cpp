/*
 * Simulates one terminal that answers host commands through handle, which reads identity, clock,
 * capacity and totals, hands out stored records, takes acknowledgements and blacklist edits, and
 * passes every other code to applySetting. Event hand-out and acknowledgement share two counters:
 * `acknowledged_` is how many leading records count as collected, and `pendingBatch_` is the size
 * of the last batch handed out and not yet acknowledged. The clock is kept as the BCD value last
 * set plus the time elapsed on a ClockSource since then. A ClockSource can be stopped and advanced
 * so that tests control that time, and snapshot copies every piece of state.
 */
#include "terminal/terminal_device.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace termsim {

namespace {

// The identity holds the name at bytes 0-10, the version at 11-16 and a 20-byte serial at 17-36.
constexpr std::size_t kIdentitySize = 37;
constexpr std::size_t kSerialOffset = 17;
// The most past values kept per setting code; once this many are held, the oldest is dropped
// first.
constexpr std::size_t kHistoryLimit = 4096;
constexpr std::size_t kMenuEntrySize = 26;

// Kinds the terminal counts in its totals (grey records are left out).
bool isConsumption(std::uint8_t kind) { return kind == 0 || kind == 11 || kind == 14 || kind == 15; }
bool isTopUp(std::uint8_t kind) { return kind == 1; }
bool isCountUse(std::uint8_t kind) { return kind == 16; }
bool isBooked(std::uint8_t kind) { return kind == 17 || kind == 18; }

using Seconds = std::chrono::sys_seconds;

// The eight BCD bytes are century, year, month, day, weekday, hour, minute and second; the weekday
// byte is ignored. For example 20 24 06 12 03 08 15 00 gives 2024-06-12 08:15:00. A bad nibble, an
// impossible date such as February 30, or an hour of 24 gives nullopt.
std::optional<Seconds> clockToTime(const std::array<std::uint8_t, 8>& clock)
{
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        digits[i] = fromBcd(clock[i]);
        if (digits[i] < 0)
            return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{digits[0] * 100 + digits[1]}, month{static_cast<unsigned>(digits[2])},
                              day{static_cast<unsigned>(digits[3])}};
    if (!date.ok() || digits[5] > 23 || digits[6] > 59 || digits[7] > 59)
        return std::nullopt;
    return sys_days{date} + hours{digits[5]} + minutes{digits[6]} + seconds{digits[7]};
}

// The inverse of clockToTime. The weekday is recomputed from the date in ISO form, 1 for Monday to
// 7 for Sunday. The value is handled as a plain wall time with no time-zone step.
std::array<std::uint8_t, 8> timeToClock(Seconds time)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    const int fullYear = static_cast<int>(date.year());
    return {toBcd(fullYear / 100),
            toBcd(fullYear % 100),
            toBcd(static_cast<int>(static_cast<unsigned>(date.month()))),
            toBcd(static_cast<int>(static_cast<unsigned>(date.day()))),
            toBcd(static_cast<int>(weekday{day}.iso_encoding())),
            toBcd(static_cast<int>(clock.hours().count())),
            toBcd(static_cast<int>(clock.minutes().count())),
            toBcd(static_cast<int>(clock.seconds().count()))};
}

// The local broken-down time is put into a sys_seconds as it stands, so timeToClock gives back
// local wall time and not UTC.
std::array<std::uint8_t, 8> hostLocalClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    return timeToClock(sys_days{date} + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec});
}

// The serial is "SIM" plus the number zero-padded to 17 digits, 20 characters in all: terminal 5
// gives SIM00000000000000005. The NUL that snprintf writes as the 21st character is not copied.
Bytes defaultIdentity(std::uint8_t number)
{
    Bytes identity(kIdentitySize, 0);
    const std::string name = "CANTEEN-POS";
    const std::string version = "V2.1.0";
    char serial[21];
    std::snprintf(serial, sizeof serial, "SIM%017u", static_cast<unsigned>(number));
    std::copy(name.begin(), name.end(), identity.begin());
    std::copy(version.begin(), version.end(), identity.begin() + 11);
    std::copy(serial, serial + 20, identity.begin() + kSerialOffset);
    return identity;
}

}  // namespace

// Takes any length: an empty span gives 0, and with more than four bytes only the last four
// survive the shifts.
std::uint32_t readBigEndian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

// Writes `size` bytes, most significant first, e.g. 0x1234 with size 4 appends 00 00 12 34.
void appendBigEndian(Bytes& out, std::uint32_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::chrono::steady_clock::time_point ClockSource::now() const
{
    return stoppedAt_ ? *stoppedAt_ : std::chrono::steady_clock::now();
}

// Calling stop twice keeps the first frozen instant, because now already returns it.
void ClockSource::stop()
{
    stoppedAt_ = now();
}

void ClockSource::advance(std::chrono::seconds by)
{
    if (!stoppedAt_)
        throw std::logic_error("only stopped clocks are advanced");
    *stoppedAt_ += by;
}

TerminalDevice::TerminalDevice(std::uint8_t number, LinkId link, const ClockSource& time)
    : number_(number), link_(link), time_(time), identity_(defaultIdentity(number))
{
    setClock(hostLocalClock());
}

// Sets the default batch length that applies when a request gives no limit of its own.
void TerminalDevice::setBatchSize(int size)
{
    if (size < 1 || size > 23)
        throw std::invalid_argument("batch size must be 1 to 23");
    batchSize_ = size;
}

// A shorter identity is zero-padded to 37 bytes, so bytes left over from the previous identity are
// cleared.
void TerminalDevice::setIdentity(const Bytes& identity)
{
    if (identity.size() > kIdentitySize)
        throw std::invalid_argument("identity is at most 37 bytes");
    identity_.assign(kIdentitySize, 0);
    std::copy(identity.begin(), identity.end(), identity_.begin());
}

// The pair of value and instant is what clockNow counts from, so both must always be set together.
void TerminalDevice::setClock(const std::array<std::uint8_t, 8>& clock)
{
    clockSetTo_ = clock;
    clockSetAt_ = time_.now();
}

// An override replaces the counted total for that command and selector pair from then on, whatever
// records arrive later.
void TerminalDevice::setTotal(std::uint8_t command, std::uint8_t selector, std::uint32_t value)
{
    if (command != code::GetRecord && command != code::GetStatMoney)
        throw std::invalid_argument("totals exist for GetRecord and GetStatMoney only");
    totalOverrides_[{command, selector}] = value;
}

// If the clock was set to 08:15:00 and 90 seconds have elapsed, it reads 08:16:30, with the
// weekday recomputed from the date.
std::array<std::uint8_t, 8> TerminalDevice::clockNow() const
{
    const auto setTo = clockToTime(clockSetTo_);
    if (!setTo)
        return clockSetTo_;  // a clock set to no valid date stands still
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(time_.now() - clockSetAt_);
    return timeToClock(*setTo + elapsed);
}

// Selector 0 counts every record whose kind is below 128, so grey records are left out; 1 to 4
// pick consumption, top-up, count use and booked kinds; any other selector answers 0. GetRecord
// counts records, and GetStatMoney sums the amount bytes 18-21 with wrap at 2^32. All of
// `records_` is scanned, acknowledged records included.
std::uint32_t TerminalDevice::countedTotal(std::uint8_t command, std::uint8_t selector) const
{
    if (const auto it = totalOverrides_.find({command, selector}); it != totalOverrides_.end())
        return it->second;
    bool (*select)(std::uint8_t) = nullptr;
    switch (selector) {
    case 0: select = [](std::uint8_t kind) { return kind < 128; }; break;
    case 1: select = isConsumption; break;
    case 2: select = isTopUp; break;
    case 3: select = isCountUse; break;
    case 4: select = isBooked; break;
    default: return 0;
    }
    const bool money = command == code::GetStatMoney;
    std::uint32_t total = 0;
    for (const RecordBytes& record : records_) {
        if (select(record[22]))
            total += money ? readBigEndian(std::span(record).subspan(18, 4)) : 1;
    }
    return total;
}

// The limit comes from the request, or from `batchSize_` when the request gives none. With
// `padToLimit`, generated filler records seeded by the store size bring the count up to the limit.
// They are not stored and are left out of `*handedOut`, so an acknowledgement can only drop real
// records. When the batch is empty, `*handedOut` is left untouched, which is why callers start it
// at 0. The data is a count byte followed by the records.
DeviceReply TerminalDevice::handOutBatch(std::size_t first, std::size_t available, const BatchOptions& batch,
                                         std::size_t* handedOut) const
{
    const std::size_t limit = static_cast<std::size_t>(batch.limit > 0 ? batch.limit : batchSize_);
    const std::size_t stored = std::min(available, limit);
    const std::size_t total = batch.padToLimit ? limit : stored;
    if (total == 0)
        return DeviceReply{kReplyNothing, {}};
    DeviceReply reply;
    reply.data.reserve(1 + total * kRecordSize);
    reply.data.push_back(static_cast<std::uint8_t>(total));
    for (std::size_t i = 0; i < stored; ++i)
        reply.data.insert(reply.data.end(), records_[first + i].begin(), records_[first + i].end());
    RecordGenerator filler(number_, static_cast<std::uint32_t>(records_.size() + 1));
    for (std::size_t i = stored; i < total; ++i) {
        const RecordBytes record = filler.next();
        reply.data.insert(reply.data.end(), record.begin(), record.end());
    }
    *handedOut = stored;
    return reply;
}

// A repeated plain request resends the same pending batch from `acknowledged_`, while a request
// that pads or sets its own limit may reach all unacknowledged records. The new batch becomes the
// pending one.
DeviceReply TerminalDevice::handOutEvents(const BatchOptions& batch)
{
    // A batch handed out stays the answer until it is acknowledged.
    const std::size_t available = pendingBatch_ > 0 && !batch.padToLimit && batch.limit == 0
                                      ? pendingBatch_
                                      : records_.size() - acknowledged_;
    std::size_t handedOut = 0;
    DeviceReply reply = handOutBatch(acknowledged_, available, batch, &handedOut);
    if (reply.code != kReplyNothing)
        reply.code = code::GetEvent;
    pendingBatch_ = handedOut;
    return reply;
}

// The payload gives a start index over all stored records, whether acknowledged or not; the
// acknowledgement state is not touched. An offset at or past the end leaves nothing to send unless
// padding fills the batch.
DeviceReply TerminalDevice::handOutDownload(std::span<const std::uint8_t> payload, const BatchOptions& batch) const
{
    const std::size_t offset = readBigEndian(payload);
    const std::size_t available = offset < records_.size() ? records_.size() - offset : 0;
    std::size_t handedOut = 0;
    DeviceReply reply = handOutBatch(std::min(offset, records_.size()), available, batch, &handedOut);
    if (reply.code != kReplyNothing)
        reply.code = code::GetDownLoad;
    return reply;
}

// `settings_` keeps the latest value for each code, and the history keeps up to kHistoryLimit
// values in arrival order.
void TerminalDevice::storeSetting(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    Bytes value(payload.begin(), payload.end());
    auto& history = settingHistory_[code];
    if (history.size() >= kHistoryLimit)
        history.erase(history.begin());
    history.push_back(value);
    settings_[code] = std::move(value);
}

// Entries are keyed by their first field, so a later entry with the same key replaces the earlier
// one. Discounts take a 16-bit value from bytes 1-2 and charges a 32-bit value from bytes 1-4; fee
// rates and periods keep the whole payload.
void TerminalDevice::keepTableEntries(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    const auto letter = [&payload] { return static_cast<char>(payload[0]); };
    switch (code) {
    case code::SetMenuMode:
        // A count byte, then entries of 26 bytes: the item number, 16-bit, leads each.
        for (std::size_t i = 0; i < payload[0]; ++i) {
            const auto entry = payload.subspan(1 + i * kMenuEntrySize, kMenuEntrySize);
            menu_[static_cast<std::uint16_t>(readBigEndian(entry.first(2)))] = Bytes(entry.begin(), entry.end());
        }
        break;
    case code::SetSale:
        discounts_[letter()] = static_cast<std::uint16_t>(readBigEndian(payload.subspan(1, 2)));
        break;
    case code::SetTimeBasedBilling:
        feeRates_[letter()] = Bytes(payload.begin(), payload.end());
        break;
    case code::SetTimeBucket:
        periods_[payload[0]] = Bytes(payload.begin(), payload.end());
        break;
    case code::SetExpenditure:
        charges_[letter()] = readBigEndian(payload.subspan(1, 4));
        break;
    default:
        break;
    }
}

// A SetTime payload shorter than eight bytes leaves the remaining clock bytes at zero. Every code,
// including the ones handled here, is then logged by storeSetting.
void TerminalDevice::applySetting(std::uint8_t code, std::span<const std::uint8_t> payload)
{
    switch (code) {
    case code::SetTime: {
        std::array<std::uint8_t, 8> clock{};
        std::copy(payload.begin(), payload.end(), clock.begin());
        setClock(clock);
        break;
    }
    case code::SetDeviceId:
        number_ = payload[0];  // the acknowledgement still carries the old number
        break;
    case code::SetEquipmentSer:
        std::copy(payload.begin(), payload.end(), identity_.begin() + kSerialOffset);
        break;
    default:
        keepTableEntries(code, payload);
        break;
    }
    storeSetting(code, payload);
}

// Read commands answer with their own code and data; every other code falls through to an
// acknowledgement without data. GetResult echoes its payload cut or zero-padded to 6 bytes.
DeviceReply TerminalDevice::handle(const CommandInfo& command, std::span<const std::uint8_t> payload,
                                   const BatchOptions& batch)
{
    auto reading = [&](Bytes data) { return DeviceReply{command.code, std::move(data)}; };
    auto fourBytes = [](std::uint32_t value) {
        Bytes data;
        appendBigEndian(data, value, 4);
        return data;
    };
    switch (command.code) {
    case code::GetName:
        return reading(identity_);
    case code::GetTime: {
        const auto clock = clockNow();
        return reading(Bytes(clock.begin(), clock.end()));
    }
    case code::GetMaxRecord:
        return reading(fourBytes(maxRecords_));
    case code::GetRecord:
    case code::GetStatMoney:
        return reading(fourBytes(countedTotal(command.code, payload[0])));
    case code::GetResult: {
        Bytes data(payload.begin(), payload.end());
        data.resize(6, 0);
        return reading(std::move(data));
    }
    case code::GetEvent:
        return handOutEvents(batch);
    case code::GetDownLoad:
        return handOutDownload(payload, batch);
    case code::ClrMultiPenData: {
        // Drops the batch handed out; a repeated acknowledgement finds none and drops nothing.
        const std::size_t dropped = std::min<std::size_t>(readBigEndian(payload), pendingBatch_);
        acknowledged_ += dropped;
        pendingBatch_ = 0;
        break;
    }
    case code::GetDataPiont: {
        // Rewinds the collected mark by up to the requested count so that those records are handed
        // out again, and clears the pending batch so the next request starts from the new mark.
        const std::size_t restored = std::min<std::size_t>(readBigEndian(payload), acknowledged_);
        acknowledged_ -= restored;
        pendingBatch_ = 0;
        break;
    }
    case code::ClrData:
        records_.clear();
        acknowledged_ = 0;
        pendingBatch_ = 0;
        break;
    case code::SetIcBreakuser:
        blacklist_.insert(readBigEndian(payload));
        break;
    case code::GetIcBreakuser:
        blacklist_.erase(readBigEndian(payload));
        break;
    case code::SetCleBreakuser:
        blacklist_.clear();
        break;
    default:
        // Any code not listed above is treated as a setting, so unknown codes are still
        // acknowledged and logged.
        applySetting(command.code, payload);
        break;
    }
    return DeviceReply{kReplyAck, {}};
}

TerminalState TerminalDevice::snapshot() const
{
    TerminalState state;
    state.number = number_;
    state.link = link_;
    state.identity = identity_;
    // The clock is stored as it reads now, not as it was last set.
    state.clock = clockNow();
    state.records = records_;
    state.acknowledged = acknowledged_;
    state.pendingBatch = pendingBatch_;
    state.batchSize = batchSize_;
    state.maxRecords = maxRecords_;
    state.blacklist = blacklist_;
    state.settings = settings_;
    state.settingHistory = settingHistory_;
    state.menu = menu_;
    state.discounts = discounts_;
    state.feeRates = feeRates_;
    state.periods = periods_;
    state.charges = charges_;
    return state;
}

}  // namespace termsim
