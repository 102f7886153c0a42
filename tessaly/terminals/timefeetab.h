#pragma once
// The page "计时收费费率" of the device-settings form: the time-based fee rates of the ten card
// levels (grid `rzdbgrdTimeFee`), the dialog that changes one level (`btnEditTimeFee`
// "修改设置" or a double click) and the push `btnDownTimeFee` "下传费率".
#include <QWidget>

#include <vector>

#include "terminals/settingtables.h"

class DevicePress;
class QPushButton;
class QTableView;
class SettingGrid;

class TimeFeeTab : public QWidget {
    Q_OBJECT
public:
    // `press` runs the push (none: the push does nothing).
    explicit TimeFeeTab(DevicePress* press = nullptr, QWidget* parent = nullptr);

    // `OpenTimeFeeGrid`: reads the levels again. Throws DbError.
    void OpenTimeFeeGrid();
    const std::vector<TimeFeeRow>& Rows() const { return rows_; }

    QTableView* rzdbgrdTimeFee;
    QPushButton* btnEditTimeFee;  // "修改设置"
    QPushButton* btnDownTimeFee;  // "下传费率"

private:
    void btnEditTimeFeeClick();
    void btnDownTimeFeeClick();

    DevicePress* press_;
    SettingGrid* grid_;
    std::vector<TimeFeeRow> rows_;
};
