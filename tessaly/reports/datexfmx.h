#pragma once
// Today's consumption list "今日消费明细表" (Tfrm_Datexfmx): the day's lssj consumptions,
// newest first, from today's midnight to tomorrow's (excluded), with the day's totals in
// the status bar, the Excel export and the report "消费流水表" printed for today 至
// tomorrow. It reads once, when shown.
#include "reports/listtotals.h"
#include "reports/recordlist.h"
#include "ui/formrunner.h"

class QPushButton;

class Tfrm_Datexfmx : public RecordListForm {
    Q_OBJECT
public:
    explicit Tfrm_Datexfmx(QWidget* owner);

    QPushButton* btnBTNexcel;  // " EXCEL "
    QPushButton* btn5;         // "列 印"
    QPushButton* btnclose;     // "离 开"

    const ConsumeTotals& LastTotals() const { return totals_; }
    // The report of the rows shown, or nothing when there is no row.
    std::optional<TableReport> Report();

protected:
    void showEvent(QShowEvent* event) override;
    BoundSql TotalsStatement() const override;
    QString KeepTotals(const QVariantList& row) override;
    QString StatusLine(const QString& totals) const override;

private:
    void btn5Click();

    ConsumeTotals totals_;
};

extern FormSlot<Tfrm_Datexfmx> frm_Datexfmx;

// Opens today's consumption list modally (the report centre's "今日消费明细表").
void OpenTodayConsumptionList(QWidget* owner);
