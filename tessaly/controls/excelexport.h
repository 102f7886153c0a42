#pragma once
// Export of lists to Excel workbooks (.xlsx, written with libxlsxwriter). Every cell is
// written as text, so card numbers keep their leading zeros. A workbook is written to a
// temporary file beside the target and renamed into place: a failed export leaves no half
// file under the chosen name. A failure is shown as an error; success as information.
#include <QList>
#include <QString>

class QTableView;
class TMacroQuery;

// Writes one worksheet per grid (named after the grid's object name): row 1 the titles of
// the shown columns in their order on screen, then every row of the grid's model (all of
// them, not only those fetched so far). Shows "导出成功！" and returns true when written; an
// empty file name writes and shows nothing. A grid without a model writes nothing.
bool ExportGridsToExcel(const QList<QTableView*>& grids, const QString& fileName);

// The list forms' export button after their own check for rows: asks for the file (a save
// dialog starting in the program's folder; ".xlsx" is added when no suffix is typed) and
// exports the grid; a cancelled dialog writes and shows nothing.
bool ExportGridToChosenFile(QTableView* grid);

// Writes the first `columnCount` fields of the query (titles: the query's captions) to
// AppDir + "xls/" + name + ".xlsx" with the progress window, every cell in font size 10 and
// the columns as wide as their contents; the folder is created when missing. Shows
// "数据成功导出" followed by the path and returns true when written.
bool ExportQueryToExcel(TMacroQuery& query, const QString& name, int columnCount);

// The folder of the query exports: AppDir + "xls/".
QString ExportFolder();
