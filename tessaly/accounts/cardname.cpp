#include "accounts/cardname.h"

#include <iconv.h>

#include <cerrno>

std::optional<QByteArray> GbkBytes(const QString& name)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == iconv_t(-1)) return std::nullopt;
    QByteArray in = name.toUtf8();
    QByteArray out(in.size() * 2 + 4, '\0');
    char* inPointer = in.data();
    size_t inLeft = size_t(in.size());
    char* outPointer = out.data();
    size_t outLeft = size_t(out.size());
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == size_t(-1) || inLeft != 0) return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

std::optional<QByteArray> CardNameBytes(const QString& name, char fill)
{
    std::optional<QByteArray> bytes = GbkBytes(name.trimmed());
    if (!bytes) return std::nullopt;
    QByteArray eight = bytes->left(8);
    eight.append(QByteArray(8 - eight.size(), fill));
    return eight;
}
