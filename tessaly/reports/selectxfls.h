#pragma once
// The condition form of the consumption list (tfrmselectxfls, "选择条件").
#include "reports/conditionform.h"
#include "ui/formrunner.h"

class QAction;
class QDateEdit;
class QListWidget;

class tfrmselectxfls : public ConditionForm {
    Q_OBJECT
public:
    explicit tfrmselectxfls(QWidget* owner);

    QDateEdit* dtp1;   // "消费时间：" from
    QDateEdit* dtp2;   // to
    QLineEdit* me1;    // time "00:00:00"
    QLineEdit* me2;    // time "23:59:59"
    QComboBox* cbfz;   // terminal group
    QListWidget* chklstCumLst;  // consumption kinds, ticked
    QAction* mniN1;    // "全选"
    QAction* mniN2;    // "取消所有"

    ConsumeConditions Conditions() const;

protected:
    RecordListForm* ShowList() override;
    std::optional<std::pair<QDateTime, QDateTime>> Period() override;
    int Kind() const override { return kConsumptionList; }
    WhereTail BuildTail() override;

private:
    void TickAll(bool ticked);
};

extern FormSlot<tfrmselectxfls> FRMselectxfls;
