#pragma once
// "帐户明细" (tFRmryxxmx): everything about the account selected in the account list, read
// only: its data, its deposit and withdrawal records, its consumption records, all its
// records, and the operation-log lines about its card.
#include <QDialog>
#include <QHash>

#include "ui/formrunner.h"

class AccountSelection;
class ShortListModel;
class QLabel;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TMyGrid;

class tFRmryxxmx : public QDialog {
    Q_OBJECT
public:
    tFRmryxxmx(QWidget* owner, qint64 accountId);

    QTabWidget* pgc;
    TMyGrid* MyGrid1;       // "增减情况"
    QTableView* DBGrid2;    // "消费情况"
    QTableView* DBGrid3;    // "资金流量"
    QTreeWidget* ListView1; // "日志操作"

    // The value label of a field of page "基本资料" (rybh, ryxm, rfye, password, ...), and the
    // captions that depend on the card kind (blje, LimitMoney).
    QLabel* Shown(const QString& field) const { return shown_.value(field); }
    QLabel* Caption(const QString& field) const { return captions_.value(field); }

    // Fills every page from the database.
    void FormShow();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showAccount();
    void fillLog(const QString& cardNo);

    qint64 accountId_;
    QString password_;
    QHash<QString, QLabel*> shown_;
    QHash<QString, QLabel*> captions_;
    ShortListModel* qryzjk_;
    ShortListModel* qryxfls_;
    ShortListModel* qryzjll_;
};

extern FormSlot<tFRmryxxmx> FRMryxxmx;

// The account list's double click: the detail form of the list's current account, modal,
// when the list has one and no detail form exists.
void OpenAccountDetail(QWidget* owner, AccountSelection& list);
