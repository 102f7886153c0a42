#pragma once
// The refund list "因错退还查询" (Tfrm_ycth_select): a dialog that prints the 因错退还
// records of whole days from one date to another, of one card or of all, as the report
// "因错退还明细表".
#include <QDialog>

#include "ui/formrunner.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;

class Tfrm_ycth_select : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_ycth_select(QWidget* owner);

    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QLineEdit* edtrfkh;  // card number, at most 6 characters
    QToolButton* btn3;   // "读卡"
    QPushButton* btn1;   // "打印预览(F5)"
    QPushButton* btn2;   // "离开(F8)"

private:
    void btn1Click();
};

extern FormSlot<Tfrm_ycth_select> frm_ycth_select;

// Opens the refund list modally (the report centre's "因错退还表").
void OpenRefundList(QWidget* owner);
