/*
 * Checks and stores the start and end times of a named meal period in ycsd. CheckMealPeriod reads
 * both times first, then refuses an end before the start except for kPeriodPastMidnight;
 * SaveMealPeriod writes the trimmed texts unchecked.
 */
#include "core/mealperiods.h"

#include <QTime>

#include "core/clock.h"
#include "core/query.h"

PeriodCheck CheckMealPeriod(const QString& name, const QString& start, const QString& end)
{
    const QTime from = TimeOfDayFromText(start);
    if (!from.isValid()) return PeriodCheck::BadStart;
    const QTime to = TimeOfDayFromText(end);
    if (!to.isValid()) return PeriodCheck::BadEnd;
    // Only a strictly earlier end is refused, so "12:00" to "12:00" passes, while "22:00" to
    // "02:00" passes only for the period past midnight.
    if (name.trimmed() != kPeriodPastMidnight && from > to) return PeriodCheck::EndBeforeStart;
    return PeriodCheck::Valid;
}

void SaveMealPeriod(const QString& name, const QString& start, const QString& end, const QSqlDatabase& connection)
{
    ExecCommand(connection, QStringLiteral("UPDATE ycsd SET kssj = ?, jssj = ? WHERE sdmc = ?"),
                {start.trimmed(), end.trimmed(), name.trimmed()});
}
