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

// Lays the report out on one device: positions in device pixels.
class ReportPainter {
public:
    ReportPainter(const TableReport& report, QPagedPaintDevice& device)
        : report_(report), device_(device), dpi_(device.logicalDpiY())
    {
        device_.setPageLayout(report.layout);
        area_ = report.layout.paintRectPixels(dpi_);
        area_.moveTo(0, 0);
    }

    int run()
    {
        if (!report_.band.isEmpty()) return drawBand();
        // A report that names its page count lays itself out once without drawing.
        if (report_.pageOfPages) pages_ = layOut(nullptr);
        QPainter painter(&device_);
        if (!painter.isActive()) return 0;
        return layOut(&painter);
    }

private:
    // The placed items of a band, on one page.
    int drawBand()
    {
        QPainter painter(&device_);
        if (!painter.isActive()) return 0;
        for (const ReportBandItem& item : report_.band) {
            const int top = mm(item.topMm);
            if (item.dashedLine) {
                painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
                painter.drawLine(0, top, area_.width(), top);
                continue;
            }
            QFont font;
            // The family asked for, else a CJK font of the system (Debian has no 宋体 or 楷体).
            font.setFamilies({item.family, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
            font.setPointSizeF(item.pointSize);
            font.setBold(item.bold);
            painter.setFont(font);
            painter.setPen(Qt::black);
            const int left = mm(item.leftMm);
            const int width = item.widthMm > 0 ? mm(item.widthMm) : area_.width() - left;
            painter.drawText(QRect(left, top, width, QFontMetrics(font, &device_).height()),
                             item.align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, item.text);
        }
        return 1;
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
        return page;
    }

    void text(const QRect& rect, int flags, const QString& value)
    {
        if (painter_) painter_->drawText(rect, flags, value);
    }
    void line(int x1, int y1, int x2, int y2)
    {
        if (painter_) painter_->drawLine(x1, y1, x2, y2);
    }
    void font(const QFont& f)
    {
        if (painter_) painter_->setFont(f);
    }

    int mm(double millimetres) const { return int(std::lround(millimetres * dpi_ / 25.4)); }
    int lineHeight() const { return QFontMetrics(bodyFont(), &device_).height() + mm(1.5); }
    int bodyBottom() const { return area_.bottom() - footerHeight(); }
    int footerHeight() const { return report_.footer.isEmpty() ? 0 : lineHeight() + mm(2); }
    int summaryHeight() const { return int(report_.summary.size()) * lineHeight() + mm(2); }

    QFont bodyFont() const
    {
        QFont font;
        font.setPointSizeF(10);
        return font;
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

    // Title, header labels and column titles; returns the first row's top.
    int startPage(int page)
    {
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

        font(bodyFont());
        QList<ReportField> fields = report_.header;
        if (!report_.pageLabel.isEmpty()) fields.append({report_.pageLabel, report_.pageNumber.arg(page)});
        if (report_.pageOfPages)
            fields.append({QString(), QStringLiteral("第%1页共%2页").arg(page).arg(pages_)});
        y = drawFieldLine(fields, y);
        y += mm(1);
        line(0, y, area_.width(), y);
        QFont bold = bodyFont();
        bold.setBold(true);
        font(bold);
        y = drawHeadGroups(y);
        QStringList titles;
        for (const ReportColumn& column : report_.columns) titles << column.title;
        int below = y;
        for (int detail = 0; detail < detailColumns(); ++detail) below = drawRow(titles, y, true, detailLeft(detail));
        y = below;
        font(bodyFont());
        line(0, y, area_.width(), y);
        drawFooter();
        return y;
    }

    // "label value" pairs spread over the width, each as wide as its text; pairs that do not
    // fit on one line go on to the next. Returns the top of the line below.
    int drawFieldLine(const QList<ReportField>& fields, int y)
    {
        if (fields.isEmpty()) return y;
        const int h = lineHeight();
        const QFontMetrics metrics(bodyFont(), &device_);
        const int minimumGap = mm(6);
        int first = 0;
        while (first < fields.size()) {
            // As many pairs as fit on this line.
            int last = first;
            int used = metrics.horizontalAdvance(fields[first].label + fields[first].value);
            while (last + 1 < fields.size()) {
                const int next = metrics.horizontalAdvance(fields[last + 1].label + fields[last + 1].value);
                if (used + minimumGap + next > area_.width()) break;
                used += minimumGap + next;
                ++last;
            }
            const int count = last - first + 1;
            const int gap = count > 1 ? (area_.width() - used) / (count - 1) + minimumGap : 0;
            int x = 0;
            for (int i = first; i <= last; ++i) {
                const QString pair = fields[i].label + fields[i].value;
                const int w = metrics.horizontalAdvance(pair);
                text(QRect(x, y, qMax(w, area_.width() - x), h), Qt::AlignLeft | Qt::AlignVCenter, pair);
                x += w + gap;
            }
            y += h;
            first = last + 1;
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
            for (int k = 0; k < group.columns && c + k < report_.columns.size(); ++k)
                w += mm(report_.columns[c + k].widthMm);
            const bool bothLines = group.columns == 1 && c < report_.columns.size() && report_.columns[c].title.isEmpty();
            text(QRect(x + mm(1), y, w - mm(2), bothLines ? 2 * h : h), Qt::AlignHCenter | Qt::AlignVCenter, group.title);
            x += w;
            c += group.columns;
        }
        return y + h;
    }

    int detailColumns() const { return qMax(1, report_.detailColumns); }
    // The left edge of a detail column.
    int detailLeft(int detail) const
    {
        const int width = report_.detailWidthMm > 0 ? mm(report_.detailWidthMm) : area_.width() / detailColumns();
        return detail * width;
    }

    int drawRow(const QStringList& cells, int y, bool titles, int left)
    {
        const int h = lineHeight();
        int x = left;
        for (int c = 0; c < report_.columns.size(); ++c) {
            const ReportColumn& column = report_.columns[c];
            const int w = mm(column.widthMm);
            const Qt::Alignment align = titles ? Qt::AlignHCenter : column.align;
            const QString cell = c < cells.size() ? cells[c] : QString();
            text(QRect(x + mm(1), y, w - mm(2), h), align | Qt::AlignVCenter, cell);
            x += w;
        }
        return y + h;
    }

    void drawSummary(int y)
    {
        y += mm(1);
        line(0, y, area_.width(), y);
        for (const ReportField& field : report_.summary) {
            if (field.apart && !report_.columns.isEmpty()) {
                const int x = mm(report_.columns.first().widthMm);
                text(QRect(0, y, x, lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, field.label);
                text(QRect(x, y, area_.width() - x, lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, field.value);
            } else {
                text(QRect(0, y, area_.width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, field.label + field.value);
            }
            y += lineHeight();
        }
    }

    void drawFooter()
    {
        if (report_.footer.isEmpty()) return;
        drawFieldLine(report_.footer, area_.bottom() - lineHeight());
    }

    const TableReport& report_;
    QPagedPaintDevice& device_;
    int dpi_;
    QRect area_;
    QPainter* painter_ = nullptr;  // null while laying out without drawing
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
