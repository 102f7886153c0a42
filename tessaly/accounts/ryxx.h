#pragma once
// "帐户信息" (tfrmryxx): the account list, the hub of the card-account operations. The
// accounts of the company or of one branch of the department tree, each marked with the
// icon of its card state; the toolbar follows the state of the current row, and the forms it
// opens act on that row (the list is their AccountSelection). A not-submitted account gets
// its card here (single submission) or in the batch form.
#include <QDialog>
#include <QPixmap>

#include "accounts/accountselection.h"
#include "ui/formrunner.h"

class AccountListModel;
class QAction;
class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The icon of a card state in the list's state column; a null pixmap for Normal (32) and
// for codes outside the table.
QPixmap CardStateIcon(int state);

class tfrmryxx : public QDialog, public AccountSelection {
    Q_OBJECT
public:
    explicit tfrmryxx(QWidget* owner);
    ~tfrmryxx() override;

    // What an issue to the current row came to.
    enum class IssueOutcome {
        Issued,        // card written, row state 32, logged
        ReaderFault,   // no card could be read (ReadCardNo has said so)
        NotBlank,      // the card on the reader carries data
        WriteFailed,   // OpenCard failed (told here); a card that took the write all the same is cleared
        Refused,       // the row cannot be issued (told here): not state 0 any more, no valid card data
        NotRecorded,   // card written, the database did not take it; the card is cleared (told here)
    };

    QTreeWidget* tv;
    QTableView* rzdbgrd1;
    QLabel* sbPanel0;  // "共有n人"
    QToolButton* btnadd;
    QToolButton* btnmodi;
    QToolButton* btngs;
    QToolButton* btnjg;
    QToolButton* btnhk;
    QToolButton* btnzx;
    QToolButton* btn7;
    QToolButton* btnsearch;
    QToolButton* btntj;
    QMenu* pm1;
    QAction* mniN1;
    QAction* mniN2;
    QToolButton* btnhmd;
    QToolButton* btnkcz;
    QToolButton* btnBTBexcel;
    QToolButton* btnclose;

    AccountListModel* qryryxx;

    // Opens the list on every account.
    void RefreshAccounts();
    // Issues a card to the current row from the card on the reader.
    IssueOutcome IssueFromRow();
    // Makes the account's row current; false when the list does not show it.
    bool SelectAccount(qint64 ryid);
    // The state of the current row; -1 without one.
    int CurrentState() const;
    int RowCount() const;
    // The accounts of the rows in the order the grid shows them.
    QList<qint64> ShownAccounts() const;

    void tvClick(QTreeWidgetItem* item);
    void dsDataChange();
    void ToolButton1Click();
    void btnmodiClick();
    void btngsClick();
    void btnjgClick();
    void btnhkClick();
    void btnzxClick();
    void btn7Click();
    void btnsearchClick();
    void BTNtjClick();
    void mniN2Click();
    void btnhmdClick();
    void btnkczClick();
    void btnBTBexcelClick();
    void rzdbgrd1DblClick();

    // AccountSelection.
    bool HasCurrentAccount() const override;
    qint64 CurrentAccountId() const override;
    void AccountChanged(qint64 ryid) override;
    void AccountAdded(qint64 ryid) override;
    void AccountRemoved(qint64 ryid) override;
    void ShowAccounts(const BoundSql& query) override;

private:
    void buildToolBar();
    QToolButton* addButton(const char* name, const QString& caption, int icon);
    void openList(const BoundSql& statement);
    void qryryxxAfterOpen();
    void deleteNotSubmitted();
    int currentRow() const;

    // The forms of the account entry, replacement, cancellation, search and detail.
    void openAccountEntry(const QString& mode);
    void openReplacement();
    void openCancellation();
    void openAccountSearch();
    void openAccountDetail();

    QSortFilterProxyModel* sorted_;
};

extern FormSlot<tfrmryxx> frmryxx;

// The main window's "帐户管理": the list, created when its slot is empty, shown modally and
// maximised.
void OpenAccountList(QWidget* owner);
