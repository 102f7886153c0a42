#pragma once
// The clock terminals keep and are sent (SetTime, GetTime): eight BCD bytes, century (0x20),
// year in the century, month, day, weekday 0x01 (Monday) to 0x07 (Sunday), hour, minute,
// second.
#include <QDateTime>

#include <array>

using DeviceClockBytes = std::array<unsigned char, 8>;

DeviceClockBytes DeviceClock(const QDateTime& time);
