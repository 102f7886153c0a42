/*
 * Moves Money, a count of ten-thousandths of a yuan, to and from doubles, decimal text and SQL
 * values. FromSql picks a reading by the variant's type and, for text, tries the exact Parse
 * before a double reading. ToText and ToSqlText print from an unsigned magnitude.
 */
#include "core/money.h"

#include <cmath>
#include <limits>

namespace {

// At most 14 digits before the decimal point (fits NUMERIC(19,4) and a 64-bit count of units).
constexpr int kMaxWholeDigits = 14;
// The largest count of units: 14 nines of yuan and .9999, which stays below the 64-bit limit.
constexpr std::int64_t kMaxUnits = 99999999999999LL * Money::kUnitsPerYuan + 9999;

}  // namespace

Money Money::FromDouble(double yuan) {
  if (!std::isfinite(yuan)) return Money();
  // std::round takes halves away from zero: 2.5 units becomes 3 and -2.5 becomes -3.
  const double units = std::round(yuan * double(kUnitsPerYuan));
  // A value out of range gives zero, not a clamped amount.
  if (std::fabs(units) > double(kMaxUnits)) return Money();
  return Money(static_cast<std::int64_t>(units));
}

std::optional<Money> Money::Parse(const QString& text) {
  const QString s = text.trimmed();
  int i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t whole = 0;
  int wholeDigits = 0;
  int significantDigits = 0;
  while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
    const int digit = s[i++].unicode() - '0';
    ++wholeDigits;
    // Leading zeros are not counted, so "000012" has two significant digits and stays under the
    // limit.
    if (whole == 0 && digit == 0) continue;  // leading zeros
    // A fifteenth significant digit is refused, which keeps whole * kUnitsPerYuan + fraction
    // within kMaxUnits.
    if (++significantDigits > kMaxWholeDigits) return std::nullopt;
    whole = whole * 10 + digit;
  }
  std::int64_t fraction = 0;
  int fractionDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
      if (++fractionDigits > 4) return std::nullopt;
      fraction = fraction * 10 + (s[i++].unicode() - '0');
    }
  }
  // Trailing text refuses the whole value; a lone "-" or "." has no digit and is refused too,
  // while "+7." is accepted.
  if (i != s.size() || wholeDigits + fractionDigits == 0) return std::nullopt;
  // Scales the fraction to four digits: ".5" reads 5 and becomes 5000 units.
  for (int d = fractionDigits; d < 4; ++d) fraction *= 10;
  const std::int64_t units = whole * kUnitsPerYuan + fraction;
  return Money(negative ? -units : units);
}

Money Money::FromSql(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return Money();
  switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return FromDouble(value.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return FromYuan(value.toLongLong());
    default:
      break;
  }
  // A Money stored in a QVariant is returned as it is.
  if (value.metaType() == QMetaType::fromType<Money>()) return value.value<Money>();
  const QString text = value.toString().trimmed();
  if (auto exact = Parse(text)) return *exact;
  // Text with more than four decimals or an exponent (SQLite REAL stored as text).
  bool ok = false;
  const double number = text.toDouble(&ok);
  return ok ? FromDouble(number) : Money();
}

std::optional<std::int64_t> Money::ToFen() const {
  if (!IsWholeFen()) return std::nullopt;
  return units_ / kUnitsPerFen;
}

QString Money::ToText() const {
  // Negated as -(units + 1) + 1 in unsigned arithmetic, so the most negative count does not
  // overflow.
  const std::uint64_t magnitude = units_ < 0 ? std::uint64_t(-(units_ + 1)) + 1 : std::uint64_t(units_);
  QString text = QString::number(magnitude / kUnitsPerYuan);
  std::uint64_t fraction = magnitude % kUnitsPerYuan;
  if (fraction != 0) {
    // For -2500 units: whole part "0", fraction "2500" trimmed to "25", giving "-0.25".
    QString digits = QString::number(fraction).rightJustified(4, '0');
    while (digits.endsWith('0')) digits.chop(1);
    text += '.' + digits;
  }
  return units_ < 0 ? '-' + text : text;
}

QString Money::ToSqlText() const {
  const std::uint64_t magnitude = units_ < 0 ? std::uint64_t(-(units_ + 1)) + 1 : std::uint64_t(units_);
  // Always four decimals: 125000 units prints "12.5000".
  const QString text = QString::number(magnitude / kUnitsPerYuan) + '.' +
                       QString::number(magnitude % kUnitsPerYuan).rightJustified(4, '0');
  return units_ < 0 ? '-' + text : text;
}
