#pragma once
// The condition form of the meal-count summary (tFRmselectxfhz, "选择条件(消费流水汇总)"):
// period, department, terminal group, terminals, card, amount and the grouping mode. Its
// search counts the records into TempTab and shows the print form.
#include "reports/summaryconditionform.h"
#include "reports/wheretail.h"
#include "ui/formrunner.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;

class tFRmselectxfhz : public SummaryConditionForm {
    Q_OBJECT
public:
    explicit tFRmselectxfhz(QWidget* owner);

    QLineEdit* me1;        // time "00:00:00"
    QLineEdit* me2;        // time "23:59:59"
    QComboBox* cbbmmc;     // "<所有部门信息>" first
    QComboBox* cbfz;       // terminal groups, "<全部>" last
    QLineEdit* edtjh;      // terminals "1,2"
    QLineEdit* edtrfkh;    // card number
    QComboBox* cbbjf;      // comparison operator
    QLineEdit* edtxfje;    // amount
    QGroupBox* rgRepType;  // "汇总类别"
    QButtonGroup* rgRepTypeItems;

    // The chosen mode (0..5).
    int Mode() const;
    void SetMode(int mode);
    SummaryConditions Conditions() const;

protected:
    void Search() override;
};

extern FormSlot<tFRmselectxfhz> FRmselectxfhz;

// Opens the condition form modally (menu items "消费流水汇总" and "消费汇总表").
void OpenMealCountSummary(QWidget* owner);
