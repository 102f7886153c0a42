#pragma once
// Today's deposit list "今日增减款明细表" (Tfrm_Datezjkmx): the day's lssj rows that are not
// consumptions, newest first, from today's midnight to tomorrow's (excluded, so a record
// at midnight belongs to one day only), with the day's totals in the status bar, the Excel
// export and the report "增减款明细表" printed for today 至 today. It reads once, when shown.
#include "reports/listtotals.h"
#include "reports/recordlist.h"
#include "ui/formrunner.h"

class QPushButton;

class Tfrm_Datezjkmx : public RecordListForm {
    Q_OBJECT
public:
    explicit Tfrm_Datezjkmx(QWidget* owner);

    QPushButton* btnBTNexcel;  // " EXCEL "
    QPushButton* btnprint;     // "列 印"
    QPushButton* btnclose;     // "离 开"

    const DepositTotals& LastTotals() const { return totals_; }
    // The report of the rows shown, or nothing when there is no row.
    std::optional<TableReport> Report();

protected:
    void showEvent(QShowEvent* event) override;
    BoundSql TotalsStatement() const override;
    QString KeepTotals(const QVariantList& row) override;
    QString StatusLine(const QString& totals) const override;

private:
    void btnprintClick();

    DepositTotals totals_;
};

extern FormSlot<Tfrm_Datezjkmx> frm_Datezjkmx;

// Opens today's deposit list modally (the report centre's "今日增减款明细表").
void OpenTodayDepositList(QWidget* owner);
