#pragma once
// The dialog "计时收费费率" (TfrmTimeFee): one card level's time-based fee rates. It edits its
// own copy of the level's record; after 保存 (result OK) the caller reads the edited record
// back with Rates(). Amounts are refused at 保存 when a terminal could not hold them.
#include <QDialog>

#include "terminals/devicepayloads.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmTimeFee : public QDialog {
    Q_OBJECT
public:
    // `CreateForType`: a new dialog owned by `owner` with a copy of `rates`; the caller frees it.
    static TfrmTimeFee* CreateForType(QWidget* owner, const TTimeMoney& rates);

    const TTimeMoney& Rates() const { return rates_; }

    QCheckBox* chkIsDown;
    QLineEdit* edtMaxFee;
    QSpinBox* seFreeTime;
    QCheckBox* chkFreeTimeIsFee;
    QSpinBox* seFirstHour;
    QSpinBox* seFirstMinute;
    QLineEdit* edtFirstFee;
    QSpinBox* seOtherHour;
    QSpinBox* seOtherMinute;
    QLineEdit* edtOtherFee;
    QPushButton* btn1;  // 保存
    QPushButton* btn2;  // 退出

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfrmTimeFee(QWidget* owner, const TTimeMoney& rates);
    void FormShow();
    void btn1Click();

    TTimeMoney rates_;
};
