#include "accounts/cardname.h"

#include <iconv.h>

#include <QByteArray>

namespace {

// One character in GBK; nothing when GBK has no code for it.
std::optional<QByteArray> GbkCharacter(const QString& character)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == iconv_t(-1)) return std::nullopt;
    QByteArray in = character.toUtf8();
    char out[8];
    char* inPointer = in.data();
    std::size_t inLeft = std::size_t(in.size());
    char* outPointer = out;
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == std::size_t(-1) || inLeft != 0) return std::nullopt;
    return QByteArray(out, qsizetype(sizeof out - outLeft));
}

}  // namespace

std::optional<CardNameBytes> CardName(const QString& name, char padding)
{
    CardNameBytes bytes;
    bytes.fill(padding);
    std::size_t used = 0;
    const QString text = name.trimmed();
    bool full = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is a surrogate pair: converted as one.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::optional<QByteArray> character = GbkCharacter(text.mid(i, length));
        i += length - 1;
        if (!character) return std::nullopt;
        if (full || used + std::size_t(character->size()) > bytes.size()) {
            full = true;  // the rest does not fit, but must still be a name GBK can hold
            continue;
        }
        for (const char byte : *character) bytes[used++] = byte;
    }
    return bytes;
}
