/*
 * Shows the menu items in a three-column grid, opens the item editor for the current row, and
 * pushes the whole menu to the press's targets. OpenMenu reads the items into items_ and fills the
 * grid in that same order, so a grid row indexes items_ directly. Both the editor and the push
 * read items_, which is refreshed only by OpenMenu, and an accepted edit calls OpenMenu again.
 */
#include "terminals/menutab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "pellick/pellick.h"
#include "terminals/modimenu.h"
#include "terminals/settinggrid.h"
#include "terminals/tablepushes.h"
#include "ui/formhelpers.h"

MenuTab::MenuTab(DevicePress* press, QWidget* parent)
    : QWidget(parent)
    , btn13(NewButton(this, "btn13", QStringLiteral("下传菜单信息")))
    , btn14(NewButton(this, "btn14", QStringLiteral("修  改")))
    , press_(press)
    , grid_(new SettingGrid(this, "rzdbgrd2",
                            {QStringLiteral("菜单编号"), QStringLiteral("菜单名称"), QStringLiteral("菜单价格（元）")}))
{
    setObjectName(QStringLiteral("menuTab"));
    rzdbgrd2 = grid_->view();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn13);
    buttons->addWidget(btn14);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rzdbgrd2, 1);
    layout->addLayout(buttons);

    // Both the button and a double click run btn14Click through ShowingDbErrors, since a reread
    // after an accepted edit can throw DbError.
    connect(btn14, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn14Click(); }); });
    connect(btn13, &QPushButton::clicked, this, Guarded(this, &MenuTab::btn13Click));
    connect(rzdbgrd2, &QTableView::doubleClicked, this, [this] { ShowingDbErrors([this] { btn14Click(); }); });
}

void MenuTab::OpenMenu()
{
    items_ = ReadMenu();
    QList<QStringList> texts;
    for (const MenuItem& item : items_)
        texts << QStringList{QString::number(item.number), item.name, item.price.ToText()};
    grid_->Fill(texts);
}

// Each opening makes a fresh editor, owned by the form: a closed one stays hidden until the
// form goes.
void MenuTab::btn14Click()
{
    const int row = grid_->CurrentRow();
    if (row < 0) return;
    // FRMmodimenu is reassigned on each opening; the row is valid because the grid was filled from
    // items_ in order.
    FRMmodimenu = new TFRMmodimenu(window(), items_[std::size_t(row)]);
    if (formRunner().runModal(*FRMmodimenu) == QDialog::Accepted) OpenMenu();
}

// The whole menu to each terminal in frames of at most 20 items; a terminal that refuses a
// frame is not sent the rest.
void MenuTab::btn13Click()
{
    // A tab built without a press ignores the push.
    if (!press_) return;
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // The targets are checked first, so a bad target list is reported before an empty menu.
    if (items_.empty())
        return ShowWarning(QStringLiteral("该设备号无对应菜单信息可供下发，请在窗口机登记中添加该设备信息！"));
    const TablePush push = MenuPush(items_);
    if (push.refusal) {
        // The grid is moved to the offending row before the warning, so the operator sees which
        // item was refused.
        grid_->ShowRow(push.refusedRow);
        return ShowWarning(*push.refusal);
    }
    PushPlan plan;
    plan.targets = *targets;
    plan.line = PushLines(QStringLiteral("号机下传菜单成功！"), QStringLiteral("号机下传菜单失败！"));
    RunTablePush(*press_, std::move(plan), SetMenuMode, push.frames, rzdbgrd2);
}
