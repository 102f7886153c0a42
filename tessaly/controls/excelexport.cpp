/*
 * Writes Qt grids or a macro query into .xlsx workbooks through libxlsxwriter, with every cell a
 * string in Excel's text format. Workbook owns one output file from start to end. Begin creates a
 * hidden temporary file beside the target and opens a constant-memory workbook on it. AddSheet and
 * Write add the content, and Commit closes the workbook and renames the temporary file over the
 * target; the destructor removes whatever is left. Each step reports failure by returning false
 * after Fail has kept the first reason. The public entry points show that reason once the wait
 * cursor or progress window is gone.
 */
#include "controls/excelexport.h"

#include "controls/pb.h"
#include "core/appdir.h"
#include "core/macroquery.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"
#include "ui/formprompter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <xlsxwriter.h>

namespace {

constexpr int kMaxCellText = 32767;          // the longest text a cell holds
constexpr double kMaxColumnWidth = 255;      // in characters
// The query export lets the event loop repaint once per this many data rows.
constexpr int kRowsBetweenRepaints = 64;

// The text as UTF-8, cut to what a cell holds.
QByteArray CellText(const QString& text) {
  // The cut counts QString's UTF-16 units before the conversion, so the UTF-8 result can be longer
  // than 32767 bytes.
  return (text.size() > kMaxCellText ? text.left(kMaxCellText) : text).toUtf8();
}

// Characters the width of a column must hold: East Asian characters count twice.
double DisplayWidth(const QString& text) {
  double width = 0;
  // Every UTF-16 unit at or above U+1100 counts as two, so "ab中" measures 4. Both halves of a
  // surrogate pair count too.
  for (const QChar c : text) width += c.unicode() >= 0x1100 ? 2 : 1;
  return width;
}

// A worksheet's name: Excel's forbidden characters removed, at most 31 characters, unique
// in the workbook.
QString SheetName(const QString& wanted, int number, const QStringList& taken) {
  QString name = wanted;
  // Removes [ ] : * ? / and backslash.
  name.remove(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")));
  // LXW_SHEETNAME_MAX is applied before trimming, so a name cut to 31 characters can end up
  // shorter.
  name = name.left(LXW_SHEETNAME_MAX).trimmed();
  // `number` is the sheet's 1-based position, so an unusable third name becomes "Sheet3".
  if (name.isEmpty() || name.startsWith(u'\'')) name = QStringLiteral("Sheet%1").arg(number);
  // Names are compared without case, so a second grid named "list" after "List" falls back to
  // "Sheet2".
  for (const QString& other : taken)
    if (other.compare(name, Qt::CaseInsensitive) == 0) return QStringLiteral("Sheet%1").arg(number);
  return name;
}

// A workbook written to a temporary file beside its target and renamed into place when it
// is complete; an abandoned or failed one leaves nothing behind.
class Workbook {
 public:
  // What went wrong in libxlsxwriter, in the operator's words.
  static QString XlsxErrorText(lxw_error error) {
    // Groups every zip-stage code under one disk or permission message. Codes not listed fall into
    // the generic message, which shows their numeric value.
    switch (error) {
      case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("内存不足");
      case LXW_ERROR_CREATING_XLSX_FILE: return QStringLiteral("无法创建文件");
      case LXW_ERROR_CREATING_TMPFILE: return QStringLiteral("无法创建临时文件");
      case LXW_ERROR_READING_TMPFILE: return QStringLiteral("无法读取临时文件");
      case LXW_ERROR_ZIP_FILE_OPERATION:
      case LXW_ERROR_ZIP_PARAMETER_ERROR:
      case LXW_ERROR_ZIP_BAD_ZIP_FILE:
      case LXW_ERROR_ZIP_INTERNAL_ERROR:
      case LXW_ERROR_ZIP_FILE_ADD:
      case LXW_ERROR_ZIP_CLOSE: return QStringLiteral("写入文件失败（磁盘已满或无写入权限）");
      case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return QStringLiteral("单元格文字过长");
      case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return QStringLiteral("行数或列数超出工作表的上限");
      default: return QStringLiteral("写入工作簿出错（错误代码 %1）").arg(int(error));
    }
  }

  // Touches nothing on disk; the file is only created by Begin.
  explicit Workbook(const QString& target) : target_(target) {}
  // A non-null book_ means Commit was never reached, so the workbook is closed into the temporary
  // file, which is then deleted. After a successful Commit, tempPath_ is empty and the renamed
  // target stays.
  ~Workbook() {
    if (book_) workbook_close(book_);
    if (!tempPath_.isEmpty()) QFile::remove(tempPath_);
  }

  bool Begin() {
    const QFileInfo info(target_);
    // Same folder as the target, with a leading dot and six random characters, so the final rename
    // stays on one file system.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    // Without this, the QTemporaryFile would delete the file when it goes out of scope. The
    // library reopens the file by name, and the destructor does the removal.
    temp.setAutoRemove(false);
    if (!temp.open()) return Fail(QStringLiteral("无法在该文件夹中创建文件"));
    tempPath_ = temp.fileName();
    // The handle is closed so that libxlsxwriter opens the file itself.
    temp.close();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
    // Zip64 lets the package pass the 4 GB limit of plain zip for very large exports.
    options.use_zip64 = LXW_TRUE;
    book_ = workbook_new_opt(QFile::encodeName(tempPath_).constData(), &options);
    if (!book_) return Fail(QStringLiteral("无法创建工作簿"));
    return true;
  }

  // "@" is Excel's text number format, so digit strings such as card numbers keep their leading
  // zeros. A fontSize of 0 keeps the default font size. Each call adds another format to the
  // workbook, so callers make one and share it.
  lxw_format* TextFormat(int fontSize = 0) {
    lxw_format* format = workbook_add_format(book_);
    format_set_num_format(format, "@");
    if (fontSize > 0) format_set_font_size(format, fontSize);
    return format;
  }

  lxw_worksheet* AddSheet(const QString& wanted) {
    // The count before appending gives the new sheet's 1-based number.
    const QString name = SheetName(wanted, int(sheetNames_.size()) + 1, sheetNames_);
    sheetNames_.append(name);
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.toUtf8().constData());
    // The name stays in sheetNames_ even when the library refuses the sheet. Fail records the
    // reason, and callers detect the failure from the null return.
    if (!sheet) Fail(QStringLiteral("无法添加工作表"));
    return sheet;
  }

  bool Write(lxw_worksheet* sheet, int row, int column, const QString& text, lxw_format* format) {
    // Checked here so that too many rows or columns get their own message before the library is
    // called.
    if (row >= LXW_ROW_MAX || column >= LXW_COL_MAX) return Fail(QStringLiteral("行数或列数超出工作表的上限"));
    const lxw_error error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), CellText(text).constData(), format);
    // Fail always returns false, so the expression is true only for LXW_NO_ERROR.
    return error == LXW_NO_ERROR || Fail(XlsxErrorText(error));
  }

  bool Commit() {
    // book_ is nulled before closing, so the destructor never closes the workbook a second time,
    // even when close fails.
    const lxw_error error = workbook_close(std::exchange(book_, nullptr));
    if (error != LXW_NO_ERROR) return Fail(XlsxErrorText(error));
    // On a failed rename, tempPath_ is still set, so the destructor deletes the finished temporary
    // file.
    if (std::rename(QFile::encodeName(tempPath_).constData(), QFile::encodeName(target_).constData()) != 0)
      return Fail(QStringLiteral("无法以该文件名保存"));
    // From here on, the file belongs to the target name and the destructor leaves it alone.
    tempPath_.clear();
    return true;
  }

  bool Fail(const QString& reason) {
    // Only the first reason is kept. A later failure in the same export cannot hide the cause
    // shown to the operator.
    if (error_.isEmpty()) error_ = reason;
    return false;
  }
  const QString& Error() const { return error_; }

 private:
  QString target_;
  QString tempPath_;
  lxw_workbook* book_ = nullptr;
  QStringList sheetNames_;
  QString error_;
};

