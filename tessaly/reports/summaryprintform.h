#pragma once
// What the print forms of the summaries share: a window with a toolbar, the read-only grid
// rzdbgrd1 and the status text st. It shows the result table of one run, read to its end
// from the report connection when the run hands it over, and keeps that run (its mode,
// period and table) as its own: a later run of another summary changes nothing it shows or
// prints.
#include <QWidget>

#include "core/scratchtable.h"
#include "core/summaryrun.h"
#include "ui/reportlayer.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

class SummaryPrintForm : public QWidget {
    Q_OBJECT
public:
    QTableView* rzdbgrd1;
    QLabel* st;  // the status text

    // Shows the result of `run`, read from its table (FormShow, also run by a new search while
    // the form is open). A database error passes to the caller as DbError; the form then
    // keeps what it showed.
    void ShowRun(const SummaryRun& run);

    const SummaryRun& Run() const { return run_; }
    const ScratchRows& Rows() const { return rows_; }

protected:
    SummaryPrintForm(QWidget* owner, const QString& name, const QString& caption);

    // A button of the toolbar, in the order of the calls.
    QPushButton* AddButton(const char* name, const QString& caption);

    // The columns of the run's table.
    virtual QList<ScratchColumn> Columns(const SummaryRun& run) const = 0;
    // The status text of the run.
    virtual QString StatusText(const SummaryRun& run) const = 0;

    // The export button: "无汇总信息可供导出！" without rows, else the save dialog and the workbook.
    void ExportRows();
    // Every row's cells as a printed report shows them (amounts "##.##").
    QList<QStringList> ReportRows() const;
    // The report on US letter with its page number, the print date, and the run's own period
    // stamped; then the screen preview.
    void PrintReport(TableReport& report);
    // A report of the paper and header the summaries print on.
    static TableReport NewReport(const QString& name, const QString& title);

private:
    QHBoxLayout* toolbar_;
    QStandardItemModel* model_;
    SummaryRun run_;
    ScratchRows rows_;
    QList<ScratchColumn> columns_;
};

// A cell of a result table as the grid shows it (amounts as Money::ToText) and as a report
// prints it (amounts as ReportAmount).
QString GridText(const QVariant& value);
QString ReportText(const QVariant& value);
