#pragma once
// GBK, the code page of the terminals' screens, receipts and cards: one byte for an ASCII
// character and two for any other (a Chinese character, full-width punctuation). GB18030 is
// its superset, the code page a Chinese Windows editor saves text files in ("ANSI").
#include <QByteArray>
#include <QString>

#include <optional>

// The number of GBK bytes of the text (a character outside the basic plane counts 4).
int GbkWidth(const QString& text);

// The longest start of the text that takes at most `bytes` GBK bytes; a character is never
// split.
QString CutToGbkWidth(const QString& text, int bytes);
// The first `characters` characters of the text (a character outside the BMP counts as one
// and is never split).
QString CutToCharacters(const QString& text, int characters);

// The GBK bytes of the text (glibc iconv); nothing when GBK has no code for one of its
// characters.
std::optional<QByteArray> GbkBytes(const QString& text);

// The GBK bytes of the longest start of the text that fits `bytes` bytes, never splitting a
// character; nothing when GBK has no code for a character of the whole text (also one
// beyond the cut: a text goes to a device only when the device can show all of it).
std::optional<QByteArray> GbkBytesCut(const QString& text, int bytes);

// A text file's bytes read as UTF-8 and as GBK/GB18030, as far as the bytes decide between
// the two:
// - bytes that begin with a UTF-8 byte-order mark are UTF-8 (the mark dropped);
// - bytes that are not UTF-8 are GBK/GB18030, 0x80 read as € as code page 936 (what a Chinese
//   Windows editor saves as "ANSI") reads it;
// - bytes that are UTF-8 are UTF-8, unless they are GB18030 too and only that reading holds
//   Chinese ("Иван" reads "袠胁邪薪", "Café" "Caf茅", and the GBK 食品 reads "ʳƷ", 卢梅 "¬÷"):
//   then the bytes do not decide, and both readings are given for someone who knows the file
//   to choose.
struct TextFileReadings {
    std::optional<QString> utf8;
    std::optional<QString> gb18030;

    // Whether both readings are given: the choice is the reader's.
    bool Undecided() const { return utf8 && gb18030; }
    // Whether neither is: the bytes are neither UTF-8 nor GB18030.
    bool Unreadable() const { return !utf8 && !gb18030; }
};

TextFileReadings DecodeTextFile(const QByteArray& bytes);

// Two readings of one text from the word where they first differ to the end of its line, each
// cut to `characters` characters ("…" marks a cut): what tells the readings apart.
struct ReadingsExcerpt {
    QString first, second;
};
ReadingsExcerpt WhereReadingsDiffer(const QString& first, const QString& second, int characters);
