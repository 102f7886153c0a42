#include "ui/reportlayer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

QPageLayout TableReport::defaultLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                       QPageLayout::Millimeter);
}

namespace {

constexpr QChar kBlank = QLatin1Char(' ');
constexpr QChar kCjk = QChar(0x4E2D);  // 中: the width of a CJK character
// Only a character wider than its whole box prints smaller than kLeastPointSize.
constexpr double kSmallestPointSize = 1;

// A blank is half as wide as a CJK character.
qreal BlankWidth(const QFontMetricsF& metrics)
{
    return metrics.horizontalAdvance(kCjk) / 2;
}

// The font `font` made as much smaller as `text` needs to be no wider than `width`, but no
// smaller than `least` points.
QFont ShrunkFont(QFont font, const QString& text, qreal width, QPaintDevice* device, double least)
{
    qreal printed = PrintedWidth(font, text, device);
    while (printed > width && font.pointSizeF() > least) {
        font.setPointSizeF(qMax(least, font.pointSizeF() * qMin(0.97, width / printed)));
        printed = PrintedWidth(font, text, device);
    }
    return font;
}

// CJK characters (and other wide ones) may start a line; a Latin word is kept whole.
bool IsWide(QChar c)
{
    return c.unicode() >= 0x2E80;
}

// `text` broken into lines no wider than `width` in `font`: after a blank, beside a wide
// character, or inside a word that is wider than a line by itself. The blanks a line breaks
// at are dropped; every other character is kept, in order.
QStringList WrappedLines(const QString& text, const QFont& font, qreal width, QPaintDevice* device)
{
    const auto withoutTrailingBlanks = [](QString line) {
        while (line.endsWith(kBlank)) line.chop(1);
        return line;
    };
    QStringList lines;
    QString line;
    qsizetype breakAt = 0;  // where `line` may break: the length of the part that stays (0: nowhere)
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length;
        if (line.isEmpty() && !lines.isEmpty() && c[0] == kBlank) continue;  // no line starts with the blanks of a break
        if (!line.isEmpty() && (IsWide(c[0]) || IsWide(line.back()))) breakAt = line.size();
        if (line.isEmpty() || PrintedWidth(font, line + c, device) <= width) {
            line += c;
            if (c[0] == kBlank) breakAt = line.size();
            continue;
        }
        const QString head = withoutTrailingBlanks(line.left(breakAt));
        if (c[0] == kBlank) {
            lines << withoutTrailingBlanks(line);
            line.clear();
        } else if (!head.isEmpty()) {
            lines << head;
            line = line.mid(breakAt) + c;
        } else {
            lines << line;
            line = c;
        }
        breakAt = 0;
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

// How a text prints in a box: its font and its lines.
struct Fit {
    QFont font;
    QStringList lines;
};

// `text` fitted to `width`: on one line in `font`, or smaller down to kLeastPointSize; a text
// still too wide wraps onto as few lines as it needs at that size, in the largest font that
// keeps to them. Only a character wider than the whole width prints smaller still.
Fit FitText(const QFont& font, const QString& text, qreal width, QPaintDevice* device)
{
    if (text.isEmpty()) return {font, {}};
    const double least = qMin(font.pointSizeF(), kLeastPointSize);
    const QFont shrunk = ShrunkFont(font, text, width, device, least);
    if (PrintedWidth(shrunk, text, device) <= width) return {shrunk, {text}};
    const qsizetype count = WrappedLines(text, shrunk, width, device).size();
    for (QFont larger = font; larger.pointSizeF() > least; larger.setPointSizeF(larger.pointSizeF() - 0.5)) {
        const QStringList lines = WrappedLines(text, larger, width, device);
        if (lines.size() <= count
            && std::all_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return PrintedWidth(larger, line, device) <= width; }))
            return {larger, lines};
    }
    Fit fit{shrunk, WrappedLines(text, shrunk, width, device)};
    for (const QString& line : fit.lines) fit.font = ShrunkFont(fit.font, line, width, device, kSmallestPointSize);
    return fit;
}

// A text of a line of the page, with its place across the page.
struct LineText {
    int left = 0;
    int width = 0;
    Qt::Alignment align = Qt::AlignLeft;
    QString value;
    bool cell = false;
    int reachBelow = 0;  // room it takes from the lines under it (a head over both head lines)
    Fit fit = {};
};

// Texts side by side, fitted to their places: the line is as high as its tallest text needs.
struct Line {
    QList<LineText> texts;
    int height = 0;
};

