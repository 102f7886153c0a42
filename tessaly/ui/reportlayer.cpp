#include "ui/reportlayer.h"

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
        QPainter painter(&device_);
        if (!painter.isActive()) return 0;
        painter_ = &painter;
        int page = 1;
        int y = startPage(page);
        int row = 0;
        bool freshPage = true;  // a fresh page always takes at least one line
        while (true) {
            while (row < report_.rows.size() && (freshPage || y + lineHeight() <= bodyBottom())) {
                y = drawRow(report_.rows[row], y, false);
                ++row;
                freshPage = false;
            }
            if (row >= report_.rows.size() && (freshPage || y + summaryHeight() <= bodyBottom())) {
                drawSummary(y);
                break;
            }
            device_.newPage();
            y = startPage(++page);
            freshPage = true;
        }
        painter_ = nullptr;
        return page;
    }

private:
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
        font.setPointSizeF(18);
        font.setBold(true);
        return font;
    }

    // Title, header labels and column titles; returns the first row's top.
    int startPage(int page)
    {
        QPainter& p = *painter_;
        int y = 0;
        p.setFont(bodyFont());
        if (!report_.company.isEmpty()) {
            const int h = lineHeight();
            p.drawText(QRect(0, y, area_.width(), h), Qt::AlignHCenter | Qt::AlignVCenter, report_.company);
            y += h;
        }
        p.setFont(titleFont());
        const int titleHeight = QFontMetrics(titleFont(), &device_).height() + mm(3);
        p.drawText(QRect(0, y, area_.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, report_.title);
        y += titleHeight;

        p.setFont(bodyFont());
        QList<ReportField> fields = report_.header;
        if (!report_.pageLabel.isEmpty()) fields.append({report_.pageLabel, QString::number(page)});
        y = drawFieldLine(fields, y);
        y += mm(1);
        p.drawLine(0, y, area_.width(), y);
        QFont bold = bodyFont();
        bold.setBold(true);
        p.setFont(bold);
        QStringList titles;
        for (const ReportColumn& column : report_.columns) titles << column.title;
        y = drawRow(titles, y, true);
        p.setFont(bodyFont());
        p.drawLine(0, y, area_.width(), y);
        drawFooter();
        return y;
    }

    // One line of "label value" pairs spread over the width.
    int drawFieldLine(const QList<ReportField>& fields, int y)
    {
        if (fields.isEmpty()) return y;
        const int h = lineHeight();
        const int width = area_.width() / int(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            painter_->drawText(QRect(i * width, y, width, h), Qt::AlignLeft | Qt::AlignVCenter,
                               fields[i].label + fields[i].value);
        return y + h;
    }

    int drawRow(const QStringList& cells, int y, bool titles)
    {
        const int h = lineHeight();
        int x = 0;
        for (int c = 0; c < report_.columns.size(); ++c) {
            const ReportColumn& column = report_.columns[c];
            const int w = mm(column.widthMm);
            const Qt::Alignment align = titles ? Qt::AlignHCenter : column.align;
            const QString text = c < cells.size() ? cells[c] : QString();
            painter_->drawText(QRect(x + mm(1), y, w - mm(2), h), align | Qt::AlignVCenter, text);
            x += w;
        }
        return y + h;
    }

    void drawSummary(int y)
    {
        y += mm(1);
        painter_->drawLine(0, y, area_.width(), y);
        for (const ReportField& field : report_.summary) {
            painter_->drawText(QRect(0, y, area_.width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                               field.label + field.value);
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
    QPainter* painter_ = nullptr;
};

class PrinterOutput final : public ReportOutput {
public:
    void preview(const TableReport& report) override
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(report.layout);
        QPrintPreviewDialog dialog(&printer);
        dialog.setWindowTitle(report.title);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [&report](QPrinter* target) { RenderReport(report, *target); });
        dialog.showMaximized();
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

void setReportOutput(ReportOutput* output) { currentOutput = output ? output : &printerOutput; }

QString ReportAmount(const Money& amount)
{
    const std::int64_t half = Money::kUnitsPerFen / 2;
    const std::int64_t units = amount.units();
    const std::int64_t fen = (units >= 0 ? units + half : units - half) / Money::kUnitsPerFen;
    return Money::FromFen(fen).ToText();
}
