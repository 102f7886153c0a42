#pragma once
// The subsidy receipt statement "补贴领取信息表" (TfrmSubEmpRep): for the accounts its
// condition dialog chose, whether each received a company subsidy in the period, with the
// amount received or due; the list comes from the table TempTabSub of the report connection
// joined to the accounts, read to its end. Export and print.
#include <QDate>
#include <QDialog>

#include "core/money.h"
#include "ui/formrunner.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TfrmSubEmpRep : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSubEmpRep(QWidget* owner);
    ~TfrmSubEmpRep() override;

    QPushButton* btnsearch;    // " 查 找 "
    QPushButton* btnBTNexcel;  // "EXCEL"
    QPushButton* btnPrint;     // "列 印"
    QPushButton* btnclose;     // "离 开"
    QTableView* rzdbgrdSub;
    QLabel* txtlbl;            // the status line

    // Shows the condition dialog; on OK the list and its period are the new search's.
    // Returns whether the dialog ended with OK.
    bool AskConditions();
    // Reads the statement the dialog has just written, for the period `first` to `last`
    // (qrySubAfterOpen). A database error passes to the caller as DbError.
    void ShowStatement(const QDate& first, const QDate& last);

    struct Totals {
        int received = 0;
        Money receivedSum;
        int notReceived = 0;
        Money notReceivedSum;
    };
    const Totals& StatementTotals() const { return totals_; }

private:
    void btnBTNexcelClick();
    void btnPrintClick();

    QStandardItemModel* model_;
    QList<Money> amounts_;  // SubMoney of each row
    QDate first_;
    QDate last_;
    Totals totals_;
};

extern FormSlot<TfrmSubEmpRep> frmSubEmpRep;

// Opens the statement modally (menu "补贴领取信息表"): a new statement asks for its
// conditions first and does not open when they are cancelled.
void OpenSubsidyStatement(QWidget* owner);
