#pragma once
// The holder's name as the card carries it: eight bytes of GBK text. The terminals show
// those bytes, so a name goes onto the card only when GBK can hold every character of it.
#include <QString>

#include <array>
#include <optional>

using CardNameBytes = std::array<char, 8>;

// The trimmed name in GBK, cut to at most eight bytes at a character boundary (a
// double-byte character is never split) and filled up to eight bytes with `padding`.
// Nothing when GBK has no code for one of its characters.
std::optional<CardNameBytes> CardName(const QString& name, char padding);
