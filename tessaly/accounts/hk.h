#pragma once
// "账户换卡" (tFRmhk): a fresh card for the account selected in the account list. A damaged
// card (state 32) keeps its number, a lost one (state 96) gets a new number. The new card is
// written first from the account's data, carrying balances, limits and the counter; then the
// account, the fee row, the replacement row and the log line are written in one transaction.
// The old card is never touched.
#include <QDialog>

#include <QDate>

#include "accounts/accountguard.h"
#include "core/money.h"
#include "ui/formrunner.h"

class AccountSelection;
class CardOperation;
class QLabel;
class QLineEdit;
class QPushButton;
struct CardAccountRecord;

class tFRmhk : public QDialog {
    Q_OBJECT
public:
    tFRmhk(QWidget* owner, AccountSelection& list);

    QLineEdit* edtrfkh;
    QLineEdit* edtryxm;
    QLineEdit* edt8;
    QLineEdit* edt9;
    QLineEdit* edtLeave;
    QLineEdit* edtCardType;
    QLineEdit* edtrfye;
    QLineEdit* edt11;
    QLineEdit* edtSurCnt;
    QLineEdit* edt12;
    QLineEdit* edtrfzt;
    QLineEdit* edt7;
    QLineEdit* edt6;
    QLineEdit* edt1;
    QLineEdit* edt13;
    QLineEdit* edt2;
    QLineEdit* edt3;
    QLineEdit* edt4;
    QLineEdit* edt5;
    QLabel* lblLimit;    // "每日限额：" / "每日限次："
    QLabel* lblReserve;  // "保留余额：" / "保留次数："
    QLineEdit* edthkyy;
    QLineEdit* edthkjf;
    QLabel* lbl;
    QLineEdit* edtnewrfkh;
    QPushButton* btn;               // "自动"
    QPushButton* btnselectbmmc;     // "换卡"
    QPushButton* btnzdkh;           // "离开"

    void FormShow();
    void btnselectbmmcClick();
    void btnClick();
    void FormKeyDown();  // Ctrl+F8

private:
    struct Replacement;
    bool checkFee(Replacement& r);
    bool checkNewNumber(const QString& number);
    bool fillCardRecord(const Replacement& r, CardAccountRecord& record);
    bool recordReplacement(const Replacement& r, const CardOperation& operation);
    void undoCardAfterFailure(const Replacement& r, const QString& reason, CardOperation& operation);

    AccountSelection& list_;
    qint64 ryid_ = 0;
    int state_ = 0;
    bool countCard_ = false;
    Money carried_;  // SurCnt of a count card, rfye of a money card
    Money subsidy_;
    Money dailyLimit_;
    Money reserve_;
    int counter_ = 0;
    QDate validity_;   // LimitTime
    AccountNow shown_; // the account row as the form showed it
    // The account's replacements recorded when the form read it: a damaged card's
    // replacement elsewhere leaves the row as it was.
    int replacementsShown_ = 0;
};

extern FormSlot<tFRmhk> FRMhk;

// The account list's "换 卡": "无可供换卡帐户" when the list has no current account; otherwise
// opens the form modally for it while no instance exists, in the states 32 and 96 only.
void OpenCardReplacement(QWidget* owner, AccountSelection& list);