// Lays the report out on one device: positions in device pixels.
class ReportPainter {
public:
    ReportPainter(const TableReport& report, QPagedPaintDevice& device)
        : report_(report), device_(device), dpi_(device.logicalDpiY())
    {
        device_.setPageLayout(report.layout);
        area_ = report.layout.paintRectPixels(dpi_);
        area_.moveTo(0, 0);
        widths_ = columnWidths();
        footerHeight_ = report_.footer.isEmpty() || report_.footerAfterRows ? 0 : height(fieldLines(report_.footer)) + mm(2);
    }

    // Draws the report; or, given `texts`, lays it out without drawing and keeps every text.
    int run(QList<PrintedText>* texts = nullptr)
    {
        if (!texts) {
            QPainter painter(&device_);
            if (!painter.isActive()) return 0;
            return runOn(&painter, nullptr);
        }
        return runOn(nullptr, texts);
    }

private:
    int runOn(QPainter* painter, QList<PrintedText>* texts)
    {
        if (!report_.band.isEmpty()) {
            painter_ = painter;
            texts_ = texts;
            drawBand();
            return 1;
        }
        // A report that names its page count lays itself out once without drawing.
        if (report_.pageOfPages) pages_ = layOut(nullptr);
        texts_ = texts;
        return layOut(painter);
    }

