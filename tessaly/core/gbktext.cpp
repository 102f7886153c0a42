#include "core/gbktext.h"

namespace {

int UnitWidth(QChar unit)
{
    return unit.unicode() < 0x80 ? 1 : 2;
}

} // namespace

int GbkWidth(const QString& text)
{
    int width = 0;
    for (QChar unit : text)
        width += UnitWidth(unit);
    return width;
}

QString CutToGbkWidth(const QString& text, int bytes)
{
    int width = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character: it goes whole or not at all.
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        int next = width;
        for (qsizetype k = 0; k < units; ++k)
            next += UnitWidth(text[i + k]);
        if (next > bytes)
            break;
        width = next;
        i += units;
    }
    return text.left(i);
}
