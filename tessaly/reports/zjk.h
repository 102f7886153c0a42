#pragma once
// The deposit list "增减款" (tFRMzjk): every lssj row that is not a consumption (deposits,
// withdrawals, subsidies, count top-ups, fees and refunds) with its person, today's rows
// newest first until a condition search replaces them; the status line with the period's
// totals, the condition form, the Excel export, the report "增减款明细表" and one card's
// deposits and withdrawals.
#include "reports/listtotals.h"
#include "reports/recordlist.h"
#include "ui/formrunner.h"

class QPushButton;

class tFRMzjk : public RecordListForm {
    Q_OBJECT
public:
    explicit tFRMzjk(QWidget* owner);

    QPushButton* btn1;         // "个人增减"
    QPushButton* btnsearch;    // "查 找"
    QPushButton* btnsx;        // "刷 新"
    QPushButton* btnBTNexcel;  // "EXCEL"
    QPushButton* btnprint;     // "列 印"
    QPushButton* btnclose;     // "离 开"

    // "刷 新": back to today's rows (also after every card operation of the entry form).
    void btnsxClick();

    // The totals of the last open, for the report.
    const DepositTotals& LastTotals() const { return totals_; }

    // The report of the rows shown, or nothing when there is no row.
    std::optional<TableReport> Report();

protected:
    void showEvent(QShowEvent* event) override;
    BoundSql TotalsStatement() const override;
    QString KeepTotals(const QVariantList& row) override;

private:
    void btn1Click();
    void btnsearchClick();
    void btnprintClick();

    BoundSql today_;  // the list of the day it was created
    DepositTotals totals_;
};

extern FormSlot<tFRMzjk> FRMzjk;

// Opens the deposit list (menu "增减款操作"): created on today's rows when it is not open.
tFRMzjk* OpenDepositList(QWidget* owner);