    // The placed items of a band, on one page; a text that wraps takes the room below its top.
    void drawBand()
    {
        page_ = 1;
        for (const ReportBandItem& item : report_.band) {
            const int top = mm(item.topMm);
            if (item.dashedLine) {
                if (painter_) {
                    painter_->setPen(QPen(Qt::black, 0, Qt::DashLine));
                    painter_->drawLine(0, top, area_.width(), top);
                }
                continue;
            }
            QFont font;
            // The family asked for, else a CJK font of the system (Debian has no 宋体 or 楷体).
            font.setFamilies({item.family, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
            font.setPointSizeF(item.pointSize);
            font.setBold(item.bold);
            if (painter_) painter_->setPen(Qt::black);
            const int left = mm(item.leftMm);
            // A box that runs past the paper's edge ends there.
            const int width = item.widthMm > 0 ? qMin(mm(item.widthMm), area_.width() - left) : area_.width() - left;
            const Fit fit = FitText(font, item.text, width, &device_);
            const int height = qMax(QFontMetrics(font, &device_).height(), linesHeight(fit));
            place(QRect(left, top, width, height), item.align | Qt::AlignTop, item.text, fit, false);
        }
    }

    // Lays the pages out, drawing them when `painter` is given. Returns the number of pages.
    int layOut(QPainter* painter)
    {
        painter_ = painter;
        int page = 1;
        const int top = startPage(page);
        int y = top;
        int lowest = top;  // the bottom of the lowest detail column of the page
        int detail = 0;    // the detail column being filled
        int row = 0;
        bool freshPage = true;  // a fresh page always takes at least one line
        while (true) {
            while (row < report_.rows.size()) {
                const Line cells = rowLine(report_.rows[row], ReportBodyFont(), false, detailLeft(0));
                if (!freshPage && y + cells.height > bodyBottom()) {
                    if (detail + 1 >= detailColumns()) break;
                    ++detail;  // on to the next detail column of the page
                    y = top;
                }
                y = drawLine(cells, y, detailLeft(detail));
                lowest = qMax(lowest, y);
                ++row;
                freshPage = false;
            }
            const QList<Line> summary = summaryLines();
            if (row >= report_.rows.size() && (freshPage || lowest + mm(2) + height(summary) <= bodyBottom())) {
                drawLines(summary, drawSummaryRule(lowest));
                break;
            }
            if (painter_) device_.newPage();
            y = lowest = startPage(++page);
            detail = 0;
            freshPage = true;
        }
        painter_ = nullptr;
        texts_ = nullptr;
        return page;
    }

    // Keeps and draws `value` within `box` as `fit` lays it out.
    void place(const QRect& box, Qt::Alignment align, const QString& value, const Fit& fit, bool cell)
    {
        if (value.isEmpty()) return;
        if (texts_) texts_->append({page_, value, QRectF(box), fit.font, cell, fit.lines});
        if (!painter_) return;
        const int lineHeight = QFontMetrics(fit.font, &device_).height();
        const int block = linesHeight(fit);
        int top = box.top() + (box.height() - block) / 2;
        if (align & Qt::AlignTop) top = box.top();
        if (align & Qt::AlignBottom) top = box.bottom() - block;
        const Qt::Alignment across = align & Qt::AlignHorizontal_Mask;
        if (fit.lines.size() == 1) {
            drawWords(box, align, fit.lines.first(), fit.font);
            return;
        }
        for (const QString& line : fit.lines) {
            drawWords(QRect(box.left(), top, box.width(), lineHeight), across | Qt::AlignVCenter, line, fit.font);
            top += lineHeight;
        }
    }
    // Draws `value` word by word, each blank as wide as half a CJK character.
    void drawWords(const QRect& box, Qt::Alignment align, const QString& value, const QFont& font)
    {
        painter_->setFont(font);
        const QFontMetricsF metrics(font, &device_);
        const qreal width = PrintedWidth(font, value, &device_);
        qreal x = box.left();
        if (align & Qt::AlignRight)
            x = box.left() + box.width() - width;
        else if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - width) / 2;
        const Qt::Alignment vertical = align & Qt::AlignVertical_Mask ? align & Qt::AlignVertical_Mask : Qt::AlignVCenter;
        for (const QString& word : value.split(kBlank)) {
            const qreal w = metrics.horizontalAdvance(word);
            if (!word.isEmpty())
                painter_->drawText(QRectF(x, box.top(), w, box.height()),
                                   int(Qt::AlignLeft | vertical) | Qt::TextSingleLine | Qt::TextDontClip, word);
            x += w + BlankWidth(metrics);
        }
    }
    void rule(int x1, int y1, int x2, int y2)
    {
        if (painter_) painter_->drawLine(x1, y1, x2, y2);
    }

    // The height the lines of `fit` take.
    int linesHeight(const Fit& fit) const { return int(fit.lines.size()) * QFontMetrics(fit.font, &device_).height(); }

    // `texts` fitted in `font` to their places; the line at least `least` high.
    Line fitLine(QList<LineText> texts, const QFont& font, int least) const
    {
        Line line{std::move(texts), least};
        for (LineText& text : line.texts) {
            text.fit = FitText(font, text.value, text.width, &device_);
            line.height = qMax(line.height, linesHeight(text.fit) + mm(1.5));
        }
        return line;
    }
    // Draws `line` at `y`, moved `dx` across; returns the top of the line below.
    int drawLine(const Line& line, int y, int dx = 0)
    {
        for (const LineText& text : line.texts)
            place(QRect(dx + text.left, y, text.width, line.height + text.reachBelow), text.align | Qt::AlignVCenter,
                  text.value, text.fit, text.cell);
        return y + line.height;
    }
    int drawLines(const QList<Line>& lines, int y)
    {
        for (const Line& line : lines) y = drawLine(line, y);
        return y;
    }
    static int height(const QList<Line>& lines)
    {
        int sum = 0;
        for (const Line& line : lines) sum += line.height;
        return sum;
    }

    int mm(double millimetres) const { return int(std::lround(millimetres * dpi_ / 25.4)); }
    int lineHeight() const { return QFontMetrics(ReportBodyFont(), &device_).height() + mm(1.5); }
    int bodyBottom() const { return area_.bottom() - footerHeight_; }

    QFont titleFont() const
    {
        QFont font;
        font.setPointSizeF(report_.titlePointSize);
        font.setBold(true);
        return font;
    }

    QFont companyFont() const
    {
        QFont font;
        font.setPointSizeF(report_.companyPointSize);
        font.setBold(report_.companyBold);
        return font;
    }

    // The room of one detail column.
    int detailWidth() const
    {
        return report_.detailWidthMm > 0 ? mm(report_.detailWidthMm) : area_.width() / detailColumns();
    }

    // Each column as wide as asked, and wide enough for its widest texts. When the detail
    // column cannot hold them all, the columns without widest texts give up the room, in
    // proportion to their widths, down to half of them; past that the widest columns narrow
    // first, each down to a width the widest of them share.
    QList<int> columnWidths() const
    {
        QList<int> widths;
        int total = 0;
        int yielding = 0;  // the width of the columns without widest texts
        for (const ReportColumn& column : report_.columns) {
            int width = mm(column.widthMm);
            for (const QString& widest : column.widest)
                width = qMax(width, int(std::ceil(PrintedWidth(ReportBodyFont(), widest, &device_))) + mm(2) + 1);
            if (column.widest.isEmpty()) yielding += width;
            widths << width;
            total += width;
        }
        const int room = detailWidth();
        if (total > room && yielding > 0) {
            const double kept = qMax(0.5, double(yielding - (total - room)) / yielding);
            total = 0;
            for (int c = 0; c < widths.size(); ++c) {
                if (report_.columns[c].widest.isEmpty()) widths[c] = int(widths[c] * kept);
                total += widths[c];
            }
        }
        if (total > room) {
            const int limit = SharedLimit(widths, room);
            for (int& width : widths) width = qMin(width, limit);
        }
        return widths;
    }
    // The width that the columns wider than it come down to, for all to fill `room`.
    static int SharedLimit(QList<int> widths, int room)
    {
        std::sort(widths.begin(), widths.end());
        int narrower = 0;  // the width of the columns that keep theirs
        for (qsizetype c = 0; c < widths.size(); ++c) {
            const qsizetype wider = widths.size() - c;
            if (narrower + wider * widths[c] >= room) return int((room - narrower) / wider);
            narrower += widths[c];
        }
        return room;
    }

    // Title, header labels and column titles; returns the first row's top.
    int startPage(int page)
    {
        page_ = page;
        int y = 0;
        if (!report_.company.isEmpty()) {
            const int least = qMax(lineHeight(), QFontMetrics(companyFont(), &device_).height() + mm(1.5));
            y = drawLine(fitLine({acrossPage(Qt::AlignHCenter, report_.company)}, companyFont(), least), y);
        }
        const int titleHeight = QFontMetrics(titleFont(), &device_).height() + mm(3);
        y = drawLine(fitLine({acrossPage(Qt::AlignHCenter, report_.title)}, titleFont(), titleHeight), y);

        QList<ReportField> fields = report_.header;
        if (!report_.pageLabel.isEmpty()) fields.append({report_.pageLabel, report_.pageNumber.arg(page)});
        if (report_.pageOfPages)
            fields.append({QString(), QStringLiteral("第%1页共%2页").arg(page).arg(pages_)});
        y = drawLines(fieldLines(fields), y);
        y += mm(1);
        rule(0, y, area_.width(), y);
        QFont bold = ReportBodyFont();
        bold.setBold(true);
        QStringList titles;
        for (const ReportColumn& column : report_.columns) titles << column.title;
        const Line heads = rowLine(titles, bold, true, 0);
        y = drawHeadGroups(y, bold, heads.height);
        int below = y;
        for (int detail = 0; detail < detailColumns(); ++detail) below = drawLine(heads, y, detailLeft(detail));
        y = below;
        rule(0, y, area_.width(), y);
        drawLines(fieldLines(footer()), area_.bottom() - footerHeight_ + mm(2));
        return y;
    }

    LineText acrossPage(Qt::Alignment align, const QString& value) const { return {0, area_.width(), align, value}; }

    // The footer at the bottom of every page (none when it follows the rows).
    QList<ReportField> footer() const { return report_.footerAfterRows ? QList<ReportField>() : report_.footer; }

    // "label value" pairs spread over the width, as many side by side as fit, each as wide as
    // its text; pairs that do not fit on one line go on to the next.
    QList<Line> fieldLines(const QList<ReportField>& fields) const
    {
        QList<Line> lines;
        qsizetype first = 0;
        while (first < fields.size()) {
            qsizetype last = first;
            int used = pairWidth(fields[first]);
            while (last + 1 < fields.size()) {
                const int next = pairWidth(fields[last + 1]);
                if (used + mm(6) + next > area_.width()) break;
                used += mm(6) + next;
                ++last;
            }
            const qsizetype count = last - first + 1;
            const int gap = count > 1 ? int((area_.width() - (used - (count - 1) * mm(6))) / (count - 1)) : 0;
            QList<LineText> texts;
            int x = 0;
            for (qsizetype i = first; i <= last; ++i) {
                const int w = pairWidth(fields[i]);
                texts.append({x, qMin(w, area_.width() - x), Qt::AlignLeft, fields[i].label + fields[i].value});
                x += w + gap;
            }
            lines.append(fitLine(texts, ReportBodyFont(), lineHeight()));
            first = last + 1;
        }
        return lines;
    }
    int pairWidth(const ReportField& field) const
    {
        return int(std::ceil(PrintedWidth(ReportBodyFont(), field.label + field.value, &device_)));
    }

    // The line of heads over groups of columns above the column titles (`titlesHeight` high);
    // returns the top of the column titles.
    int drawHeadGroups(int y, const QFont& font, int titlesHeight)
    {
        if (report_.headGroups.isEmpty()) return y;
        QList<LineText> texts;
        int x = 0;
        int c = 0;
        for (const ReportHeadGroup& group : report_.headGroups) {
            int w = 0;
            for (int k = 0; k < group.columns && c + k < widths_.size(); ++k) w += widths_[c + k];
            const bool bothLines = group.columns == 1 && c < report_.columns.size() && report_.columns[c].title.isEmpty();
            texts.append({x + mm(1), w - mm(2), Qt::AlignHCenter, group.title, false, bothLines ? titlesHeight : 0});
            x += w;
            c += group.columns;
        }
        return drawLine(fitLine(texts, font, lineHeight()), y);
    }

    int detailColumns() const { return qMax(1, report_.detailColumns); }
    // The left edge of a detail column.
    int detailLeft(int detail) const { return detail * detailWidth(); }

    // A row of cells (or the column titles) in `font`, from `left` on.
    Line rowLine(const QStringList& cells, const QFont& font, bool titles, int left) const
    {
        QList<LineText> texts;
        int x = left;
        for (int c = 0; c < report_.columns.size(); ++c) {
            const int w = widths_[c];
            const Qt::Alignment align = titles ? Qt::AlignHCenter : report_.columns[c].align;
            texts.append({x + mm(1), w - mm(2), align, cells.value(c), !titles});
            x += w;
        }
        return fitLine(texts, font, lineHeight());
    }

    // The summary's lines, and the footer's when it follows the rows.
    QList<Line> summaryLines() const
    {
        QList<Line> lines;
        for (const ReportField& field : report_.summary) {
            if (field.apart && !widths_.isEmpty()) {
                // Label and value as the first two columns' cells.
                const int x = widths_.first();
                lines.append(fitLine({{mm(1), x - mm(2), Qt::AlignLeft, field.label},
                                      {x + mm(1), area_.width() - x - mm(1), Qt::AlignLeft, field.value}},
                                     ReportBodyFont(), lineHeight()));
            } else {
                lines.append(fitLine({acrossPage(Qt::AlignLeft, field.label + field.value)}, ReportBodyFont(), lineHeight()));
            }
        }
        if (report_.footerAfterRows) lines << fieldLines(report_.footer);
        return lines;
    }
    // The rule above the summary, under the lowest row at `y`; returns the summary's top.
    int drawSummaryRule(int y)
    {
        y += mm(1);
        rule(0, y, area_.width(), y);
        return y;
    }

    const TableReport& report_;
    QPagedPaintDevice& device_;
    int dpi_;
    QRect area_;
    QList<int> widths_;  // of the columns
    int footerHeight_ = 0;  // the room the footer takes at the bottom of every page
    QPainter* painter_ = nullptr;          // null while laying out without drawing
    QList<PrintedText>* texts_ = nullptr;  // where the texts go, when kept
    int page_ = 1;
    int pages_ = 0;
};

class PrinterOutput final : public ReportOutput {
public:
    void preview(const TableReport& report) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(report.layout);
        // A child of the dialog that asked for it, so that it does not open behind it.
        QPrintPreviewDialog dialog(&printer, ReportPreviewOwner());
        dialog.setWindowTitle(report.title);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [&report](QPrinter* target) { RenderReport(report, *target); });
        dialog.showMaximized();
        dialog.raise();
        dialog.activateWindow();
        dialog.exec();
    }

    void print(const TableReport& report) override
    {
        QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        RenderReport(report, printer);
    }
};

