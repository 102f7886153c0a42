#pragma once
// Splitting of the separated texts that the device settings exchange
// (menu lines, terminal lists, level lists).
#include <QChar>
#include <QString>

// The n-th field (counted from 1) of `text` split at `separator`. A blank text
// gives an empty result; n below 1 or beyond the last field gives the last field.
QString GetToken(const QString& text, int n, QChar separator);

// The number of fields of `text` split at `separator`; 0 for a blank text.
int CountTokens(const QString& text, QChar separator);

// True when the card kind text names a count card ("计次卡").
bool IsCountCard(const QString& cardKind);
