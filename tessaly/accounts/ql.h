#pragma once
// "IC卡信息" (tFRmql): everything the card on the desktop reader holds, beside its holder's
// data from the database. It changes nothing.
#include <QDialog>

#include "ui/formrunner.h"

class QLabel;
class QLineEdit;
class QPushButton;
struct CardAccountRecord;

class tFRmql : public QDialog {
    Q_OBJECT
public:
    explicit tFRmql(QWidget* owner);

    QLineEdit* edtrfkh;
    QLineEdit* edt11;       // subsidy
    QLineEdit* edtLeave;
    QLineEdit* edtCardType;
    QLineEdit* edtSurCnt;
    QLineEdit* edtrfye;
    QLabel* lbl6;           // caption of edt6
    QLineEdit* edt6;        // reserve
    QLabel* lbl7;           // caption of edt7
    QLineEdit* edt7;        // daily limit
    QLineEdit* edt1;        // validity
    QLineEdit* edt13;       // password, masked
    QLineEdit* edt2;
    QLineEdit* edt3;
    QLineEdit* edt4;
    QLineEdit* edt5;
    QLineEdit* edt12;       // card transaction counter
    QLineEdit* edt8;        // rybh
    QLineEdit* edtryxm;
    QLineEdit* edt9;        // bmmc
    QLineEdit* edtrfzt;
    QPushButton* btn1;      // "读卡信息"
    QPushButton* btn2;      // "离开"

    void btn1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCard(const CardAccountRecord& card);
    void showHolder(const QString& cardNo);
};

extern FormSlot<tFRmql> FRMql;

// The main menu's "读卡信息" (and the toolbar button that clicks it): the form, modal.
void OpenCardInformation(QWidget* owner);