PrinterOutput printerOutput;
ReportOutput* currentOutput = &printerOutput;

}  // namespace

int RenderReport(const TableReport& report, QPagedPaintDevice& device)
{
    return ReportPainter(report, device).run();
}

QList<PrintedText> ReportTexts(const TableReport& report, QPagedPaintDevice& device)
{
    QList<PrintedText> texts;
    ReportPainter(report, device).run(&texts);
    return texts;
}

qreal PrintedWidth(const QFont& font, const QString& text, QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    qreal width = 0;
    for (const QString& word : text.split(kBlank)) width += metrics.horizontalAdvance(word);
    return width + text.count(kBlank) * BlankWidth(metrics);
}

QString WidestLatin(int bytes)
{
    // Measured large, where hinting changes no advance.
    QFont font = ReportBodyFont();
    font.setPointSizeF(400);
    const QFontMetricsF metrics(font);
    QChar widest = QLatin1Char('W');
    for (char c = '!'; c <= '~'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widest)) widest = QLatin1Char(c);
    return QString(bytes, widest);
}

QFont ReportBodyFont()
{
    QFont font;
    font.setPointSizeF(10);
    return font;
}

bool WriteReportPdf(const TableReport& report, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setTitle(report.title);
    writer.setCreator(QStringLiteral("Halvary"));
    return RenderReport(report, writer) > 0;
}

ReportOutput& reportOutput() { return *currentOutput; }

QWidget* ReportPreviewOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void setReportOutput(ReportOutput* output) { currentOutput = output ? output : &printerOutput; }

QString ReportAmount(const Money& amount)
{
    const std::int64_t half = Money::kUnitsPerFen / 2;
    const std::int64_t units = amount.units();
    const std::int64_t fen = (units >= 0 ? units + half : units - half) / Money::kUnitsPerFen;
    return Money::FromFen(fen).ToText();
}