// Shows the heading, the path with native separators and the reason, each on its own line.
void ShowExportFailure(const QString& path, const QString& reason) {
  ShowError(QStringLiteral("导出失败！") + QStringLiteral("\n") + QDir::toNativeSeparators(path) + QStringLiteral("\n") +
            reason);
}

// The wait cursor for as long as it lives.
struct WaitCursor {
  // Override cursors stack. The destructor restores this one even when the scope is left by an
  // exception.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The model columns a grid shows, in their order on screen.
QList<int> ShownColumns(const QTableView& grid) {
  QList<int> columns;
  const QHeaderView* header = grid.horizontalHeader();
  // Walks visual positions, so dragged columns come out in screen order. With column 2 dragged to
  // the front and column 1 hidden, the result is [2, 0].
  for (int v = 0; v < header->count(); ++v) {
    const int column = header->logicalIndex(v);
    if (!grid.isColumnHidden(column)) columns.append(column);
  }
  return columns;
}

// A title as the grid shows it, less the sort mark of a list title.
QString ColumnTitle(const QAbstractItemModel& model, int column) {
  QString title = model.headerData(column, Qt::Horizontal).toString();
  // Drops only the one marker character; anything after it, such as a space, stays in the title.
  if (title.startsWith(u'▲') || title.startsWith(u'▼')) title.remove(0, 1);
  return title;
}

// Hands every row of the grid's model to `row` as the texts of `columns`: a TMacroQuery
// is read once more from the database (rows not fetched yet included), any other model is
// fetched to its end.
void ForEachGridRow(QAbstractItemModel& model, const QList<int>& columns,
                    const std::function<bool(const QStringList&)>& row) {
  QStringList texts;
  // Texts come from FormatValue. The callback's result goes back to ForEachRecord, so a failed
  // write ends the reading.
  if (auto* query = qobject_cast<TMacroQuery*>(&model)) {
    query->ForEachRecord([&](const QSqlRecord& record) {
      texts.clear();
      for (int column : columns) texts.append(query->FormatValue(column, record.value(column)));
      return row(texts);
    });
    return;
  }
  while (model.canFetchMore({})) model.fetchMore({});
  for (int r = 0; r < model.rowCount(); ++r) {
    texts.clear();
    for (int column : columns) texts.append(model.index(r, column).data(Qt::DisplayRole).toString());
    // A false result from the callback stops the loop at once.
    if (!row(texts)) return;
  }
}

// Row 0 holds the titles and data starts at row 1; column c of the sheet is the c-th shown column,
// not the model column.
bool WriteGridSheet(Workbook& book, QTableView& grid, lxw_format* format) {
  lxw_worksheet* sheet = book.AddSheet(grid.objectName());
  if (!sheet) return false;
  QAbstractItemModel& model = *grid.model();
  const QList<int> columns = ShownColumns(grid);
  for (int c = 0; c < columns.size(); ++c)
    if (!book.Write(sheet, 0, c, ColumnTitle(model, columns[c]), format)) return false;
  int r = 1;
  bool written = true;
  ForEachGridRow(model, columns, [&](const QStringList& texts) {
    // Once a write fails, the remaining cells of the row are skipped and the callback returns
    // false, which ends the iteration.
    for (int c = 0; written && c < texts.size(); ++c) written = book.Write(sheet, r, c, texts[c], format);
    ++r;
    return written;
  });
  return written;
}

}  // namespace

