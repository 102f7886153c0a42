#pragma once
// Reads back the workbooks the program writes (.xlsx): the worksheet names and every cell of a
// worksheet as text, with what the cell says about itself (text or number, font size), and
// the column widths. The package is opened with `unzip -p`.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct XlsxCell {
  QString text;
  bool isText = false;  // stored as a string, not a number
  double fontSize = 0;
};

struct XlsxSheet {
  QString name;
  QList<QList<XlsxCell>> rows;  // row 1 first; missing cells are empty
  QMap<int, double> columnWidths;  // by column index from 0

  // The texts of one row (from 0).
  QStringList RowTexts(int row) const;
};

// The workbook's worksheets in order; throws std::runtime_error when the file is no workbook.
QList<XlsxSheet> ReadXlsx(const QString& path);
