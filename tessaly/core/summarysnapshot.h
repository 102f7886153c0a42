#pragma once
// `SummarySnapshot`: the records a summary counts, as a bound filter over lssj joined to the
// person (no copied table): the kind of records, the period from its first to its last
// second, and the condition form's tail. A summary reads it slice by slice, each slice a
// half-open interval of time, so that a record on the boundary of two days or months counts
// in one of them only.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QVariant>

#include "core/money.h"
#include "core/reportsql.h"

enum class SnapshotKind {
    Consumption,  // xfzl 消费
    Deposit,      // xfzl 增款 and 减款
};

// A piece of time from `from` (included) to `to` (excluded).
struct TimeSlice {
    QDateTime from;
    QDateTime to;
};

// One slice per day from `first` to `last` (both included).
QList<TimeSlice> DaySlices(const QDate& first, const QDate& last);
// One slice per calendar month, from the month of `first` to the month of `last`.
QList<TimeSlice> MonthSlices(const QDate& first, const QDate& last);
// The whole days from `first` to `last` as calendar months: the first slice begins at
// `first`'s midnight and the last ends at the midnight after `last`.
QList<TimeSlice> MonthSlicesOfDays(const QDate& first, const QDate& last);

class SummarySnapshot {
public:
    // The records of `kind` from `from` to `to` (both included) that the tail's conditions
    // keep. The tail is a WhereTail (" and 1=1 ..."), over lssj as a and ryxx as b.
    SummarySnapshot(SnapshotKind kind, const QDateTime& from, const QDateTime& to, const BoundSql& tail);

    const QDateTime& From() const { return from_; }
    const QDateTime& To() const { return to_; }

    // " FROM lssj a JOIN ryxx b ON a.ryid = b.ryid WHERE ..." with its values: the records
    // of the snapshot.
    BoundSql Rows() const;
    // The whole period as one slice.
    TimeSlice Whole() const { return {from_, to_.addSecs(1)}; }
    // The records of the snapshot inside the slice.
    BoundSql RowsWithin(const TimeSlice& slice) const;

    // True when the snapshot holds no record (a probe for one row).
    bool IsEmpty(const QSqlDatabase& connection) const;

private:
    BoundSql RowsBetween(const QDateTime& from, const QDateTime& to) const;

    SnapshotKind kind_;
    QDateTime from_;
    QDateTime to_;
    BoundSql tail_;
};

// A day or month key of Dialect::DayOf or MonthOf as "yyyy-MM-dd" or "yyyy-MM" (`length`
// 10 or 7), whether the back end gave a date, a date-time or text.
QString DateKeyText(const QVariant& value, int length);

// A sum of Dialect::MoneySum (integer ten-thousandths of a yuan) as Money; NULL gives 0.
Money MoneyOfUnits(const QVariant& value);
