#pragma once
// "窗口机分组" (tfrmckjfz): named groups of consumption terminals, which the record lists and
// summaries filter by.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QWidget;

class tfrmckjfz : public QDialog {
    Q_OBJECT
public:
    explicit tfrmckjfz(QWidget* owner);

    QTableView* dg;
    QWidget* pnl;        // the panel of the three edits
    QLineEdit* edtzm;    // 组名
    QLineEdit* edtjh;    // 机号
    QLineEdit* edtbz;    // 备注
    QPushButton* btnadd;     // "增加"
    QPushButton* btnmodi;    // "修改"
    QPushButton* btnsave;    // "保存"
    QPushButton* btncancel;  // "取消"
    QPushButton* btndel;     // "删除"
    QPushButton* btnclose;   // "退出"

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Mode { Browse, Add, Modify };
    void reload();
    void copyCurrentRow();
    void setMode(Mode mode);
    bool terminalsAreValid();
    void btnaddClick();
    void btnmodiClick();
    void btnsaveClick();
    void btncancelClick();
    void btndelClick();

    QSqlQueryModel* qry;
    Mode mode_ = Mode::Browse;
};

extern FormSlot<tfrmckjfz> frmckjfz;
