#pragma once
// "人员查询" (tfrmsearchryxx): the account search. Its caption chooses its role: as
// "帐户信息查询" (the account list's search) the result replaces the rows of the account list;
// as "帐户余额查询" (the main menu's "帐户信息表" and the report centre) the result fills the
// form's own grid, goes to Excel on request and is previewed as the report "账户信息表".
#include <QDialog>

#include "accounts/accountquery.h"
#include "ui/formrunner.h"
#include "ui/reportlayer.h"

class AccountSelection;
class ListQueryModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;

inline const QString kAccountSearchCaption = QStringLiteral("帐户信息查询");
inline const QString kBalanceQueryCaption = QStringLiteral("帐户余额查询");

class tfrmsearchryxx : public QDialog {
    Q_OBJECT
public:
    // `list` receives the result in the role "帐户信息查询"; the balance query has none.
    tfrmsearchryxx(QWidget* owner, AccountSelection* list);

    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QComboBox* cbbmmc;
    QComboBox* cbbCardType;
    QComboBox* cbbLeave;
    QLineEdit* edtrybh;
    QLineEdit* edtryxm;
    QLineEdit* edtrfkh;
    QPushButton* btn3;  // "读卡"
    QLineEdit* edt1;
    QComboBox* cbbjf1;
    QLineEdit* edtrfye;
    QCheckBox* cb1;
    QCheckBox* cb2;
    QCheckBox* cb3;
    QCheckBox* cb4;
    QCheckBox* cb5;
    QCheckBox* cb6;
    QComboBox* cbpx1;
    QCheckBox* cb7;
    QCheckBox* chk1;
    QTableView* dbgrd1;
    QPushButton* btnsearch;
    QPushButton* btnclose;

    AccountSearchRole Role() const;
    void FormShow();
    void btnsearchClick();
    // What the controls ask for.
    AccountConditions Conditions() const;

private:
    void searchAccountList(const BoundSql& query);
    void searchBalances(const BoundSql& query);

    AccountSelection* list_;
    ListQueryModel* model_;
};

extern FormSlot<tfrmsearchryxx> FRMsearchryxx;

// The account list's search button: the search in the role "帐户信息查询", modal, acting on
// `list`.
void OpenAccountSearch(QWidget* owner, AccountSelection& list);
// The main menu's "帐户信息表" and the report centre: the search in the role "帐户余额查询",
// modal; nothing while a search form exists.
void OpenBalanceQuery(QWidget* owner);

// The report "账户信息表" (RPTrfye) over the rows of the balance query's model (every row is
// read).
TableReport AccountBalanceReport(ListQueryModel& rows, const QDate& from, const QDate& to);
