#pragma once
// Widths of texts as the report tables count them: bytes of the GBK encoding, one for an
// ASCII character and two for any other (a Chinese character, full-width punctuation).
#include <QString>

// The number of GBK bytes of the text (a character outside the basic plane counts 4).
int GbkWidth(const QString& text);

// The longest start of the text that takes at most `bytes` GBK bytes; a character is never
// split.
QString CutToGbkWidth(const QString& text, int bytes);
