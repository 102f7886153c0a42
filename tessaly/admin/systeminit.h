#pragma once
// The system initialisation "系统初始化": empties the chosen groups of tables, in one
// transaction, after the administrator's password (asked by the main window) and a
// confirmation; once confirmed, every other form of the operator is closed first.
#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>

#include "ui/formrunner.h"

class QCheckBox;
class QPushButton;

// The groups a run empties.
struct InitChoice {
    bool people = false;       // "人事资料"
    bool departments = false;  // "部门资料"
    bool records = false;      // "流水数据"
    bool log = false;          // "操作日志"
};

// Runs the initialisation in one transaction (a failing statement undoes it all).
void InitialiseSystem(const InitChoice& choice, const QSqlDatabase& connection);

// The custom person columns to drop: the zdysz names that the catalogue lists as ryxx
// columns (spelled as listed) and that the program's own schema does not define.
QStringList CustomColumnsToDrop(const QSqlDatabase& connection);

class tfrmsysteminit : public QDialog {
    Q_OBJECT
public:
    explicit tfrmsysteminit(QWidget* owner);

    QCheckBox* ck1;
    QCheckBox* ck2;
    QCheckBox* ck3;
    QCheckBox* ck4;
    QCheckBox* chk1;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void cmdOKClick();
};

extern FormSlot<tfrmsysteminit> frmsysteminit;
