#include "core/tokens.h"

#include <QStringList>

namespace {

bool IsBlank(const QString& text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' '))
            return false;
    return true;
}

} // namespace

QString GetToken(const QString& text, int n, QChar separator)
{
    if (IsBlank(text))
        return {};
    // The text gets one closing separator, so "a,b,c" has the fields a, b, c
    // and "a,b," the fields a, b and an empty one.
    const QStringList fields = (text + separator).split(separator);
    const int count = int(fields.size()) - 1;  // the piece after the closing separator
    if (n < 1 || n > count)
        return fields.at(count - 1);
    return fields.at(n - 1);
}

int CountTokens(const QString& text, QChar separator)
{
    if (IsBlank(text))
        return 0;
    return int(text.count(separator)) + 1;
}

bool IsCountCard(const QString& cardKind)
{
    return cardKind == QStringLiteral("计次卡");
}
