/*
 * Reads and writes operators' rights as a text of '0' and '1' flags, right k at position k, and
 * recognises the administrator by name.
 */
#include "core/rights.h"

bool HasRight(const QString& rights, int position)
{
    return position >= 1 && position <= rights.size() && rights.at(position - 1) == QLatin1Char('1');
}

QString RightsString(const QList<bool>& granted)
{
    QString rights;
    for (int i = 0; i < kRightCount; ++i)
        rights += (i < granted.size() && granted[i]) ? QLatin1Char('1') : QLatin1Char('0');
    return rights;
}

bool IsAdministrator(const QString& operatorName) { return operatorName == QString::fromUtf8(kAdministrator); }
