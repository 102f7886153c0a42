// tessaly-xlsreader PATH SHEET: reads the worksheet SHEET (any case) of the Excel 97-2003
// workbook at PATH with FreeXL and writes it on its standard output (accounts/xlsreader/
// xlsstream.h). The program runs it as a child process, so that a damaged workbook that
// makes FreeXL read out of bounds takes down this process only; its address space is
// limited, so that a workbook that asks for endless memory ends here as well.
//
// Every cell is written as trimmed text: numbers as their shortest decimal text (57 -> "57",
// 12.34 -> "12.34"), dates as "yyyy-MM-dd", empty cells as "". Only the rows up to the last
// one holding a value are written, each only up to the last column holding a value in any
// row (a sheet formatted down to row 65 535 holds few values).
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <freexl.h>

#include "accounts/xlsreader/xlsstream.h"

namespace {

// Enough for the largest sheet the format allows; AddressSanitizer reserves far more address
// space than any limit leaves.
constexpr rlim_t kAddressSpace = rlim_t(1536) << 20;

void LimitMemory()
{
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

class Workbook {
public:
    explicit Workbook(const char* path) { result_ = freexl_open(path, &handle_); }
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
    case FREEXL_CELL_TIME: return cell.value.text_value ? QString::fromUtf8(cell.value.text_value).trimmed() : QString();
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

struct Extent {
    unsigned int rows = 0;        // up to the last row holding a value
    unsigned short columns = 0;   // up to the last column holding a value
};

// Where the values end; nothing when a cell cannot be read.
bool FindExtent(const void* book, unsigned int rows, unsigned short columns, Extent* extent)
{
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell{};
            if (freexl_get_cell_value(book, r, c, &cell) != FREEXL_OK) return false;
            if (CellText(cell).isEmpty()) continue;
            extent->rows = r + 1;
            if (c + 1 > extent->columns) extent->columns = static_cast<unsigned short>(c + 1);
        }
    }
    return true;
}

int Answer(QDataStream& out, XlsStream::Outcome outcome)
{
    out << XlsStream::kMagic << qint32(outcome) << XlsStream::kMagic;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    LimitMemory();
    if (argc != 3) return 2;
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly)) return 2;
    QDataStream out(&output);
    out.setVersion(XlsStream::kVersion);

    Workbook book(argv[1]);
    if (!book.IsOpen()) return Answer(out, XlsStream::NotAWorkbook);
    const int index = FindSheet(book.Handle(), QString::fromUtf8(argv[2]));
    if (index < 0 || freexl_select_active_worksheet(book.Handle(), static_cast<unsigned short>(index)) != FREEXL_OK)
        return Answer(out, XlsStream::NoSuchSheet);
    unsigned int rows = 0;
    unsigned short columns = 0;
    Extent extent;
    if (freexl_worksheet_dimensions(book.Handle(), &rows, &columns) != FREEXL_OK ||
        !FindExtent(book.Handle(), rows, columns, &extent))
        return Answer(out, XlsStream::SheetUnreadable);

    out << XlsStream::kMagic << qint32(XlsStream::SheetRead) << qint32(columns) << qint32(extent.rows);
    for (unsigned int r = 0; r < extent.rows; ++r) {
        QStringList cells;
        cells.reserve(extent.columns);
        for (unsigned short c = 0; c < extent.columns; ++c) {
            FreeXL_CellValue cell{};
            freexl_get_cell_value(book.Handle(), r, c, &cell);  // read once already
            cells << CellText(cell);
        }
        out << cells;
    }
    out << XlsStream::kMagic;
    output.flush();
    return out.status() == QDataStream::Ok ? 0 : 2;
}
