#pragma once
// The condition form of the deposit list (tfrmselectzjk, "选择条件").
#include "reports/conditionform.h"
#include "ui/formrunner.h"

class QDateEdit;
class QListWidget;
class QTimeEdit;

class tfrmselectzjk : public ConditionForm {
    Q_OBJECT
public:
    explicit tfrmselectzjk(QWidget* owner);

    QDateEdit* dtp1;   // "增减日期" from
    QDateEdit* dtp2;   // to
    QTimeEdit* dtp3;   // 00:00:00
    QTimeEdit* dtp4;   // 23:59:59
    QListWidget* lbzjlb;  // kinds, several may be selected
    QComboBox* cbb1;      // operator

    // The conditions of the controls as they stand.
    DepositConditions Conditions() const;

protected:
    RecordListForm* ShowList() override;
    std::optional<std::pair<QDateTime, QDateTime>> Period() override;
    int Kind() const override { return kDepositList; }
    WhereTail BuildTail() override;
};

extern FormSlot<tfrmselectzjk> FRMselectzjk;
