#include "core/gbktext.h"

#include <iconv.h>

#include <QStringView>

#include <algorithm>
#include <climits>

namespace {

int UnitWidth(QChar unit)
{
    return unit.unicode() < 0x80 ? 1 : 2;
}

// The number of UTF-16 units of the character starting at `i` (a surrogate pair is one).
qsizetype CharacterUnits(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
}

// One conversion descriptor from UTF-8 to GBK for the length of one call.
class GbkConverter {
public:
    GbkConverter() : handle_(iconv_open("GBK", "UTF-8")) {}
    ~GbkConverter()
    {
        if (valid()) iconv_close(handle_);
    }
    GbkConverter(const GbkConverter&) = delete;
    GbkConverter& operator=(const GbkConverter&) = delete;

    bool valid() const { return handle_ != iconv_t(-1); }

    // The GBK bytes of one character; nothing when GBK lacks it.
    std::optional<QByteArray> Character(QStringView character)
    {
        QByteArray in = character.toUtf8();
        char out[8];
        char* inPointer = in.data();
        std::size_t inLeft = std::size_t(in.size());
        char* outPointer = out;
        std::size_t outLeft = sizeof out;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        const std::size_t result = iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft);
        if (result == std::size_t(-1) || inLeft != 0) return std::nullopt;
        return QByteArray(out, qsizetype(sizeof out - outLeft));
    }

private:
    iconv_t handle_;
};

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
        const qsizetype units = CharacterUnits(text, i);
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

std::optional<QByteArray> GbkBytesCut(const QString& text, int bytes)
{
    GbkConverter converter;
    if (!converter.valid()) return std::nullopt;
    QByteArray result;
    bool full = false;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = CharacterUnits(text, i);
        const std::optional<QByteArray> character = converter.Character(QStringView(text).mid(i, units));
        i += units;
        if (!character) return std::nullopt;
        // Once a character does not fit, nothing after it goes either; the rest is still
        // checked.
        if (full || result.size() + character->size() > bytes) {
            full = true;
            continue;
        }
        result += *character;
    }
    return result;
}

std::optional<QByteArray> GbkBytes(const QString& text)
{
    return GbkBytesCut(text, int(std::min<qsizetype>(text.size() * 2, INT_MAX)));
}

QString CutToCharacters(const QString& text, int characters)
{
    qsizetype end = 0;
    for (int counted = 0; end < text.size() && counted < characters; ++counted)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return text.left(end);
}
