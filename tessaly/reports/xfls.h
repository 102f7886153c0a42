#pragma once
// The consumption list "消费流水" (tFRmxfls): every lssj row of a consumption with its
// person, today's rows newest first until a condition search replaces them; the status
// line with the period's totals, the condition form, the Excel export, the report
// "消费流水表" and the batch record download.
#include "reports/listtotals.h"
#include "reports/recordlist.h"
#include "ui/formrunner.h"

class QPushButton;

class tFRmxfls : public RecordListForm {
    Q_OBJECT
public:
    explicit tFRmxfls(QWidget* owner);

    QPushButton* btnhz;        // "采集流水"
    QPushButton* btnsearch;    // "查 找"
    QPushButton* btnrefresh;   // "刷 新"
    QPushButton* btnBTNexcel;  // "EXCEL"
    QPushButton* btn5;         // "列 印"
    QPushButton* btnclose;     // "离 开"

    // "刷 新": back to today's rows (also when the batch download closes).
    void btnrefreshClick();

    // The totals of the last open, for the report.
    const ConsumeTotals& LastTotals() const { return totals_; }

    // The report of the rows shown, or nothing when there is no row.
    std::optional<TableReport> Report();

protected:
    void showEvent(QShowEvent* event) override;
    BoundSql TotalsStatement() const override;
    QString KeepTotals(const QVariantList& row) override;

private:
    void btnhzClick();
    void btnsearchClick();
    void btn5Click();

    ConsumeTotals totals_;
};

extern FormSlot<tFRmxfls> FRmxfls;

// Opens the consumption list (menu "消费流水操作"): created on today's rows when it is not
// open.
tFRmxfls* OpenConsumptionList(QWidget* owner);
