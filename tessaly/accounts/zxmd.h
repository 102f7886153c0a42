#pragma once
// "注销卡名单" (tFRMzxmd): the cancelled accounts (state 64). Recycling one deletes its
// records, its operation-log lines, its pending push rows and the account itself, and writes
// its own log line, in one transaction; its blacklist, replacement and cancellation rows
// stay.
#include <QDialog>

#include "ui/formrunner.h"

class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;

class tFRMzxmd : public QDialog {
    Q_OBJECT
public:
    explicit tFRMzxmd(QWidget* owner);

    QTableView* DBGrid1;
    QStatusBar* sb;
    QPushButton* btnhs;     // " 回 收 "
    QPushButton* btnall;    // "全部回收"
    QPushButton* btnclose;  // "离 开"

    void FormShow();
    void btnhsClick();
    void btnallClick();

private:
    struct Listed {
        qint64 ryid = 0;
        QString cardNo;
        QString name;
    };
    Listed listed(int row) const;
    bool recycle(const Listed& account);

    QStandardItemModel* qryzxmd;
};

extern FormSlot<tFRMzxmd> FRMzxmd;

// The main menu's "已销卡回收": opens the list modally while no instance exists.
void OpenCancelledCardList(QWidget* owner);
