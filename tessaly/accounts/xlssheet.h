#pragma once
// One worksheet of an Excel 97-2003 workbook (.xls): the first row holds the column titles,
// every further row is a data row. Every cell is read as trimmed text: numbers as their
// shortest decimal text (57 -> "57", 12.34 -> "12.34"), dates as "yyyy-MM-dd", empty cells as
// "". Only the rows up to the last one that holds a value are kept, each only as wide as the
// values of the sheet reach (a cell beyond is empty).
//
// The workbook is read by the child process `tessaly-xlsreader` (accounts/xlsreader), which
// lies beside the program: a damaged workbook can crash FreeXL, and takes down the child only.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct XlsSheet {
    QStringList titles;
    QList<QStringList> rows;
    int columns = 0;  // the sheet's width, empty columns included
};

// Why a worksheet was not read: the text the operator is told, and whether the workbook was
// read but is larger than the program takes (more than 64 MiB of cells once read, or more
// cells than 65 536 rows of 64 columns); the text then names these limits.
struct XlsReadError {
    QString text;
    bool tooLarge = false;
};

// Reads the worksheet named `name` (compared without regard to case) of the workbook at
// `path`. Nothing, with `error` set, when the file cannot be read as such a workbook (also
// when the reader crashes, runs out of memory or stays silent for a minute: it is then
// killed), holds no such worksheet, or answers with more than the limits above (the reader is
// killed as soon as its answer passes 64 MiB).
// Cells holding formulas are read as empty (FreeXL gives no formula's result). Window messages other than input go on being handled while the reader works.
std::optional<XlsSheet> ReadXlsSheet(const QString& path, const QString& name, XlsReadError* error);

// The reader the program runs, and how long it may stay silent. Beside the program by
// default; tests name the one of their build and a silent stand-in.
void SetXlsReader(const QString& program, int silenceMs = 60000);
