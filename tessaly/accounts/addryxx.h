#pragma once
// "新增人员信息" / "修改人员信息" (tfrmaddryxx): opens an account and issues its card in one
// step, or changes the account selected in the account list and rewrites the data on its card.
// The card is written first; the account row, its record rows and the log row follow in one
// database transaction. When that transaction fails after a card was issued, the card is
// cleared again, so that no live card exists that the database does not know.
#include <QDialog>
#include <QString>

#include <optional>

#include "core/money.h"
#include "ui/formrunner.h"

class AccountSelection;
class CardOperation;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct CardAccountRecord;
struct CardEditRecord;

class tfrmaddryxx : public QDialog {
    Q_OBJECT
public:
    // `editMode` "add" opens a new account; any other value modifies the list's current one.
    tfrmaddryxx(QWidget* owner, const QString& editMode, AccountSelection& list);

    QLineEdit* edtrybh;
    QLineEdit* edtryxm;
    QLineEdit* edtrfkh;
    QPushButton* btnAutoCardNo;
    QComboBox* cbbmmc;
    QPushButton* btn1;  // the department picker
    QComboBox* cbbCardType;
    QComboBox* cbbLeave;
    QLabel* lblCS;
    QLineEdit* edtExecCnt;
    QLabel* lblJF;
    QLineEdit* edtrfye;
    QLineEdit* edtyj;
    QComboBox* cbzhiwu;
    QComboBox* cbmz;
    QComboBox* cbjg;
    QLineEdit* edt2;  // phone
    QLineEdit* edt1;  // identity-card number
    QLineEdit* edt3;  // note
    QDateEdit* dtp1;  // validity
    QLineEdit* edt7;  // consumption password
    QLabel* lblLimitCnt;
    QLineEdit* edtxfxe;
    QLabel* lblLimitCnt1;
    QLabel* lblBL;
    QLineEdit* edt6;
    QLabel* lblBLDW;
    QSpinBox* se1;
    QSpinBox* se2;
    QSpinBox* se3;
    QSpinBox* se4;
    QPushButton* btnSub;  // "提交(&S)"
    QPushButton* btn4;    // "退出(&E)"

    void FormShow();
    void cbbCardTypeSelect();
    void btnAutoCardNoClick();
    void btn1Click();
    // Entering one of these boxes reloads its list and clears its choice.
    void cbbmmcEnter();
    void codeBoxEnter(QComboBox* box);
    // Ctrl+F8: the password in clear, with the focus.
    void ShowPassword();
    void btnSubClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry;

    void buildLayout();
    void showAccount();
    void prepareNewAccount();
    std::optional<Entry> checkCommon();
    bool personNumberTaken(const Entry& entry) const;
    void addAccount(const Entry& entry);
    void modifyAccount(const Entry& entry);
    qint64 storeNewAccount(const Entry& entry, const CardOperation& operation);
    void storeChanges(const Entry& entry);
    void printReceipt(const Entry& entry) const;
    CardAccountRecord accountRecord(const Entry& entry) const;
    CardEditRecord editRecord(const Entry& entry) const;

    const bool adding_;
    AccountSelection& list_;
    qint64 ryid_ = 0;  // modify: the account changed
};

extern FormSlot<tfrmaddryxx> FRMaddryxx;

// Opens the form modally while no instance exists (the account list's " 新 增 " with "add",
// "修 改" with "modi").
void OpenAccountEntry(QWidget* owner, const QString& editMode, AccountSelection& list);
