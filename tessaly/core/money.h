#pragma once
// Exact money: an integer count of ten-thousandths of a yuan (the four decimals of the
// database's NUMERIC(19,4) columns). Cards and terminals carry integer fen.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

class Money {
 public:
  static constexpr std::int64_t kUnitsPerYuan = 10000;
  static constexpr std::int64_t kUnitsPerFen = 100;

  constexpr Money() = default;
  static constexpr Money FromUnits(std::int64_t units) { return Money(units); }
  static constexpr Money FromYuan(std::int64_t yuan) { return Money(yuan * kUnitsPerYuan); }
  static constexpr Money FromFen(std::int64_t fen) { return Money(fen * kUnitsPerFen); }
  // Rounds to four decimals, halves away from zero (values read from SQLite's REAL storage).
  static Money FromDouble(double yuan);

  // "12.5", "-3", "0.1234", "+7.", ".5"; blanks around are ignored. Refuses an empty text,
  // thousands separators, exponents, more than four decimals and more than 14 whole digits.
  static std::optional<Money> Parse(const QString& text);

  // A money column value as either back end delivers it (text from PostgreSQL, a double or
  // an integer from SQLite). NULL and unreadable values give 0.
  static Money FromSql(const QVariant& value);

  constexpr std::int64_t units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }
  // True when the amount is a whole number of fen.
  constexpr bool IsWholeFen() const { return units_ % kUnitsPerFen == 0; }
  // The amount in fen when it is a whole number of fen, otherwise nothing.
  std::optional<std::int64_t> ToFen() const;
  double ToDouble() const { return double(units_) / double(kUnitsPerYuan); }

  // The text shown to operators: no thousands separator, no trailing zeros ("12.5", "0", "-0.25").
  QString ToText() const;
  // The text bound into SQL: four decimals ("12.5000").
  QString ToSqlText() const;

  // So that a Money can stand in a list of bound values.
  operator QVariant() const { return QVariant::fromValue(*this); }

  constexpr auto operator<=>(const Money&) const = default;
  constexpr Money operator-() const { return Money(-units_); }
  constexpr Money operator+(Money other) const { return Money(units_ + other.units_); }
  constexpr Money operator-(Money other) const { return Money(units_ - other.units_); }
  constexpr Money operator*(std::int64_t factor) const { return Money(units_ * factor); }
  constexpr Money& operator+=(Money other) { units_ += other.units_; return *this; }
  constexpr Money& operator-=(Money other) { units_ -= other.units_; return *this; }

 private:
  constexpr explicit Money(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

Q_DECLARE_METATYPE(Money)
