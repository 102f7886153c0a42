#pragma once
// The condition form of the deposit summary (tFRmselectzjkhz, "选择条件(增减款汇总)"): the
// period, department, operator, card and amount, and the grouping (by day, by person, by
// month). "查 找" sums the period a month at a time with the window alive between the
// slices; a finished run writes its result table and shows it in the print form, a stopped
// one leaves everything as it was.
#include "reports/summaryconditionform.h"
#include "reports/wheretail.h"
#include "core/depositsummary.h"
#include "ui/formrunner.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimeEdit;
class QToolButton;

class tFRmselectzjkhz : public SummaryConditionForm {
    Q_OBJECT
public:
    explicit tFRmselectzjkhz(QWidget* owner);

    QTimeEdit* dtp3;     // 00:00:00
    QTimeEdit* dtp4;     // 23:59:59
    QComboBox* cbbmmc;   // "部门名称"
    QComboBox* cbb1;     // "操 作 员": an empty item, then the operators
    QLineEdit* edtrfkh;  // "卡    号"
    QToolButton* btn3;   // "读卡"
    QComboBox* cbbjf;    // comparison
    QLineEdit* edtxfje;  // "增减金额"
    QGroupBox* rg;       // "汇总类别"
    QList<QRadioButton*> rgItems;

    DepositSummaryConditions Conditions() const;
    DepositSumMode Mode() const;

protected:
    void Search() override;

private:
    // The run; false when it stopped before a result (message shown, or left).
    bool Run(const SliceStep& step);
};

extern FormSlot<tFRmselectzjkhz> FRmselectzjkhz;

// Opens the condition form modally (menu "增减款汇总", and through it the report centre).
void OpenDepositSummary(QWidget* owner);
