// The baselines' own SQL: plain statements written for each back end by hand, never from the
// program's dialect or builders, so that a cost in the program's expressions shows in the
// ratio instead of hiding in both. Money is summed in whole fen (SQLite's REAL sums would
// carry floating-point noise), PostgreSQL sums NUMERIC.
#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include "core/money.h"

inline bool PlainIsPostgres(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// SUM of a money expression, read with PlainMoney.
inline QString PlainSum(const QSqlDatabase& db, const QString& expression)
{
    if (PlainIsPostgres(db))
        return QStringLiteral("SUM(%1)").arg(expression);
    return QStringLiteral("SUM(CAST(ROUND((%1) * 100) AS INTEGER))").arg(expression);
}

inline Money PlainMoney(const QSqlDatabase& db, const QVariant& value)
{
    if (value.isNull())
        return Money();
    if (PlainIsPostgres(db))
        return Money::Parse(value.toString()).value_or(Money());
    return Money::FromFen(value.toLongLong());
}

// The day ("yyyy-MM-dd"), the month ("yyyy-MM") and the time of day of a stored time; read
// the keys with PlainKey.
inline QString PlainDay(const QSqlDatabase& db, const QString& column)
{
    return PlainIsPostgres(db) ? column + QStringLiteral("::date") : QStringLiteral("substr(%1, 1, 10)").arg(column);
}

inline QString PlainMonth(const QSqlDatabase& db, const QString& column)
{
    return PlainIsPostgres(db) ? QStringLiteral("date_trunc('month', %1)").arg(column)
                               : QStringLiteral("substr(%1, 1, 7)").arg(column);
}

// Compared with PlainTimeValue(), a time bound as "HH:mm:ss".
inline QString PlainTime(const QSqlDatabase& db, const QString& column)
{
    return PlainIsPostgres(db) ? column + QStringLiteral("::time") : QStringLiteral("substr(%1, 12)").arg(column);
}

inline QString PlainTimeValue(const QSqlDatabase& db)
{
    return PlainIsPostgres(db) ? QStringLiteral("?::time") : QStringLiteral("?");
}

inline QString PlainKey(const QVariant& value, int length)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).left(length);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd")).left(length);
    return value.toString().left(length);
}
