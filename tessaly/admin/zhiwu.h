#pragma once
// The code-table form (tfrmzhiwu) for posts, ethnicities or native places: the table is
// the one FRMfuncpub().CodeTable names when the form is created ("zhiwu", "mz", "jg").
#include <QDialog>

#include "core/codetables.h"
#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QWidget;

class tfrmzhiwu : public QDialog {
    Q_OBJECT
public:
    explicit tfrmzhiwu(QWidget* owner);

    QTableView* dg;
    QWidget* pnl;        // the panel of the two edits
    QLineEdit* edtcode;  // 编号
    QLineEdit* edtname;  // 名称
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
    void btnaddClick();
    void btnmodiClick();
    void btnsaveClick();
    void btncancelClick();
    void btndelClick();

    const CodeTableInfo& info_;
    QSqlQueryModel* qry;
    Mode mode_ = Mode::Browse;
    int modifiedCode_ = 0;     // the row "修改" chose
    QString modifiedName_;
};

extern FormSlot<tfrmzhiwu> frmzhiwu;