// AppDir() is joined without adding a separator.
QString ExportFolder() { return AppDir() + QStringLiteral("xls/"); }

namespace {

// Begins the workbook, runs `write` and commits it; a database error counts as a failed
// write. The reason of a failure is the workbook's error.
bool WriteWorkbook(Workbook& book, const std::function<bool()>& write) {
  try {
    // Short-circuits: a failed Begin skips the writing, and a failed write skips Commit, so the
    // destructor discards the temporary file.
    return book.Begin() && write() && book.Commit();
  } catch (const DbError& error) {
    // A DbError from opening or reading the query is recorded like any other reason; Fail returns
    // false.
    return book.Fail(error.Message());
  }
}

bool WriteQuerySheet(Workbook& book, TMacroQuery& query, int columnCount) {
  // Open can throw a DbError, which WriteWorkbook catches.
  if (!query.IsOpen()) query.Open();
  // A negative count gives no columns, and a count above the field count is cut down. Asking for
  // 20 columns of a 12-field query writes 12.
  const int columns = std::clamp(columnCount, 0, query.FieldCount());
  // Gives the progress window opened by ExportQueryToExcel the number of records to expect.
  ShowExportProgress(query.RecordCount());
  lxw_format* format = book.TextFormat(10);
  lxw_worksheet* sheet = book.AddSheet(QStringLiteral("Sheet1"));
  if (!sheet) return false;
  // Tracks the widest text of each column, title included, for the widths set at the end.
  QList<double> widths(columns, 0.0);
  const auto writeCell = [&](int row, int column, const QString& text) {
    widths[column] = std::max(widths[column], DisplayWidth(text));
    return book.Write(sheet, row, column, text, format);
  };
  bool written = true;
  for (int c = 0; written && c < columns; ++c) written = writeCell(0, c, query.headerData(c, Qt::Horizontal).toString());
  int row = 1;
  if (written) {
    query.ForEachRecord([&](const QSqlRecord& record) {
      for (int c = 0; written && c < columns; ++c) written = writeCell(row, c, query.FormatValue(c, record.value(c)));
      AdvanceExportProgress();
      // The increment happens after the test, so the check sees the row just written: data rows
      // 64, 128 and so on trigger a repaint. User input is held back so that nothing can act on
      // the forms during the export.
      if (row++ % kRowsBetweenRepaints == 0) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return written;
    });
  }
  // Width is the widest text plus 2, capped at 255: a widest text of 10 gives 12. Widths are set
  // only when every cell was written.
  for (int c = 0; written && c < columns; ++c)
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c] + 2, kMaxColumnWidth), nullptr);
  return written;
}

}  // namespace

