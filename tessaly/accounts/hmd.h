#pragma once
// "黑名单" (tfrmhmd): the card numbers the terminals must refuse (hmd), with the holder's
// name and department, and the push of one entry or of all of them to terminals through
// the terminal choice form. The form itself writes nothing.
#include <QDialog>

#include "ui/formrunner.h"

class ShortListModel;
class QPushButton;
class QStatusBar;
class QTableView;

inline const QString kPushOneCaption = QStringLiteral("选择要提交黑名单的机号");
inline const QString kPushAllCaption = QStringLiteral("选择要提交所有黑名单的机号");

class tfrmhmd : public QDialog {
    Q_OBJECT
public:
    explicit tfrmhmd(QWidget* owner);

    QTableView* DBGrid1;
    QStatusBar* sb;
    QPushButton* btntj;    // "提交单个"
    QPushButton* btn1;     // "提交所有"
    QPushButton* btnclose; // "离 开"

    // Opens the rows and counts them.
    void FormShow();
    void btntjClick();
    void btn1Click();
    // The card number of the current row; empty without one.
    QString CurrentCardNo() const;

private:
    ShortListModel* qryhmd_;
};

extern FormSlot<tfrmhmd> FRMhmd;

// The main window's toolbar button "黑名单": the blacklist, modal.
void OpenBlacklist(QWidget* owner);
