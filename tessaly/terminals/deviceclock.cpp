/*
 * Packs a QDateTime into the terminals' eight-byte clock through Bcd, which puts the tens in the
 * high nibble: minute 45 becomes 0x45.
 */
#include "terminals/deviceclock.h"

namespace {
unsigned char Bcd(int value) { return static_cast<unsigned char>((value / 10) << 4 | value % 10); }
}  // namespace

DeviceClockBytes DeviceClock(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    return {Bcd(date.year() / 100), Bcd(date.year() % 100), Bcd(date.month()), Bcd(date.day()),
            Bcd(date.dayOfWeek()), Bcd(clock.hour()),     Bcd(clock.minute()), Bcd(clock.second())};
}
