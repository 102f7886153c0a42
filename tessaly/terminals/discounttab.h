#pragma once
// The discount page "设置打折信息" of the device-settings form: the discount per card level
// (grid `rzdbgrd1`), the edit `edt5` that changes the current level's discount on Enter, and
// the push `btn9` "下传打折信息".
#include <QWidget>

#include <vector>

#include "terminals/settingtables.h"

class DevicePress;
class QLineEdit;
class QPushButton;
class QTableView;
class SettingGrid;

class DiscountTab : public QWidget {
    Q_OBJECT
public:
    // `press` runs the push (none: the push does nothing).
    explicit DiscountTab(DevicePress* press = nullptr, QWidget* parent = nullptr);

    // Reads the discounts again (qryzk). Throws DbError.
    void OpenDiscounts();
    const std::vector<DiscountRow>& Rows() const { return rows_; }

    QTableView* rzdbgrd1;
    QLineEdit* edt5;     // "折扣比率："
    QPushButton* btn9;   // "下传打折信息"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rzdbgrd1CellClick();
    void edt5Enter();
    void btn9Click();

    DevicePress* press_;
    SettingGrid* grid_;
    std::vector<DiscountRow> rows_;
};
