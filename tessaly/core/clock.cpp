/*
 * Keeps a replaceable source of the current time behind a mutex and turns date-times into and out
 * of the formats from clock.h. now() copies the source under the lock and calls it after the lock
 * is released, so a slow source never holds the lock. Every result is cut to whole seconds. The
 * readers try fixed formats in turn and give an invalid value when none fits.
 */
#include "core/clock.h"

#include <QMutex>
#include <QStringList>

namespace {

QMutex clockLock;
std::function<QDateTime()> clockSource;

// Rebuilds the time from hour, minute and second and keeps the date, so 10:15:30.742 becomes
// 10:15:30.
QDateTime WholeSeconds(const QDateTime& value) {
  QDateTime result = value;
  const QTime time = value.time();
  result.setTime(QTime(time.hour(), time.minute(), time.second()));
  return result;
}

}  // namespace

QDateTime now() {
  std::function<QDateTime()> source;
  {
    QMutexLocker lock(&clockLock);
    source = clockSource;
  }
  return WholeSeconds(source ? source() : QDateTime::currentDateTime());
}

void SetClock(std::function<QDateTime()> source) {
  QMutexLocker lock(&clockLock);
  clockSource = std::move(source);
}

void ResetClock() { SetClock(nullptr); }

QString DateTimeText(const QDateTime& value) {
  return value.isValid() ? value.toString(kDateTimeFormat) : QString();
}

QString DateText(const QDate& value) { return value.isValid() ? value.toString(kDateFormat) : QString(); }

// The order matters: canonical text first, then a bare date read as the start of its day, then ISO
// with milliseconds, then plain ISO.
QDateTime DateTimeFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  QDateTime value = QDateTime::fromString(trimmed, kDateTimeFormat);
  if (value.isValid()) return value;
  const QDate date = QDate::fromString(trimmed, kDateFormat);
  if (date.isValid()) return date.startOfDay();
  value = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (value.isValid()) return value;
  return QDateTime::fromString(trimmed, Qt::ISODate);
}

QTime TimeOfDayFromText(const QString& text) {
  const QStringList parts = text.trimmed().split(':');
  if (parts.size() < 2 || parts.size() > 3) return {};
  int values[3] = {0, 0, 0};
  // Parts beyond those given stay 0, so "7:30" gives 07:30:00; a part like "60" passes here and
  // QTime turns it invalid.
  for (int i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part.isEmpty() || part.size() > 2) return {};
    for (const QChar c : part)
      if (c < '0' || c > '9') return {};
    values[i] = part.toInt();
  }
  return QTime(values[0], values[1], values[2]);  // invalid when a part is out of range
}

QDateTime DateTimeFromSql(const QVariant& value) {
  if (value.isNull()) return {};
  // Checks for a real QDateTime or QDate before reading text, so a typed value never takes a
  // detour through a string.
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime();
  if (value.metaType().id() == QMetaType::QDate) return value.toDate().startOfDay();
  return DateTimeFromText(value.toString());
}
