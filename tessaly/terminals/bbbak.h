#pragma once
// "灰记录明细表" (Tfrm_bb_Bak): the grey records with their persons, the settled records of the
// person chosen, and the settlement of the grey records listed.
#include <QDialog>

#include <optional>

#include "terminals/greyrecords.h"
#include "ui/formrunner.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class ListQueryModel;

class Tfrm_bb_Bak : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_bb_Bak(QWidget* owner);

    QLineEdit* edt1;    // 卡号
    QDateEdit* dtp1;    // 统计时间 from
    QDateEdit* dtp2;    // to
    QPushButton* btn1;  // "查询"
    QPushButton* btn5;  // "自动处理灰记录"
    QPushButton* btn3;  // "离开"
    QTableView* rzdbgrd1;
    QTableView* rzdbgrd2;
    ListQueryModel* qryBak;
    ListQueryModel* qrylssjInfo;

    void FormShow();
    void btn1Click();
    void btn5Click();
    void rzdbgrd1CellClick();

private:
    void openList(const std::optional<GreyFilter>& filter);

    std::optional<GreyFilter> listed_;  // the filter of the last opening
};

extern FormSlot<Tfrm_bb_Bak> frm_bb_Bak;

// Opens the form modally, maximised.
void OpenGreyRecords(QWidget* owner);