bool ExportGridsToExcel(const QList<QTableView*>& grids, const QString& fileName) {
  if (fileName.isEmpty()) return false;
  // A null grid or a grid without a model fails before anything is written or shown.
  for (const QTableView* grid : grids)
    if (!grid || !grid->model()) return false;
  Workbook book(fileName);
  bool written;
  {
    // The inner block ends before any message box, so the wait cursor is gone by the time the
    // operator has to answer.
    WaitCursor wait;
    written = WriteWorkbook(book, [&] {
      // One shared text format in the default font size serves every sheet.
      lxw_format* format = book.TextFormat();
      for (QTableView* grid : grids)
        if (!WriteGridSheet(book, *grid, format)) return false;
      return true;
    });
  }
  if (!written) {
    ShowExportFailure(fileName, book.Error());
    return false;
  }
  ShowInfo(QStringLiteral("导出成功！"));
  return true;
}

bool ExportGridToChosenFile(QTableView* grid) {
  QString path = ChooseSaveFile(QStringLiteral("另存为"), QStringLiteral("Excel 工作簿 (*.xlsx)"), AppDir());
  if (path.isEmpty()) return false;
  // Only a name with no suffix gets ".xlsx"; "report.xls" is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".xlsx");
  return ExportGridsToExcel({grid}, path);
}

bool ExportQueryToExcel(TMacroQuery& query, const QString& name, int columnCount) {
  const QString path = ExportFolder() + name + QStringLiteral(".xlsx");
  Workbook book(path);
  bool written;
  {
    // Opens the progress window at 0. It is closed when the block ends, even if the export throws.
    struct ProgressWindow {
      ProgressWindow() { ShowExportProgress(0); }
      ~ProgressWindow() { CloseExportProgress(); }
    } progress;
    // Lets the new progress window paint before the query is opened.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // If the folder cannot be made, the reason is recorded and no workbook is started. Fail
    // returns false, so written becomes false.
    written = QDir().mkpath(ExportFolder()) ? WriteWorkbook(book, [&] { return WriteQuerySheet(book, query, columnCount); })
                                            : book.Fail(QStringLiteral("无法创建文件夹"));
  }
  if (!written) {
    ShowExportFailure(path, book.Error());
    return false;
  }
  ShowInfo(QStringLiteral("数据成功导出") + QDir::toNativeSeparators(path), QStringLiteral("信息"));
  return true;
}
