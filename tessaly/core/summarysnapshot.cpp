/*
 * Builds the half-open time slices that the summaries walk, the bound SQL filter of a snapshot
 * over lssj joined to ryxx, and converters for the day keys and sums the back end returns. Rows
 * and RowsWithin both go through RowsBetween, which appends the record kind, an inclusive time
 * range and the stored tail in that order. Because of that order, the bound values line up with
 * their placeholders in the text.
 */
#include "core/summarysnapshot.h"

#include <QSqlQuery>

#include <algorithm>

#include "core/dialect.h"
#include "core/query.h"

QList<TimeSlice> DaySlices(const QDate& first, const QDate& last)
{
    QList<TimeSlice> slices;
    // When last is before first the loop never runs and the list is empty; otherwise each slice
    // runs from one midnight to the next.
    for (QDate day = first; day <= last; day = day.addDays(1))
        slices.append({QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))});
    return slices;
}

QList<TimeSlice> MonthSlices(const QDate& first, const QDate& last)
{
    QList<TimeSlice> slices;
    // Months are compared by their first day. A first date in the middle of one month and a last
    // date early in the next month give two whole-month slices.
    const QDate end(last.year(), last.month(), 1);
    for (QDate month(first.year(), first.month(), 1); month <= end; month = month.addMonths(1))
        slices.append({QDateTime(month, QTime(0, 0)), QDateTime(month.addMonths(1), QTime(0, 0))});
    return slices;
}

QList<TimeSlice> MonthSlicesOfDays(const QDate& first, const QDate& last)
{
    QList<TimeSlice> slices = MonthSlices(first, last);
    // Trims the outer months to the days asked for. An empty list, with last in an earlier month
    // than first, stays empty.
    if (!slices.isEmpty()) {
        slices.first().from = QDateTime(first, QTime(0, 0));
        slices.last().to = QDateTime(last.addDays(1), QTime(0, 0));
    }
    return slices;
}

SummarySnapshot::SummarySnapshot(SnapshotKind kind, const QDateTime& from, const QDateTime& to, const BoundSql& tail)
    : kind_(kind)
    , from_(from)
    , to_(to)
    , tail_(tail)
{
}

BoundSql SummarySnapshot::Rows() const
{
    return RowsBetween(from_, to_);
}

BoundSql SummarySnapshot::RowsWithin(const TimeSlice& slice) const
{
    // One range of times, so that the index on xfsj is walked over the slice alone. Times are
    // whole seconds: before slice.to is up to one second before it.
    return RowsBetween(std::max(from_, slice.from), std::min(to_, slice.to.addSecs(-1)));
}

BoundSql SummarySnapshot::RowsBetween(const QDateTime& from, const QDateTime& to) const
{
    BoundSql rows;
    rows.Append(QStringLiteral(" FROM lssj a JOIN ryxx b ON a.ryid = b.ryid WHERE "));
    if (kind_ == SnapshotKind::Consumption)
        rows.Append(QStringLiteral("a.xfzl = ?"), {QStringLiteral("消费")});
    else
        rows.Append(QStringLiteral("a.xfzl IN (?, ?)"), {QStringLiteral("增款"), QStringLiteral("减款")});
    // Both ends are included, as in the constructor's period. The tail's values follow these two,
    // matching the order of its placeholders after this text.
    rows.Append(QStringLiteral(" AND a.xfsj >= ? AND a.xfsj <= ?"), {from, to});
    rows.Append(tail_);
    return rows;
}

bool SummarySnapshot::IsEmpty(const QSqlDatabase& connection) const
{
    BoundSql probe;
    probe.Append(QStringLiteral("SELECT 1"));
    probe.Append(Rows());
    // The dialect supplies the row cap, so the probe reads at most one record.
    probe.sql += Dialect(connection).Limit(1);
    return IsQueryEmpty(connection, probe.sql, probe.values);
}

Money MoneyOfUnits(const QVariant& value)
{
    // NULL, which the LEFT JOIN gives for an account with no subsidy, becomes zero rather than
    // failing the conversion.
    if (value.isNull())
        return Money();
    return Money::FromUnits(value.toLongLong());
}

QString DateKeyText(const QVariant& value, int length)
{
    // The Qt type of the value picks the path. Dates and date-times are formatted first and then
    // cut to length, while any other value is cut as its text stands.
    switch (value.typeId()) {
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).left(length);
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd")).left(length);
    default: return value.toString().left(length);
    }
}
