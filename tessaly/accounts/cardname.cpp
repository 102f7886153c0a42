/*
 * Turns the trimmed holder's name into the card's fixed-size GBK name bytes, padded after a
 * shorter name.
 */
#include "accounts/cardname.h"

#include <QByteArray>

#include <algorithm>

#include "core/gbktext.h"

std::optional<CardNameBytes> CardName(const QString& name, char padding)
{
    const std::optional<QByteArray> gbk = GbkBytesCut(name.trimmed(), int(CardNameBytes().size()));
    if (!gbk) return std::nullopt;
    CardNameBytes bytes;
    // Filled first, so bytes past a shorter name keep the padding once the copy is done.
    bytes.fill(padding);
    std::copy(gbk->begin(), gbk->end(), bytes.begin());
    return bytes;
}
