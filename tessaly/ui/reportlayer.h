#pragma once
// The report layer: a list report (title, header labels, columns, rows, summary,
// footer, page numbers) drawn with QPainter on any paged device, shown in a print
// preview with its print dialog, printed, or written to PDF. Every report of the
// program is built as a `TableReport` and handed to the replaceable `ReportOutput`.
#include <QFont>
#include <QList>
#include <QRectF>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include "core/money.h"

class QPagedPaintDevice;

struct ReportColumn {
    QString title;
    double widthMm = 30;  // width on the page
    Qt::Alignment align = Qt::AlignLeft;
    // The widest texts the column holds (the widest amounts, a key's widest value): the column
    // is widened to print each of them whole in the report's font, and the columns that name
    // none give up the room when the page (or the detail column) is too narrow for all; past
    // that the widest columns narrow first.
    QStringList widest = {};
};

// The least size a text prints in, in points (only a character wider than its whole box, in a
// column narrower than a character, prints smaller).
constexpr double kLeastPointSize = 7;

// The widest amounts a column of money prints ("##.##", no separators).
inline const QStringList kWidestAmounts = {QStringLiteral("-99999999.99"), QStringLiteral("999999999.99")};
// The widest text of `bytes` Latin characters: as many of the widest printable ASCII
// character of the report's font (a column of names or keys that may be Latin names it).
QString WidestLatin(int bytes);

// One "label value" pair printed in the header, summary or footer.
struct ReportField {
    QString label;
    QString value;
    // A summary line whose label and value are two labels of their own: the value starts
    // at the second column (instead of straight after the label).
    bool apart = false;
};

// A head over neighbouring columns, printed on a line above their own titles (two-line
// heads). A head over one column whose own title is empty takes both lines.
struct ReportHeadGroup {
    QString title;
    int columns = 1;
};

// A text, or a dashed line, placed on a report's band (the receipts on their roll): positions
// and widths in millimetres from the top of the band and the left edge of the paper.
struct ReportBandItem {
    double topMm = 0;
    double leftMm = 0;
    double widthMm = 0;  // the text's box; 0: up to the right edge of the paper
    QString text;
    Qt::Alignment align = Qt::AlignLeft;
    QString family = QStringLiteral("宋体");  // a CJK font of the system stands in when it is missing
    double pointSize = 9;
    bool bold = false;
    bool dashedLine = false;  // a dashed line across the paper at topMm instead of a text
};

struct TableReport {
    QString name;     // the report's object name, e.g. "rptzx"
    QString company;  // the company line above the title (lblcompany)
    QString title;
    QList<ReportField> header;  // printed under the title on every page
    QString pageLabel;          // when set, "label N" is added to every page's header
    QString pageNumber = QStringLiteral("%1");  // how N reads after pageLabel ("第%1页")
    bool pageOfPages = false;   // when set, "第N页共M页" is added to every page's header
    QList<ReportColumn> columns;
    QList<ReportHeadGroup> headGroups;  // when set, the line above the column titles
    // Detail columns side by side on a page: the rows fill the first from top to bottom,
    // then the next; each carries the column heads. Each is `detailWidthMm` wide (0: the
    // page's width shared equally).
    int detailColumns = 1;
    double detailWidthMm = 0;
    QList<QStringList> rows;
    QList<ReportField> summary;  // after the last row
    QList<ReportField> footer;   // at the bottom of every page
    bool footerAfterRows = false;  // the footer once, on a line after the summary, instead of on every page
    // The type of the company line and of the title, both centred across the page.
    double companyPointSize = 10;
    bool companyBold = false;
    double titlePointSize = 18;
    QPageLayout layout = defaultLayout();
    // When set, the report is this band alone, on one page (nothing of the list is drawn).
    QList<ReportBandItem> band;

    // A4 portrait with 6.35 mm margins.
    static QPageLayout defaultLayout();
};

// Draws the report on `device`, page after page. Returns the number of pages.
//
// No text is ever clipped, and none prints smaller than kLeastPointSize: a cell's text that is
// wider than its cell (less 1 mm each side) prints in a smaller font, as large as fits; one
// that would have to go below kLeastPointSize wraps onto more lines instead, and its row (or
// line) grows to hold them. So do band items wider than their box and lines wider than the
// page. A blank prints half as wide as a CJK character, as the captions that pad with blanks
// ("  其中  ", "页    码：") were written for.
int RenderReport(const TableReport& report, QPagedPaintDevice& device);

// One text as the layer prints it: the box it stays within and the font it prints in.
struct PrintedText {
    int page = 1;
    QString text;
    QRectF box;  // in pixels of the device, from the top left of the page's printable area
    QFont font;
    bool cell = false;  // a cell of the rows (not a title, head or summary line)
    QStringList lines;  // as printed, top to bottom: the text, or the lines it wraps onto
};
// Lays the report out on `device` as RenderReport draws it, without drawing, and returns
// every text it would print.
QList<PrintedText> ReportTexts(const TableReport& report, QPagedPaintDevice& device);
// The width of `text` as the layer prints it in `font` on `device`.
qreal PrintedWidth(const QFont& font, const QString& text, QPaintDevice* device);
// The report's own font for its rows, titles and lines (10 pt).
QFont ReportBodyFont();
// Writes the report to a PDF file. False when the file cannot be written.
bool WriteReportPdf(const TableReport& report, const QString& path);

// Where reports go. The program shows the print preview with its print dialog or
// prints to the default printer; the tests install an output that writes PDF files.
class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    // The screen preview with its print dialog.
    virtual void preview(const TableReport& report) = 0;
    // Straight to the default printer, without a dialog.
    virtual void print(const TableReport& report) = 0;
};

ReportOutput& reportOutput();

// The window a report's preview belongs to: the modal dialog that asked for it (a query
// dialog), else the active window. The preview opens in front of it and takes its input.
QWidget* ReportPreviewOwner();
// Installs `output` (not owned); nullptr restores the program's own.
void setReportOutput(ReportOutput* output);

// Amounts on reports: "##.##" — rounded to two decimals (halves away from zero),
// no trailing zeros, "0" for nothing.
QString ReportAmount(const Money& amount);
