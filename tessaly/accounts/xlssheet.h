#pragma once
// One worksheet of an Excel 97-2003 workbook (.xls), read with FreeXL: the first row holds
// the column titles, every further row is a data row. Every cell is read as trimmed text:
// numbers as their shortest decimal text (57 -> "57", 12.34 -> "12.34"), dates as
// "yyyy-MM-dd", empty cells as "".
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct XlsSheet {
    QStringList titles;
    QList<QStringList> rows;  // each as wide as the sheet
    int columns = 0;
};

// Reads the worksheet named `name` (compared without regard to case) of the workbook at
// `path`. Nothing, with `error` set, when the file cannot be read as such a workbook or holds
// no such worksheet.
std::optional<XlsSheet> ReadXlsSheet(const QString& path, const QString& name, QString* error);
