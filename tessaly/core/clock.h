#pragma once
// The program's clock and its one text form of dates and times.
//
// Every date-time that reaches the database travels as the canonical text
// "yyyy-MM-dd HH:mm:ss" (whole seconds), so ordering and BETWEEN agree on both back ends.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <functional>

inline constexpr const char* kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
inline constexpr const char* kDateFormat = "yyyy-MM-dd";
inline constexpr const char* kTimeFormat = "HH:mm:ss";

// The current local date and time, truncated to whole seconds. Tests replace the source.
QDateTime now();

// Replaces the source of now() (tests); ResetClock returns to the system clock.
void SetClock(std::function<QDateTime()> source);
void ResetClock();

// "yyyy-MM-dd HH:mm:ss"; an invalid date-time gives an empty text.
QString DateTimeText(const QDateTime& value);
// "yyyy-MM-dd".
QString DateText(const QDate& value);

// Reads "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd" or an ISO text ("T" separator, fractions).
// Anything else gives an invalid QDateTime.
QDateTime DateTimeFromText(const QString& text);

// A time of day written as hours and minutes with optional seconds, separated by ":"
// and with one or two digits each ("7:30", "07:30:00"); blanks around are ignored.
// Anything else gives an invalid QTime.
QTime TimeOfDayFromText(const QString& text);

// A date-time column value as either back end delivers it (QDateTime from PostgreSQL,
// canonical text from SQLite). NULL gives an invalid QDateTime.
QDateTime DateTimeFromSql(const QVariant& value);
