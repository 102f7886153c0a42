/*
 * Implements three reversible codings and chains them for the stored card key. Encoding runs UU,
 * then Quoted-Printable, then Base64. Decoding undoes them in reverse order. Each single decoder
 * returns nullopt on malformed input instead of throwing, so DecodeCardPassword can raise a
 * CardKeyError that names the layer that failed.
 */
#include "core/cardpassword.h"

#include <QByteArray>

namespace {

// The length character holds at most 63 in six bits; 45 keeps every key within one line.
constexpr int UULineMax = 45;       // bytes per UU line
// A line holds at most 71 encoded characters, plus the "=" of its soft break.
constexpr int QPLineMax = 71;       // longest Quoted-Printable line before a soft break
constexpr char UUZero = '`';        // value 0 in the UU table (and the fill character)

char UUChar(int value)
{
    value &= 0x3F;
    // Value 0 becomes the backquote rather than a blank; 1..63 map to character 33..95 (33 gives
    // 'A').
    return value == 0 ? UUZero : char(32 + value);
}

// The six-bit value of one UU character; the blank is the older spelling of 0.
std::optional<int> UUValue(char c)
{
    if (c < 32 || c > 96)
        return std::nullopt;
    return (c - 32) & 0x3F;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray UUEncodeLine(const QByteArray& data)
{
    QByteArray line;
    // The first character carries the byte count. Each 3 bytes then give 4 characters, so 5 bytes
    // give 1 + 2 × 4 = 9 characters.
    line.append(UUChar(int(data.size())));
    for (qsizetype i = 0; i < data.size(); i += 3) {
        // Past the end, missing bytes of the last group count as zero; the decoder drops them
        // using the length character.
        const auto byteAt = [&](qsizetype k) { return k < data.size() ? uchar(data[k]) : 0; };
        const int b0 = byteAt(i), b1 = byteAt(i + 1), b2 = byteAt(i + 2);
        line.append(UUChar(b0 >> 2));
        line.append(UUChar((b0 << 4) | (b1 >> 4)));
        line.append(UUChar((b1 << 2) | (b2 >> 6)));
        line.append(UUChar(b2));
    }
    return line;
}

std::optional<QByteArray> UUDecodeLine(const QByteArray& line)
{
    if (line.isEmpty())
        return std::nullopt;
    const auto length = UUValue(line[0]);
    if (!length)
        return std::nullopt;
    const qsizetype groups = (*length + 2) / 3;
    // The size must match exactly: a length of 5 needs 2 groups and 9 characters, so a trailing
    // newline or extra padding fails.
    if (line.size() != 1 + groups * 4)
        return std::nullopt;
    QByteArray data;
    for (qsizetype g = 0; g < groups; ++g) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const auto value = UUValue(line[1 + g * 4 + k]);
            if (!value)
                return std::nullopt;
            v[k] = *value;
        }
        data.append(char((v[0] << 2) | (v[1] >> 4)));
        // Shifting leaves bits above the byte, and the mask keeps only the low eight.
        data.append(char(((v[1] << 4) | (v[2] >> 2)) & 0xFF));
        data.append(char(((v[2] << 6) | v[3]) & 0xFF));
    }
    // Whole groups give 6 bytes for a length of 5; the zero fill byte is cut off here.
    data.truncate(*length);
    return data;
}

QByteArray QuotedPrintableEncode(const QByteArray& data)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    qsizetype lineLength = 0;
    for (const char ch : data) {
        const uchar c = uchar(ch);
        QByteArray piece;
        // Escapes "=", control bytes and bytes above 126 as "=" plus two upper-case hex digits, so
        // "=" becomes "=3D". UU text only uses characters 32..96, so in this chain "=" is the only
        // byte escaped.
        if (c == '=' || c < 32 || c > 126) {
            piece.append('=');
            piece.append(hex[c >> 4]);
            piece.append(hex[c & 0x0F]);
        } else {
            piece.append(ch);
        }
        // The break comes before the whole piece, so an escape is never split across lines.
        if (lineLength + piece.size() > QPLineMax) {
            out.append("=\r\n");
            lineLength = 0;
        }
        out.append(piece);
        lineLength += piece.size();
    }
    return out;
}

std::optional<QByteArray> QuotedPrintableDecode(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // Soft line break: "=" before CR LF or a bare LF.
        if (text.mid(i + 1, 2) == "\r\n") { i += 2; continue; }
        if (text.mid(i + 1, 1) == "\n") { i += 1; continue; }
        // An escape needs two characters after the "=".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    return out;
}

QString EncodeCardPassword(const QString& key)
{
    const QByteArray bytes = key.toLatin1();
    // toLatin1 replaces characters outside Latin-1, so the round trip differs exactly when such a
    // character is present.
    if (QString::fromLatin1(bytes) != key)
        throw CardKeyError("系统密钥含有无法保存的字符");
    if (bytes.size() > UULineMax)
        throw CardKeyError("系统密钥过长");
    const QByteArray uu = UUEncodeLine(bytes);
    const QByteArray qp = QuotedPrintableEncode(uu);
    return QString::fromLatin1(qp.toBase64());
}

QString DecodeCardPassword(const QString& stored)
{
    const QByteArray text = stored.trimmed().toLatin1();
    if (text.isEmpty())
        return {};  // no key stored yet
    // Aborting on decoding errors makes stray characters fail instead of being skipped.
    const auto base64 = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!base64)
        throw CardKeyError("系统密钥的存储格式错误（不是 Base64 编码），请在系统设置中重新输入系统密钥");
    const auto qp = QuotedPrintableDecode(*base64);
    if (!qp)
        throw CardKeyError("系统密钥的存储格式错误（不是 Quoted-Printable 编码），请在系统设置中重新输入系统密钥");
    const auto uu = UUDecodeLine(*qp);
    if (!uu)
        throw CardKeyError("系统密钥的存储格式错误（不是 UU 编码），请在系统设置中重新输入系统密钥");
    return QString::fromLatin1(*uu);
}
