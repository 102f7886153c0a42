#pragma once
// The menu editor "菜单修改" (TFRMmodimenu): the name and price of one menu item. 保存 checks
// the price, stores the item and closes with the result OK; the caller then shows the menu
// again. 退出 closes without saving.
#include <QDialog>

#include "terminals/devicepayloads.h"
#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;

class TFRMmodimenu : public QDialog {
    Q_OBJECT
public:
    TFRMmodimenu(QWidget* owner, const MenuItem& item);

    QLineEdit* edtmenuname;   // "菜单名称"
    QLineEdit* edtmenuprice;  // "新    价"
    QPushButton* btnsave;     // "保存(F10)"
    QPushButton* btnclose;    // "退出(F8)"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void btnsaveClick();

    MenuItem item_;
};

extern FormSlot<TFRMmodimenu> FRMmodimenu;
