#pragma once
// The holder's name as the card carries it: GBK bytes, eight of them.
#include <QByteArray>
#include <QString>

#include <optional>

// The GBK bytes of `name`; nothing when GBK cannot hold one of its characters.
std::optional<QByteArray> GbkBytes(const QString& name);

// The first eight GBK bytes of the trimmed name, `fill` after a shorter one; nothing when
// GBK cannot hold the name.
std::optional<QByteArray> CardNameBytes(const QString& name, char fill);
