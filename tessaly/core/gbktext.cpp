#include "core/gbktext.h"

#include <iconv.h>

#include <QSysInfo>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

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

// An iconv conversion descriptor for the length of one call.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid()) iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return handle_ != iconv_t(-1); }

    // Converts from `in` on until the input ends, or a byte sequence that is not one of the
    // source's (also one cut off at the end) or a character the target has no code for stops
    // it (errno says which); true when the input ended. The pointers and counts move past
    // what was converted.
    bool ConvertUntilStopped(char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft)
    {
        return iconv(handle_, &in, &inLeft, &out, &outLeft) != std::size_t(-1) && inLeft == 0;
    }

    // The whole of `in` converted; nothing when a byte sequence is not one of the source's
    // (also one cut off at the end) or the target has no code for a character.
    std::optional<QByteArray> Convert(QByteArray in, qsizetype outCapacity)
    {
        QByteArray out(outCapacity, Qt::Uninitialized);
        char* inPointer = in.data();
        std::size_t inLeft = std::size_t(in.size());
        char* outPointer = out.data();
        std::size_t outLeft = std::size_t(out.size());
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        if (!ConvertUntilStopped(inPointer, inLeft, outPointer, outLeft)) return std::nullopt;
        out.truncate(out.size() - qsizetype(outLeft));
        return out;
    }

private:
    iconv_t handle_;
};

// One character at a time from UTF-8 to GBK.
class GbkConverter {
public:
    bool valid() const { return iconv_.valid(); }

    // The GBK bytes of one character; nothing when GBK lacks it.
    std::optional<QByteArray> Character(QStringView character)
    {
        return iconv_.Convert(character.toUtf8(), 8);
    }

private:
    Iconv iconv_{"GBK", "UTF-8"};
};

std::optional<QString> DecodeUtf8(const QByteArray& bytes)
{
    // The decoder drops a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A character of Chinese text: an ideograph (the unified block, its extensions and the
// compatibility ideographs), CJK symbols and punctuation (、。《》), or a full-width form
// (，！：).
bool IsChinese(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool HoldsChinese(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x3000) continue;  // most of a text: no need to look further
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (IsChinese(c)) return true;
    }
    return false;
}

// Whether the UTF-8 reading of `bytes` (which begin with no byte-order mark) is ASCII alone: a
// byte from 0x80 up is part of a sequence of two to four bytes that reads as one or two UTF-16
// units, so the reading is as long as the bytes only when every byte is ASCII.
bool ReadsAsAscii(const QString& utf8, const QByteArray& bytes)
{
    return utf8.size() == bytes.size();
}

// The UTF-16 of the machine's byte order, QString's.
constexpr const char* kNativeUtf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// The bytes read as GB18030 by glibc's iconv in one pass, with code page 936's € (the byte
// 0x80, which GB18030 lacks) where a character begins: there iconv stops, and the € is put in
// its place.
std::optional<QString> DecodeGb18030(const QByteArray& bytes)
{
    Iconv iconv(kNativeUtf16, "GB18030");
    if (!iconv.valid()) return std::nullopt;
    // A GB18030 character of n bytes is at most n UTF-16 units (1, 2 and 4 bytes: 1, 1, 1 or 2).
    QString text(bytes.size(), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char* out = reinterpret_cast<char*>(text.data());
    std::size_t outLeft = std::size_t(text.size()) * sizeof(QChar);
    while (!iconv.ConvertUntilStopped(in, inLeft, out, outLeft)) {
        if (errno != EILSEQ || uchar(*in) != 0x80) return std::nullopt;
        const QChar euro(0x20AC);
        std::memcpy(out, &euro, sizeof euro);
        out += sizeof euro;
        outLeft -= sizeof euro;
        ++in;
        --inLeft;
    }
    text.truncate(text.size() - qsizetype(outLeft / sizeof(QChar)));
    return text;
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

TextFileReadings DecodeTextFile(const QByteArray& bytes)
{
    std::optional<QString> utf8 = DecodeUtf8(bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) return {utf8, std::nullopt};
    if (!utf8) return {std::nullopt, DecodeGb18030(bytes)};
    // ASCII reads the same as GB18030: only other UTF-8 without Chinese leaves a doubt.
    if (ReadsAsAscii(*utf8, bytes) || HoldsChinese(*utf8)) return {utf8, std::nullopt};
    std::optional<QString> gb18030 = DecodeGb18030(bytes);
    if (!gb18030 || !HoldsChinese(*gb18030)) return {utf8, std::nullopt};
    return {utf8, gb18030};
}

ReadingsExcerpt WhereReadingsDiffer(const QString& first, const QString& second, int characters)
{
    qsizetype start = 0;
    while (start < first.size() && start < second.size() && first[start] == second[start]) ++start;
    // Back to the start of the word, never inside a character (the text before `start` is the
    // same in both).
    if (start > 0 && first[start - 1].isHighSurrogate()) --start;
    while (start > 0 && first[start - 1].isLetterOrNumber()) --start;
    auto excerpt = [&](const QString& reading) {
        qsizetype end = start;
        while (end < reading.size() && reading[end] != QLatin1Char('\n') && reading[end] != QLatin1Char('\r')) ++end;
        const QString line = reading.mid(start, end - start);
        const QString cut = CutToCharacters(line, characters);
        return cut.size() < line.size() ? cut + QStringLiteral("…") : cut;
    };
    return {excerpt(first), excerpt(second)};
}
