#pragma once
// The print form of the deposit summary (tFRMprintzjkhz, "增减款汇总表"): the result table of
// a run, read to its end, with its totals; Excel export and the printed report of the run's
// mode, two detail columns a page. The form keeps the run it shows (mode, kinds, table,
// period) whatever another summary writes meanwhile; it drops that table when a new run
// replaces it and when it closes.
#include "reports/summaryprintform.h"
#include "core/depositsummary.h"
#include "ui/formrunner.h"

class QPushButton;

class tFRMprintzjkhz : public SummaryPrintForm {
    Q_OBJECT
public:
    explicit tFRMprintzjkhz(QWidget* owner);
    ~tFRMprintzjkhz() override;

    QPushButton* btn4;         // " 查 找 "
    QPushButton* btnBTNexcel;  // "EXCEL"
    QPushButton* btn1;         // "列 印"
    QPushButton* btnclose;     // "离 开"

    // Shows a run of the deposit summary with the kinds of its columns (the show handler).
    // The table shown before is dropped; a database error passes to the caller, and the
    // form then keeps what it showed (the new run's table is dropped).
    void ShowDepositRun(const SummaryRun& run, const QList<DepositKind>& kinds);
    DepositSumMode Mode() const { return DepositSumMode(Run().sumKind); }
    const DepositSumTotals& Totals() const { return totals_; }

    // The report of the run's mode (prprtprprq, prprtgr or prprtYF), before its stamp.
    TableReport Report() const;

protected:
    QList<ScratchColumn> Columns(const SummaryRun& run) const override;
    QString StatusText(const SummaryRun& run) const override;
    void closeEvent(QCloseEvent* event) override;

private:
    void btn4Click();
    void btn1Click();
    void DropTable(const QString& table);

    QList<DepositKind> kinds_;
    DepositSumTotals totals_;
};

extern FormSlot<tFRMprintzjkhz> FRMprintzjkhz;
