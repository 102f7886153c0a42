#pragma once
// "用餐时段设定" (tfrmycsd): the start and end times of the four meal periods. Closing loads
// the settings again, so that the program's periods follow at once.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

class tfrmycsd : public QDialog {
    Q_OBJECT
public:
    explicit tfrmycsd(QWidget* owner);

    QTableView* dbgrd1;
    QLineEdit* Edtsdmc;  // 时段名称
    QLineEdit* edtkssj;  // 开始时间
    QLineEdit* edtjssj;  // 结束时间
    QPushButton* btnmodi;   // "修改"
    QPushButton* btnsave;   // "保存"
    QPushButton* btnclose;  // "退出"

private:
    void reload();
    void copyCurrentRow();
    void setEditing(bool editing);
    void btnmodiClick();
    void btnsaveClick();

    QSqlQueryModel* qry;
    bool editing_ = false;
};

extern FormSlot<tfrmycsd> frmycsd;
