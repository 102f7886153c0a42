#pragma once
// "人事资料导入" (tFRMimportexcel): one worksheet of an .xls workbook becomes accounts without
// card, one per data row, with their deposits and prepaid balances recorded.
#include <QDialog>

#include "ui/formrunner.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class tFRMimportexcel : public QDialog {
    Q_OBJECT
public:
    explicit tFRMimportexcel(QWidget* owner);

    QLineEdit* edt_path;
    QPushButton* BitBtn3;   // "选取"
    QLineEdit* edt_sheet;
    QLineEdit* edt_bmbh;
    QLineEdit* edt_rybh;
    QLineEdit* edt_ryxm;
    QLineEdit* edt_rfkh;
    QLabel* lblJF;
    QLineEdit* edt_rfye;
    QLineEdit* edt_yj;
    QComboBox* cbbCardType;
    QComboBox* cbbLeave;
    QLabel* lblLimitCnt;
    QLineEdit* edt2;        // daily limit
    QDateEdit* dtp1;        // validity
    QLabel* lblBL;
    QLineEdit* edt3;        // kept on the card
    QProgressBar* pb;
    QPushButton* BitBtn1;   // "开始(F10)"
    QPushButton* btnclose;  // "退出(F8)"

    void cbbCardTypeSelect();
    void BitBtn3Click();
    void BitBtn1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void runImport();
    bool importing_ = false;
};

extern FormSlot<tFRMimportexcel> FRMimportexcel;

// The main menu's "人事资料导入": the form, modal.
void OpenPersonnelImport(QWidget* owner);
