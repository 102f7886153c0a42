// The terminal register form "机器设置": operators add, modify and delete the rows of jhsz,
// each saying how one consumption terminal is reached (serial line, TCP or the wireless
// server) and what kind of device it is. The form only reads and writes the database; it
// never talks to a terminal and takes no terminal lock.
#pragma once

#include "ui/formrunner.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class TIPEdit;

// "ADD" after 增加, "MODI" after 修改; the save step reads it. Kept while the program runs.
extern QString RegisterEditMode;

class tFRmjhsz : public QDialog
{
    Q_OBJECT
public:
    explicit tFRmjhsz(QWidget* owner);

    // 0 browse: grid and 增加/修改/删除; 1 entry: the panel with 保存/取消. Other values: nothing.
    void SetInputState(int state);

    // The handlers, as the buttons, the grid and the inputs run them.
    void sb_addClick();
    void sb_modiClick();
    void sb_saveClick();
    void sb_cancelClick();
    void sb_delClick();
    void dbgrd1CellClick();
    void cbb1Select();
    void cbb1Enter();
    void cbb3Enter();
    void cbxfjlxEnter();

    QTableView* dbgrd1;
    QFrame* Panel1;
    QLineEdit* edtjh;
    QComboBox* cbb1;
    QLabel* lblcbb3;
    QComboBox* cbb3;
    QLabel* lblIPEdit1;
    TIPEdit* IPEdit1;
    QLineEdit* edtwz;
    QComboBox* cbxfjlx;
    QPushButton* sb_add;
    QPushButton* sb_modi;
    QPushButton* sb_save;
    QPushButton* sb_cancel;
    QPushButton* sb_del;
    QPushButton* SpeedButton4;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The values of the grid's current row, trimmed; false when the register is empty.
    struct RegisterRow
    {
        QString jh, netType, netNo, wz, lx;
    };
    bool CurrentRow(RegisterRow& row) const;
    // Reloads qryjh and makes the row with this number current (the first row when none).
    void Reload(const QString& currentJh = {});
    void ClearPanel();
    // Refuses the entry with `text`, focusing `control`. Always false.
    bool Refuse(const QString& text, QWidget* control);
    bool CheckEntry();
    // The five values of the panel, as the row stores them.
    RegisterRow Entry() const;
    bool NumberTaken(const QString& jh) const;
    bool OtherSubsidyTerminal(const QString& exceptJh) const;

    QSqlQueryModel* qryjh;
};

extern FormSlot<tFRmjhsz> FRmjhsz;
