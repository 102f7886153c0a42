#pragma once
// The meal periods of ycsd as operators keep them: names fixed, start and end times of day
// stored as typed.
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>

// The one period that may end after midnight (its end earlier than its start).
inline const QString kPeriodPastMidnight = QStringLiteral("四时段");

enum class PeriodCheck { Valid, BadStart, BadEnd, EndBeforeStart };

// Both times must read as times of day ("7:30", "07:30:00"); unless the period is the one
// that may pass midnight, the end must not lie before the start (equal times pass).
PeriodCheck CheckMealPeriod(const QString& name, const QString& start, const QString& end);

// Stores the times of the period named `name`, trimmed and as typed.
void SaveMealPeriod(const QString& name, const QString& start, const QString& end,
                    const QSqlDatabase& connection = DM_main().acn);
