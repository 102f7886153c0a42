#pragma once
// The menu page "设置菜单信息" of the device-settings form: the menu items (grid `rzdbgrd2`),
// the editor of the current item (`btn14` "修  改" or a double click) and the push `btn13`
// "下传菜单信息".
#include <QWidget>

#include <vector>

#include "terminals/settingtables.h"

class DevicePress;
class QPushButton;
class QTableView;
class SettingGrid;

class MenuTab : public QWidget {
    Q_OBJECT
public:
    // `press` runs the push (none: the push does nothing).
    explicit MenuTab(DevicePress* press = nullptr, QWidget* parent = nullptr);

    // Reads the menu again (qrycd). Throws DbError.
    void OpenMenu();
    const std::vector<MenuItem>& Items() const { return items_; }

    QTableView* rzdbgrd2;
    QPushButton* btn13;  // "下传菜单信息"
    QPushButton* btn14;  // "修  改"

private:
    void btn14Click();
    void btn13Click();

    DevicePress* press_;
    SettingGrid* grid_;
    std::vector<MenuItem> items_;
};
