#pragma once
// The print form of the meal-count summary (tfrmprintxfhz, "消费汇总列印"): the result of
// its run in the grid, its status text, the Excel export and the six reports.
#include "reports/summaryprintform.h"
#include "ui/formrunner.h"

#include <optional>

class tfrmprintxfhz : public SummaryPrintForm {
    Q_OBJECT
public:
    explicit tfrmprintxfhz(QWidget* owner);

    QPushButton* btn1;         // " 查 找 "
    QPushButton* btnBTNexcel;  // "EXCEL"
    QPushButton* btnPrint;     // "列 印"
    QPushButton* btnclose;     // "离 开"

    // The report of the run's mode, or nothing when the result has no row.
    std::optional<TableReport> Report() const;

protected:
    QList<ScratchColumn> Columns(const SummaryRun& run) const override;
    QString StatusText(const SummaryRun& run) const override;

private:
    void btn1Click();
    void btnPrintClick();
};

extern FormSlot<tfrmprintxfhz> frmprintxfhz;

// Shows the run in the print form: the open one is refreshed, else one is created and shown.
void ShowMealCountPrintForm(QWidget* owner, const SummaryRun& run);
