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

#include <functional>

#include "core/money.h"
#include "core/reportsql.h"
#include "core/summaryrun.h"

enum class SnapshotKind {
    Consumption,  // xfzl 消费
    Deposit,      // xfzl 增款 and 减款
};

// A piece of time from `from` (included) to `to` (excluded).
struct TimeSlice {
    QDateTime from;
    QDateTime to;
};

// One slice per calendar month, from the month of `first` to the month of `last`.
QList<TimeSlice> MonthSlices(const QDate& first, const QDate& last);

// About how long one slice of a run over days may take (RunDaySlices).
inline constexpr int kSliceTargetMs = 200;
// The most days one slice takes: a slice sized by a quiet stretch's pace must not take a
// busy stretch's month at once.
inline constexpr int kMaxSliceDays = 7;

// Runs `work` over the whole days from `first` to `last` (both included) in slices of whole
// days: the first slice is one day, each next one as many days as the last one's pace fits
// in `targetMs` (at least one, at most twice the last one's and kMaxSliceDays), so that a
// slice stays short on a busy stretch or a busy machine while quiet days go together (each
// slice costs a statement and, by key, a row per key). `step` gets the days done and the
// number of days. False when `step` stopped the run before its end.
bool RunDaySlices(const QDate& first, const QDate& last, const std::function<void(const TimeSlice& slice)>& work,
                  const SliceStep& step, int targetMs = kSliceTargetMs);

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

// A sum of Dialect::MoneySum (integer ten-thousandths of a yuan) as Money; NULL gives 0.
Money MoneyOfUnits(const QVariant& value);
