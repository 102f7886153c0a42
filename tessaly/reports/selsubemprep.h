#pragma once
// The condition dialog of the subsidy receipt statement (TfrmSelSubEmpRep, "查找"): the
// period, department, card type, person number, card and receipt state; "查 找" builds the
// statement into TempTabSub of the report connection month by month, shows it on the
// statement form and closes with OK. Leaving stops a run and keeps the earlier statement.
#include "reports/slicedialog.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;
class TfrmSubEmpRep;

class TfrmSelSubEmpRep : public SliceDialog {
    Q_OBJECT
public:
    // `CreateForQuery`: the dialog shows what it finds on `report`.
    TfrmSelSubEmpRep(QWidget* owner, TfrmSubEmpRep* report);

    QDateEdit* dtpSDate;
    QDateEdit* dtpEDate;
    QComboBox* cbbmmc;       // "<所有部门信息>" first
    QComboBox* cbbCardType;  // "<所有卡类型>" first
    QLineEdit* edtNum;
    QLineEdit* edtrfkh;      // at most 6 characters
    QToolButton* btn3;       // "读卡"
    QComboBox* cbbSubState;  // "<所有状态>", "已领取", "未领取"
    QPushButton* btnsearch;  // "  查 找  "
    QPushButton* btnclose;   // " 离 开"
    QProgressBar* pb1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnsearchClick();

    TfrmSubEmpRep* report_;
};
