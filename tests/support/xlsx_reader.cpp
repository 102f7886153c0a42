/*
 * Reads an .xlsx file into sheets of text cells by extracting its XML members with unzip -p and
 * parsing them with QXmlStreamReader. ReadXlsx first loads the shared strings and the font size of
 * each cell style, because sheet cells refer to both by index. It then reads each sheet named in
 * workbook.xml from sheetN.xml, where N is the sheet's position counting from 1. A member that is
 * missing or fails to parse throws std::runtime_error; shared strings are the only optional
 * member.
 */
#include "xlsx_reader.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <stdexcept>

namespace {

QByteArray Member(const QString& path, const QString& member, bool required = true) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
  // A timeout or a crash of unzip throws, whatever the value of required.
  if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit)
    throw std::runtime_error("unzip did not finish");
  // A non-zero exit is taken to mean the member is missing; when the member is optional this gives
  // an empty byte array, which parses to nothing.
  if (unzip.exitCode() != 0) {
    if (!required) return {};
    throw std::runtime_error(("no " + member + " in " + path).toStdString());
  }
  return unzip.readAllStandardOutput();
}

// "AB12" -> column 27 (from 0).
int ColumnOfReference(const QString& reference) {
  int column = 0;
  for (QChar c : reference) {
    if (!c.isLetter()) break;
    // Letters work as base-26 digits running from 1 to 26, so the first letter of "AB" adds 1 and
    // the second gives 1*26+2 = 28. Reading stops at the first digit.
    column = column * 26 + (c.unicode() - 'A' + 1);
  }
  return column - 1;
}

// The text of the element the reader stands on: every <t> inside it, joined.
QString InnerText(QXmlStreamReader& xml) {
  QString text;
  const QStringView end = xml.name();
  // The name is copied because the view returned by name() is not valid after the next readNext.
  const QString endName = end.toString();
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"t") text += xml.readElementText();
    if (xml.isEndElement() && xml.name() == endName) break;
  }
  return text;
}

QStringList SharedStrings(const QString& path) {
  QStringList strings;
  // With no shared strings, every "s" cell looks up an empty list and gets an empty text.
  QXmlStreamReader xml(Member(path, QStringLiteral("xl/sharedStrings.xml"), false));
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"si") strings.append(InnerText(xml));
  }
  return strings;
}

// The font size of every cell style (cellXfs), by style index.
QList<double> StyleFontSizes(const QString& path) {
  QXmlStreamReader xml(Member(path, QStringLiteral("xl/styles.xml")));
  QList<double> fontSizes;
  QList<double> styles;
  bool inFonts = false, inCellXfs = false;
  while (!xml.atEnd()) {
    xml.readNext();
    const QStringView name = xml.name();
    if (xml.isStartElement()) {
      if (name == u"fonts") inFonts = true;
      else if (name == u"cellXfs") inCellXfs = true;
      else if (inFonts && name == u"font") fontSizes.append(0);
      else if (inFonts && name == u"sz" && !fontSizes.isEmpty()) fontSizes.last() = xml.attributes().value(QLatin1String("val")).toDouble();
      else if (inCellXfs && name == u"xf") styles.append(fontSizes.value(xml.attributes().value(QLatin1String("fontId")).toInt()));
    } else if (xml.isEndElement()) {
      if (name == u"fonts") inFonts = false;
      if (name == u"cellXfs") inCellXfs = false;
    }
  }
  return styles;
}

QStringList SheetNames(const QString& path) {
  QStringList names;
  QXmlStreamReader xml(Member(path, QStringLiteral("xl/workbook.xml")));
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"sheet") names.append(xml.attributes().value(QLatin1String("name")).toString());
  }
  return names;
}

XlsxSheet ReadSheet(const QString& path, int number, const QStringList& shared, const QList<double>& styles) {
  XlsxSheet sheet;
  QXmlStreamReader xml(Member(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)));
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"col") {
      const int min = xml.attributes().value(QLatin1String("min")).toInt();
      const int max = xml.attributes().value(QLatin1String("max")).toInt();
      // min and max count from 1 and the keys count from 0, so min=2 max=3 width=20 stores 20
      // under keys 1 and 2.
      for (int c = min; c <= max; ++c) sheet.columnWidths.insert(c - 1, xml.attributes().value(QLatin1String("width")).toDouble());
    } else if (xml.name() == u"c") {
      const QXmlStreamAttributes attributes = xml.attributes();
      const QString reference = attributes.value(QLatin1String("r")).toString();
      const QString type = attributes.value(QLatin1String("t")).toString();
      const int style = attributes.value(QLatin1String("s")).toInt();
      int rowNumber = 0;
      // Every digit in the reference counts, so "AB12" gives row 12.
      for (QChar c : reference)
        if (c.isDigit()) rowNumber = rowNumber * 10 + c.digitValue();
      XlsxCell cell;
      // A cell without an s attribute uses style 0; an unknown style gives size 0.
      cell.fontSize = styles.value(style);
      QString value;
      while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"v") value = xml.readElementText();
        if (xml.isStartElement() && xml.name() == u"is") value = InnerText(xml);
        if (xml.isEndElement() && xml.name() == u"c") break;
      }
      cell.isText = type == u"s" || type == u"inlineStr" || type == u"str";
      // A shared string's <v> is an index into shared; an index out of range gives an empty text.
      cell.text = type == u"s" ? shared.value(value.toInt()) : value;
      while (sheet.rows.size() < rowNumber) sheet.rows.append(QList<XlsxCell>());
      QList<XlsxCell>& row = sheet.rows[rowNumber - 1];
      const int column = ColumnOfReference(reference);
      while (row.size() <= column) row.append(XlsxCell());
      row[column] = cell;
    }
  }
  if (xml.hasError()) throw std::runtime_error(xml.errorString().toStdString());
  return sheet;
}

}  // namespace

// Rows count from 0 here, so row 0 is the sheet's row 1; a row out of range gives an empty list.
QStringList XlsxSheet::RowTexts(int row) const {
  QStringList texts;
  for (const XlsxCell& cell : rows.value(row)) texts.append(cell.text);
  return texts;
}

QList<XlsxSheet> ReadXlsx(const QString& path) {
  const QStringList shared = SharedStrings(path);
  const QList<double> styles = StyleFontSizes(path);
  QList<XlsxSheet> sheets;
  const QStringList names = SheetNames(path);
  for (int i = 0; i < names.size(); ++i) {
    sheets.append(ReadSheet(path, i + 1, shared, styles));
    // Sheet names come from workbook.xml in their order there and are paired with sheet1.xml,
    // sheet2.xml and so on by position.
    sheets.last().name = names[i];
  }
  return sheets;
}
