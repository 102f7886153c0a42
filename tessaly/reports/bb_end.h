#pragma once
// The transaction statement "交易信息表" (Tfrm_bb_End): the records of a period summed by
// group and kind, with what the accounts hold now, built into the table RepAllMoney of the
// report connection, shown in a grid and printed. The run goes month by month; leaving
// stops it and keeps the earlier statement.
#include <QDate>

#include <QVariantList>

#include "reports/slicedialog.h"
#include "ui/formrunner.h"

class QDateEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

class Tfrm_bb_End : public SliceDialog {
    Q_OBJECT
public:
    explicit Tfrm_bb_End(QWidget* owner);
    ~Tfrm_bb_End() override;

    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QPushButton* btn1;  // "查询"
    QPushButton* btn3;  // "列印"
    QPushButton* btn2;  // "离开"
    QProgressBar* pb1;
    QTableView* dbgrd1;

    // The rows shown, as written into RepAllMoney (caption, count, amount).
    const QList<QVariantList>& Rows() const { return rows_; }

private:
    void btn1Click();
    void btn3Click();

    QStandardItemModel* model_;
    QList<QVariantList> rows_;
    QDate first_;  // the period of the last statement
    QDate last_;
};

extern FormSlot<Tfrm_bb_End> frm_bb_End;

// Opens the transaction statement modally (menu "交易信息表").
void OpenTransactionStatement(QWidget* owner);
