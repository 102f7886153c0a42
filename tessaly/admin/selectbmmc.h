#pragma once
// The department picker "选择部门" (tfrmselectbmmc): the account-entry form opens it and
// reads the chosen node's name from FRMfuncpub().SelectedDept afterwards (empty when the
// picker was left without a choice).
#include <QDialog>

#include "ui/formrunner.h"

class QPushButton;
class QTreeWidget;

class tfrmselectbmmc : public QDialog {
    Q_OBJECT
public:
    explicit tfrmselectbmmc(QWidget* owner);

    QTreeWidget* tv;
    QPushButton* btnselect;    // "选择(&S)"
    QPushButton* btnexit;      // "退出(&E)"
    QPushButton* btnmaintain;  // "部门信息维护"

private:
    void reload();
    void btnselectClick();
    void btnexitClick();
    void btnmaintainClick();
};

extern FormSlot<tfrmselectbmmc> frmselectbmmc;

// Opens the picker modally; the choice is in FRMfuncpub().SelectedDept afterwards.
void SelectDepartment(QWidget* owner);
