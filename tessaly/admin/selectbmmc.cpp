/*
 * Lets the operator pick a department from the company's tree and returns the choice in the shared
 * SelectedDept. The field is set on select and left empty on exit or any other close.
 * SelectDepartment clears the field and then opens the picker modally.
 */
#include "admin/selectbmmc.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "admin/bmxx.h"
#include "core/funcpub.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"

FormSlot<tfrmselectbmmc> frmselectbmmc;

tfrmselectbmmc::tfrmselectbmmc(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmselectbmmc"));
    setWindowTitle(QStringLiteral("选择部门"));
    resize(360, 460);
    tv = new QTreeWidget(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto makeButton = [this](const char* name, const QString& caption) { return NewButton(this, name, caption); };
    btnselect = makeButton("btnselect", QStringLiteral("选择(&S)"));
    btnexit = makeButton("btnexit", QStringLiteral("退出(&E)"));
    btnmaintain = makeButton("btnmaintain", QStringLiteral("部门信息维护"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnmaintain);
    buttons->addStretch();
    buttons->addWidget(btnselect);
    buttons->addWidget(btnexit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tv, 1);
    layout->addLayout(buttons);

    connect(btnselect, &QPushButton::clicked, this, Guarded(this, &tfrmselectbmmc::btnselectClick));
    // Double-clicking a node selects it through the same checks as the button.
    connect(tv, &QTreeWidget::itemDoubleClicked, this, Guarded(this, &tfrmselectbmmc::btnselectClick));
    connect(btnexit, &QPushButton::clicked, this, Guarded(this, &tfrmselectbmmc::btnexitClick));
    connect(btnmaintain, &QPushButton::clicked, this, Guarded(this, &tfrmselectbmmc::btnmaintainClick));
    ReleaseOnClose(this, frmselectbmmc, OnClose::Free);
    reload();
}

void tfrmselectbmmc::reload()
{
    ShowingDbErrors([this] {
        LoadDeptTree(tv, FRMfuncpub().CompanyName);
        tv->expandAll();
        // The first top-level item starts current; if it is at level 0, select refuses it until
        // another node is chosen.
        tv->setCurrentItem(tv->topLevelItem(0));
    });
}

void tfrmselectbmmc::btnselectClick()
{
    QTreeWidgetItem* node = tv->currentItem();
    // A missing current item or a node at level 0 cannot be chosen, and the dialog stays open.
    if (!node || DeptNodeLevel(node) == 0) {
        ShowWarning(QStringLiteral("总公司级不能被选中"));
        return;
    }
    // The caller receives the node's visible text.
    FRMfuncpub().SelectedDept = node->text(0);
    accept();
}

void tfrmselectbmmc::btnexitClick()
{
    FRMfuncpub().SelectedDept.clear();
    reject();
}

void tfrmselectbmmc::btnmaintainClick()
{
    OpenForm(frmbmxx, this, Showing::Modal);
    // The tree is rebuilt after the maintenance form closes, so new or renamed departments can be
    // chosen at once.
    reload();
}

void SelectDepartment(QWidget* owner)
{
    // Closing the picker by its window frame is leaving it without a choice too.
    FRMfuncpub().SelectedDept.clear();
    OpenForm(frmselectbmmc, owner, Showing::Modal);
}
