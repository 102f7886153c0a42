#pragma once
// What the workbook reader `tessaly-xlsreader` writes on its standard output, and how the
// program reads it back: a QDataStream of the magic number, the outcome and, for a sheet read,
// its width, its titles and its rows (each row a QStringList), then the magic number again, so
// that an answer cut short by a crash never passes as a sheet.
#include <QDataStream>
#include <QString>
#include <QStringList>

namespace XlsStream {

inline constexpr quint32 kMagic = 0x544C5853;  // "TLXS"
inline constexpr QDataStream::Version kVersion = QDataStream::Qt_6_0;

enum Outcome : qint32 {
    SheetRead = 0,
    NotAWorkbook = 1,
    NoSuchSheet = 2,
    SheetUnreadable = 3,
};

}  // namespace XlsStream
