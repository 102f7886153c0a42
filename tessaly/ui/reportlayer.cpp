#include "ui/reportlayer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

QPageLayout TableReport::defaultLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                       QPageLayout::Millimeter);
}

namespace {

constexpr QChar kBlank = QLatin1Char(' ');
constexpr QChar kCjk = QChar(0x4E2D);  // 中: the width of a CJK character
constexpr double kSmallestPointSize = 1;

// A blank is half as wide as a CJK character.
qreal BlankWidth(const QFontMetricsF& metrics)
{
    return metrics.horizontalAdvance(kCjk) / 2;
}

// The font `font` made as much smaller as `text` needs to be no wider than `width`.
QFont FittingFont(QFont font, const QString& text, qreal width, QPaintDevice* device)
{
    qreal printed = PrintedWidth(font, text, device);
    while (printed > width && font.pointSizeF() > kSmallestPointSize) {
        font.setPointSizeF(qMax(kSmallestPointSize, font.pointSizeF() * qMin(0.97, width / printed)));
        printed = PrintedWidth(font, text, device);
    }
    return font;
}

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

    // The placed items of a band, on one page.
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
            font_ = font;
            if (painter_) painter_->setPen(Qt::black);
            const int left = mm(item.leftMm);
            // A box that runs past the paper's edge ends there.
            const int width = item.widthMm > 0 ? qMin(mm(item.widthMm), area_.width() - left) : area_.width() - left;
            text(QRect(left, top, width, QFontMetrics(font, &device_).height()), item.align | Qt::AlignTop, item.text);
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
                if (!freshPage && y + lineHeight() > bodyBottom()) {
                    if (detail + 1 >= detailColumns()) break;
                    ++detail;  // on to the next detail column of the page
                    y = top;
                }
                y = drawRow(report_.rows[row], y, false, detailLeft(detail));
                lowest = qMax(lowest, y);
                ++row;
                freshPage = false;
            }
            if (row >= report_.rows.size() && (freshPage || lowest + summaryHeight() <= bodyBottom())) {
                drawSummary(lowest);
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

    // Prints `value` within `box` in the current font, made smaller when it is too wide.
    void text(const QRect& box, Qt::Alignment align, const QString& value, bool cell = false)
    {
        if (value.isEmpty()) return;
        const QFont font = FittingFont(font_, value, box.width(), &device_);
        if (texts_) texts_->append({page_, value, QRectF(box), font, cell});
        if (painter_) drawWords(box, align, value, font);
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
    void line(int x1, int y1, int x2, int y2)
    {
        if (painter_) painter_->drawLine(x1, y1, x2, y2);
    }
    void font(const QFont& f) { font_ = f; }

    int mm(double millimetres) const { return int(std::lround(millimetres * dpi_ / 25.4)); }
    int lineHeight() const { return QFontMetrics(ReportBodyFont(), &device_).height() + mm(1.5); }
    int bodyBottom() const { return area_.bottom() - footerHeight(); }
    int footerHeight() const
    {
        return report_.footer.isEmpty() || report_.footerAfterRows ? 0 : lineHeight() + mm(2);
    }
    int summaryHeight() const
    {
        const int footer = report_.footerAfterRows ? int(fieldLines(report_.footer).size()) * lineHeight() : 0;
        return int(report_.summary.size()) * lineHeight() + footer + mm(2);
    }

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

    // Each column as wide as asked, and wide enough for its widest texts; when the detail
    // column cannot hold them all, the columns without widest texts give up the room, in
    // proportion to their widths, down to half of them; past that every column narrows alike.
    QList<int> columnWidths() const
    {
        const QFontMetricsF body(ReportBodyFont(), &device_);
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
        if (total > room)
            for (int& width : widths) width = int(double(width) * room / total);
        return widths;
    }

    // Title, header labels and column titles; returns the first row's top.
    int startPage(int page)
    {
        page_ = page;
        int y = 0;
        if (!report_.company.isEmpty()) {
            font(companyFont());
            const int h = qMax(lineHeight(), QFontMetrics(companyFont(), &device_).height() + mm(1.5));
            text(QRect(0, y, area_.width(), h), Qt::AlignHCenter | Qt::AlignVCenter, report_.company);
            y += h;
        }
        font(titleFont());
        const int titleHeight = QFontMetrics(titleFont(), &device_).height() + mm(3);
        text(QRect(0, y, area_.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, report_.title);
        y += titleHeight;

        font(ReportBodyFont());
        QList<ReportField> fields = report_.header;
        if (!report_.pageLabel.isEmpty()) fields.append({report_.pageLabel, report_.pageNumber.arg(page)});
        if (report_.pageOfPages)
            fields.append({QString(), QStringLiteral("第%1页共%2页").arg(page).arg(pages_)});
        y = drawFieldLine(fields, y);
        y += mm(1);
        line(0, y, area_.width(), y);
        QFont bold = ReportBodyFont();
        bold.setBold(true);
        font(bold);
        y = drawHeadGroups(y);
        QStringList titles;
        for (const ReportColumn& column : report_.columns) titles << column.title;
        int below = y;
        for (int detail = 0; detail < detailColumns(); ++detail) below = drawRow(titles, y, true, detailLeft(detail));
        y = below;
        font(ReportBodyFont());
        line(0, y, area_.width(), y);
        drawFooter();
        return y;
    }

    // The pairs of a field line, as ranges [first, last] of those printed on one line: as many
    // as fit side by side, each as wide as its text.
    QList<std::pair<int, int>> fieldLines(const QList<ReportField>& fields) const
    {
        QList<std::pair<int, int>> lines;
        int first = 0;
        while (first < fields.size()) {
            int last = first;
            int used = pairWidth(fields[first]);
            while (last + 1 < fields.size()) {
                const int next = pairWidth(fields[last + 1]);
                if (used + mm(6) + next > area_.width()) break;
                used += mm(6) + next;
                ++last;
            }
            lines.append({first, last});
            first = last + 1;
        }
        return lines;
    }
    int pairWidth(const ReportField& field) const
    {
        return int(std::ceil(PrintedWidth(ReportBodyFont(), field.label + field.value, &device_)));
    }

    // "label value" pairs spread over the width; pairs that do not fit on one line go on to
    // the next. Returns the top of the line below.
    int drawFieldLine(const QList<ReportField>& fields, int y)
    {
        const int h = lineHeight();
        for (const auto& [first, last] : fieldLines(fields)) {
            int used = 0;
            for (int i = first; i <= last; ++i) used += pairWidth(fields[i]);
            const int count = last - first + 1;
            const int gap = count > 1 ? (area_.width() - used) / (count - 1) : 0;
            int x = 0;
            for (int i = first; i <= last; ++i) {
                const int w = pairWidth(fields[i]);
                text(QRect(x, y, qMin(w, area_.width() - x), h), Qt::AlignLeft | Qt::AlignVCenter,
                     fields[i].label + fields[i].value);
                x += w + gap;
            }
            y += h;
        }
        return y;
    }

    // The line of heads over groups of columns; returns the top of the column titles.
    int drawHeadGroups(int y)
    {
        if (report_.headGroups.isEmpty()) return y;
        const int h = lineHeight();
        int x = 0;
        int c = 0;
        for (const ReportHeadGroup& group : report_.headGroups) {
            int w = 0;
            for (int k = 0; k < group.columns && c + k < widths_.size(); ++k) w += widths_[c + k];
            const bool bothLines = group.columns == 1 && c < report_.columns.size() && report_.columns[c].title.isEmpty();
            text(QRect(x + mm(1), y, w - mm(2), bothLines ? 2 * h : h), Qt::AlignHCenter | Qt::AlignVCenter, group.title);
            x += w;
            c += group.columns;
        }
        return y + h;
    }

    int detailColumns() const { return qMax(1, report_.detailColumns); }
    // The left edge of a detail column.
    int detailLeft(int detail) const { return detail * detailWidth(); }

    int drawRow(const QStringList& cells, int y, bool titles, int left)
    {
        const int h = lineHeight();
        int x = left;
        for (int c = 0; c < report_.columns.size(); ++c) {
            const int w = widths_[c];
            const Qt::Alignment align = titles ? Qt::AlignHCenter : report_.columns[c].align;
            text(QRect(x + mm(1), y, w - mm(2), h), align | Qt::AlignVCenter, cells.value(c), !titles);
            x += w;
        }
        return y + h;
    }

    void drawSummary(int y)
    {
        y += mm(1);
        line(0, y, area_.width(), y);
        for (const ReportField& field : report_.summary) {
            if (field.apart && !widths_.isEmpty()) {
                // Label and value as the first two columns' cells.
                const int x = widths_.first();
                text(QRect(mm(1), y, x - mm(2), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, field.label);
                text(QRect(x + mm(1), y, area_.width() - x - mm(1), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                     field.value);
            } else {
                text(QRect(0, y, area_.width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, field.label + field.value);
            }
            y += lineHeight();
        }
        if (report_.footerAfterRows) drawFieldLine(report_.footer, y);
    }

    void drawFooter()
    {
        if (report_.footer.isEmpty() || report_.footerAfterRows) return;
        drawFieldLine(report_.footer, area_.bottom() - lineHeight());
    }

    const TableReport& report_;
    QPagedPaintDevice& device_;
    int dpi_;
    QRect area_;
    QList<int> widths_;  // of the columns
    QPainter* painter_ = nullptr;          // null while laying out without drawing
    QList<PrintedText>* texts_ = nullptr;  // where the texts go, when kept
    QFont font_;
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
