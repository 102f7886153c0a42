#include "accounts/xlssheet.h"

#include <QFile>
#include <QLocale>

#include <freexl.h>

namespace {

class Workbook {
public:
    explicit Workbook(const QString& path) { result_ = freexl_open(QFile::encodeName(path).constData(), &handle_); }
    ~Workbook()
    {
        if (handle_) freexl_close(handle_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    bool IsOpen() const { return result_ == FREEXL_OK && handle_; }
    const void* Handle() const { return handle_; }

private:
    const void* handle_ = nullptr;
    int result_ = FREEXL_OK;
};

QString CellText(const FreeXL_CellValue& cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT: return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return QString::number(cell.value.double_value, 'f', QLocale::FloatingPointShortest);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: return QString::fromUtf8(cell.value.text_value).trimmed();
    default: return {};
    }
}

// The index of the worksheet named `name` in any case, or -1.
int FindSheet(const void* book, const QString& name)
{
    unsigned int count = 0;
    if (freexl_get_info(book, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return -1;
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(book, static_cast<unsigned short>(i), &sheetName) != FREEXL_OK || !sheetName)
            continue;
        if (QString::fromUtf8(sheetName).compare(name.trimmed(), Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

}  // namespace

std::optional<XlsSheet> ReadXlsSheet(const QString& path, const QString& name, QString* error)
{
    Workbook book(path);
    if (!book.IsOpen()) {
        *error = QStringLiteral("不是可读的EXCEL 97-2003工作簿(*.xls)：") + path;
        return std::nullopt;
    }
    const int index = FindSheet(book.Handle(), name);
    if (index < 0 || freexl_select_active_worksheet(book.Handle(), static_cast<unsigned short>(index)) != FREEXL_OK) {
        *error = QStringLiteral("工作簿中没有工作表：") + name.trimmed();
        return std::nullopt;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(book.Handle(), &rows, &columns) != FREEXL_OK) {
        *error = QStringLiteral("工作表无法读取：") + name.trimmed();
        return std::nullopt;
    }
    XlsSheet sheet;
    sheet.columns = columns;
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell{};
            if (freexl_get_cell_value(book.Handle(), r, c, &cell) != FREEXL_OK) {
                *error = QStringLiteral("工作表无法读取：") + name.trimmed();
                return std::nullopt;
            }
            cells << CellText(cell);
        }
        if (r == 0)
            sheet.titles = cells;
        else
            sheet.rows << cells;
    }
    return sheet;
}
