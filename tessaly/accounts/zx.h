#pragma once
// "账户注销" (tFRmzx): refunds the balance and the deposit of an account, records the
// cancellation in zx and sets the account to the state 64; with the card, which is wiped
// first (only when it is the card read), or without the card for a lost one. The
// cancellation row, the refund rows, the account and the log line are one transaction.
#include <QDialog>

#include "accounts/accountguard.h"
#include "core/money.h"
#include "ui/formrunner.h"
#include "ui/reportlayer.h"

class AccountSelection;
class CardOperation;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSqlQuery;

class tFRmzx : public QDialog {
    Q_OBJECT
public:
    tFRmzx(QWidget* owner, qint64 ryid, AccountSelection& list);
    // The form for the account `ryid` (the list's current row when it opens the form).
    static tFRmzx* CreateForAccount(QWidget* owner, qint64 ryid, AccountSelection& list);

    QLineEdit* edtrybh;
    QLineEdit* edtryxm;
    QLineEdit* edtrfkh;
    QLineEdit* edtbmmc;
    QLineEdit* edtrfzt;
    QLineEdit* edtrfye;
    QLineEdit* edtyj;
    QLineEdit* edtLeave;
    QLineEdit* edtBTYE;
    QLineEdit* edtOpenTime;
    QLineEdit* edtCardType;
    QLineEdit* edtSurCnt;
    QCheckBox* chkTHYJ;  // "退押金"
    QLineEdit* edtTHYJ;
    QCheckBox* chkTHYE;  // "退余额"
    QLineEdit* edtTHYE;
    QCheckBox* chkBTYE;  // "包含补贴余额"
    QPushButton* btnReadCard;      // "读卡信息"
    QPushButton* btnCancel;        // "注销"
    QPushButton* btnNoCardCancel;  // "无卡注销"
    QPushButton* btnzdkh;          // "离开"

    void FormShow();
    void btnReadCardClick();
    void btnCancelClick();
    void btnNoCardCancelClick();
    void chkTHYJClick();
    void chkTHYEClick();
    void chkBTYEClick();

    qint64 AccountId() const { return ryid_; }
    int Counter() const { return counter_; }

private:
    void reset();
    void showAccount(const QSqlQuery& account);
    void applyState(int state, bool afterCardRead);
    bool wipeCardRead();
    // `operation` (with the card): marked stored in the same transaction.
    void recordCancellation(const QString& logText, const QString& condition, const SqlValues& conditionValues,
                            const CardOperation* operation);
    bool cancel(bool withCard);
    void printReceipt() const;

    AccountSelection& list_;
    qint64 ryid_ = 0;
    int counter_ = 0;
    bool countCard_ = false;
    int cardRead_ = 0;        // the number of the card read, 0 before a card read
    bool cardWiped_ = false;  // the card read was (or may have been) wiped, the account is not cancelled yet
    QByteArray serial_;       // the serial number of the card read
    AccountNow shown_;        // the account row as the form showed it or found it at the card read
};

extern FormSlot<tFRmzx> FRMzx;

// The account list's "注 销" for an account not in state 0 (the list deletes those itself):
// "无可注销帐户" when the list has no current account; otherwise opens the form modally for
// it while no instance exists.
void OpenCardCancellation(QWidget* owner, AccountSelection& list);

// The receipt "销卡票据" on the narrow roll.
struct CancellationReceipt {
    QString company;
    QString cardNo;
    QString name;
    QString personNo;
    QString balance;
    QString deposit;
    QString operatorName;
    QString time;
};
TableReport CancellationReceiptReport(const CancellationReceipt& receipt);
