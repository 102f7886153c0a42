#include "core/summarysnapshot.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>

#include "core/dialect.h"
#include "core/query.h"

QList<TimeSlice> MonthSlices(const QDate& first, const QDate& last)
{
    QList<TimeSlice> slices;
    const QDate end(last.year(), last.month(), 1);
    for (QDate month(first.year(), first.month(), 1); month <= end; month = month.addMonths(1))
        slices.append({QDateTime(month, QTime(0, 0)), QDateTime(month.addMonths(1), QTime(0, 0))});
    return slices;
}

bool RunDaySlices(const QDate& first, const QDate& last, const std::function<void(const TimeSlice& slice)>& work,
                  const SliceStep& step, int targetMs)
{
    const qint64 total = first.daysTo(last) + 1;
    qint64 done = 0;
    qint64 length = 1;
    QElapsedTimer timer;
    while (done < total) {
        length = std::min(length, total - done);
        const QDate from = first.addDays(done);
        timer.start();
        work({QDateTime(from, QTime(0, 0)), QDateTime(from.addDays(length), QTime(0, 0))});
        const double elapsedMs = std::max(timer.nsecsElapsed() / 1e6, 0.001);
        done += length;
        if (step && !step(int(done), int(total)))
            return false;
        const double fits = double(length) * targetMs / elapsedMs;
        length = std::clamp<qint64>(qint64(fits), 1, std::min<qint64>(2 * length, kMaxSliceDays));
    }
    return true;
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
    rows.Append(QStringLiteral(" AND a.xfsj >= ? AND a.xfsj <= ?"), {from, to});
    rows.Append(tail_);
    return rows;
}

bool SummarySnapshot::IsEmpty(const QSqlDatabase& connection) const
{
    BoundSql probe;
    probe.Append(QStringLiteral("SELECT 1"));
    probe.Append(Rows());
    probe.sql += Dialect(connection).Limit(1);
    return IsQueryEmpty(connection, probe.sql, probe.values);
}

Money MoneyOfUnits(const QVariant& value)
{
    if (value.isNull())
        return Money();
    return Money::FromUnits(value.toLongLong());
}
