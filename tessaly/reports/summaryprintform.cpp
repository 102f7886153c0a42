/*
 * Implements the shared print form of the summaries. The constructor lays out a toolbar, a
 * read-only grid with single-row selection and a status label, and the window deletes itself when
 * closed. ShowRun reads the run's table with the subclass's Columns, then replaces the kept run,
 * rows and columns and rebuilds the grid model from them. Export and ReportRows work from those
 * kept rows. NewReport and PrintReport give every summary the same page, header and period stamp,
 * and GridText and ReportText choose how a Money cell is written.
 */
#include "reports/summaryprintform.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/excelexport.h"
#include "core/clock.h"
#include "core/reportconnection.h"
#include "core/reportsql.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

namespace {

// Grid column widths in pixels; the first column is wider than the rest.
constexpr int kFirstColumnWidth = 150;
constexpr int kColumnWidth = 120;

} // namespace

SummaryPrintForm::SummaryPrintForm(QWidget* owner, const QString& name, const QString& caption)
    : QWidget(owner, Qt::Window)
{
    setObjectName(name);
    setWindowTitle(caption);
    toolbar_ = new QHBoxLayout;
    toolbar_->addStretch();
    model_ = new QStandardItemModel(this);
    rzdbgrd1 = new QTableView(this);
    rzdbgrd1->setObjectName(QStringLiteral("rzdbgrd1"));
    rzdbgrd1->setModel(model_);
    rzdbgrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rzdbgrd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    rzdbgrd1->setSelectionMode(QAbstractItemView::SingleSelection);
    WheelToArrows(rzdbgrd1);
    st = new QLabel(this);
    st->setObjectName(QStringLiteral("st"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar_);
    layout->addWidget(rzdbgrd1, 1);
    layout->addWidget(st);
    // Closing deletes the form.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 600);
}

QPushButton* SummaryPrintForm::AddButton(const char* name, const QString& caption)
{
    QPushButton* button = NewButton(this, name, caption);
    // Each button is inserted before the trailing stretch (index count()-1), so the buttons stay
    // packed at the left in call order. The first call inserts at 0, the second at 1, and so on.
    toolbar_->insertWidget(toolbar_->count() - 1, button);
    return button;
}

void SummaryPrintForm::ShowRun(const SummaryRun& run)
{
    const QList<ScratchColumn> columns = Columns(run);
    // The table is read before anything is kept. A DbError thrown here therefore leaves the
    // previous run, rows and grid untouched.
    ScratchRows rows = ReadScratchTable(ReportConnection(), run.table, columns);
    run_ = run;
    rows_ = rows;
    columns_ = columns;
    // clear() also drops the header labels, so they are set again from the columns.
    model_->clear();
    model_->setColumnCount(int(columns.size()));
    for (int c = 0; c < columns.size(); ++c)
        model_->setHeaderData(c, Qt::Horizontal, columns[c].name);
    for (const QVariantList& row : rows_.rows) {
        QList<QStandardItem*> items;
        for (const QVariant& value : row) {
            auto* item = new QStandardItem(GridText(value));
            item->setEditable(false);
            items << item;
        }
        model_->appendRow(items);
    }
    for (int c = 0; c < columns.size(); ++c)
        rzdbgrd1->setColumnWidth(c, c == 0 ? kFirstColumnWidth : kColumnWidth);
    st->setText(StatusText(run));
}

void SummaryPrintForm::ExportRows()
{
    // The check uses the kept rows, which match the grid after ShowRun.
    if (rows_.rows.isEmpty()) {
        ShowWarning(QStringLiteral("无汇总信息可供导出！"));
        return;
    }
    ExportGridToChosenFile(rzdbgrd1);
}

QList<QStringList> SummaryPrintForm::ReportRows() const
{
    QList<QStringList> rows;
    for (const QVariantList& row : rows_.rows) {
        QStringList cells;
        for (const QVariant& value : row)
            cells << ReportText(value);
        rows << cells;
    }
    return rows;
}

TableReport SummaryPrintForm::NewReport(const QString& name, const QString& title)
{
    TableReport report;
    report.name = name;
    report.title = title;
    // US letter, portrait, with 6.35 mm margins on every side.
    report.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(6.35, 6.35, 6.35, 6.35),
                                QPageLayout::Millimeter);
    report.pageLabel = QStringLiteral("页    码：");
    report.header = {{QStringLiteral("列印日期："), DateText(now().date())}};
    report.footerAfterRows = true;  // the company's telephone and address after the summary
    return report;
}

void SummaryPrintForm::PrintReport(TableReport& report)
{
    // The period comes from the kept run, so a later run of another summary does not change what
    // this form stamps.
    ReportStamp(report, PeriodText(run_.from), PeriodText(run_.to));
}

QString GridText(const QVariant& value)
{
    // A Money cell is recognised by its meta type; every other value is written with
    // QVariant::toString.
    if (value.metaType() == QMetaType::fromType<Money>())
        return value.value<Money>().ToText();
    return value.toString();
}

QString ReportText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<Money>())
        return ReportAmount(value.value<Money>());
    return value.toString();
}
