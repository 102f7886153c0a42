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

// The text of a file's bytes: UTF-8 when they are valid UTF-8 (a leading byte-order mark is
// dropped), GB18030 (and so GBK) otherwise; nothing when they are neither.
// Bytes that are valid both ways (a GBK text whose characters happen to pair into UTF-8
// sequences, as 食品 into "ʳƷ") are read as GB18030 when the UTF-8 reading holds non-ASCII
// characters, none of them Chinese and not all of them Latin-1 (é, ü, ß, °), while the
// GB18030 reading holds Chinese. A UTF-8 byte-order mark always means UTF-8.
std::optional<QString> DecodeTextFile(const QByteArray& bytes);
