#pragma once
// The card-replacement list "换卡人数列印" (tfrmprinthk): a dialog that finds the
// replacements of hk in whole days from one date to another, by reason, card and whether a
// fee was paid, optionally writes them to the workbook "换卡情况表" and prints the report
// "换卡人数明细表".
#include <QDialog>

#include "ui/formrunner.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QToolButton;

class tfrmprinthk : public QDialog {
    Q_OBJECT
public:
    explicit tfrmprinthk(QWidget* owner);

    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QComboBox* cbhkyy;    // "<全部>", "卡丢失", "卡损坏"
    QLineEdit* edtrfkh;   // card number, at most 6 characters
    QToolButton* btn3;    // "读卡"
    QCheckBox* ck1;       // "已收取换卡费用"
    QCheckBox* ck2;       // "输入到EXCEL"
    QPushButton* BitBtn3; // "打印预览(F5)"
    QPushButton* BitBtn2; // "离开(F8)"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BitBtn3Click();
};

extern FormSlot<tfrmprinthk> frmprinthk;

// Opens the replacement list: modally from the report centre, without modality from the
// main menu ("换卡情况表"). An instance already open is brought forward: a window already
// shown cannot be made modal.
void OpenReplacementList(QWidget* owner, Showing showing);
