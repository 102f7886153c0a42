#pragma once
// "个人增减款" (TFRMgrzjk): money, subsidy or counts onto one card and off it. The card is
// read, the kind and amount chosen; the submission checks the limits against the card read
// again, clears an outdated subsidy when the settings ask for it, writes the card, then
// records the row, the log and the new balance in one database transaction.
#include <QDialog>

#include <optional>

#include "core/money.h"
#include "ui/formrunner.h"

class CardJournalEntry;
class QComboBox;
class QDate;
class QLabel;
class QLineEdit;
class QPushButton;

class TFRMgrzjk : public QDialog {
    Q_OBJECT
public:
    explicit TFRMgrzjk(QWidget* owner);

    // The account of the card read.
    int PersonId = 0;
    QString CardKind;
    // The card's counter read at submission, raised by one before each card write.
    int CardCounter = 0;

    QLineEdit* edtrybh;
    QLineEdit* edtryxm;
    QLineEdit* edtrfkh;
    QLineEdit* edtDepart;
    QLineEdit* edtCardType;
    QLineEdit* edtLeave;
    QLineEdit* edtSurCnt;
    QLineEdit* edtrfye;
    QLineEdit* edtMrfye;
    QLineEdit* edtrfzt;
    QComboBox* cbxffs;
    QLabel* lblZJInfo;
    QLineEdit* edtje;
    QLabel* lbl7;
    QComboBox* cbb1;
    QLabel* lbljh;
    QLineEdit* edtjh;
    QLineEdit* edtAddCnt;
    QLabel* lbl6;
    QPushButton* btnReadCard;  // "读卡(F4)"
    QPushButton* btnSub;       // "提交(F5)"
    QPushButton* btnExit;      // "离开(F8)"

    void FormShow();
    void btnReadCardClick();
    void cbxffsSelect();
    void btnSubClick();

private:
    struct Operation;
    struct CardReading {
        int cardNo = 0;
        int cash = 0;
        int subsidy = 0;
        int counter = 0;
    };

    void showAccount(int cardNo, const CardReading& card);
    void prepareForState(int state);
    std::optional<Operation> checkInput();
    bool submit(Operation& op);
    std::optional<CardReading> readCardOfAccount();
    std::optional<bool> subsidyIsOutdated(const QDate& currentSubsidy);
    bool clearOldSubsidy(Operation& op, const CardReading& card);
    bool writeCard(const Operation& op, int subtract, int amount, int counter) const;
    bool confirmCardWrite(const Operation& op, Money expected, bool subsidyPurse);
    void repairCounter();
    // `journal`: the operation's entry, settled with the failure line when the database fails.
    bool recordOperation(const Operation& op, CardJournalEntry& journal);
    void printReceipt(const Operation& op) const;
    void requireNewReading();

    int accountState_ = 0;  // rfzt as read again just before the card write
};

extern FormSlot<TFRMgrzjk> FRMgrzjk;

// Opens the form modally while no instance exists (the deposit list's "个人增减").
void OpenPersonalDeposit(QWidget* owner);
