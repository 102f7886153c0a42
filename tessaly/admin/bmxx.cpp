/*
 * Edits the department tree. The form loads the tree from the shared lists, and the popup menu and
 * the toolbar buttons run the same three actions. Each node routine takes the tree's current item,
 * passes its level and text to the department functions, and changes the node only when the result
 * is DeptEdit::Done; any other result shows a message or does nothing. Closing the form reloads
 * the shared lists and, when one is hooked, the main window's account list.
 */
#include "admin/bmxx.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/departments.h"
#include "core/funcpub.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "ui/inputbox.h"

FormSlot<tfrmbmxx> frmbmxx;

namespace {

const QString kNameExists = QStringLiteral("该部门名称已存在");
const QString kInUse = QStringLiteral("该部门名称帐户信息已有帐户调用，不允许删除！");

QTreeWidgetItem* Selected(QTreeWidget* tree)
{
    return tree->currentItem();
}

} // namespace

int DeptNodeLevel(const QTreeWidgetItem* node)
{
    // Counts the node's ancestors: the root is 0, its child 1, its grandchild 2; a null node also
    // gives 0.
    int level = 0;
    for (const QTreeWidgetItem* up = node ? node->parent() : nullptr; up; up = up->parent())
        ++level;
    return level;
}

void AddDeptNode(QTreeWidget* tree, const QString& name)
{
    QTreeWidgetItem* parent = Selected(tree);
    // Without a selection nothing is added, in the database or in the tree.
    if (!parent)
        return;
    const int level = DeptNodeLevel(parent);
    // A node at kSectionLevel or deeper cannot take children; the database is not touched then.
    if (level >= kSectionLevel) {
        ShowWarning(QStringLiteral("不能再增加了部门"));
        return;
    }
    // AddDepartment gets the parent's level and text; any result other than NameExists or Done
    // returns silently with the tree unchanged.
    switch (AddDepartment(level, parent->text(0), name)) {
    case DeptEdit::NameExists:
        ShowWarning(kNameExists);
        return;
    case DeptEdit::Done:
        break;
    default:
        return;
    }
    // The node shows the trimmed name, and becomes current so that a further edit acts on it.
    auto* node = new QTreeWidgetItem(parent, {name.trimmed()});
    parent->setExpanded(true);
    tree->setCurrentItem(node);
}

bool RenameDeptNode(QTreeWidget* tree, const QString& newName)
{
    QTreeWidgetItem* node = Selected(tree);
    if (!node)
        return false;
    switch (RenameDepartment(DeptNodeLevel(node), node->text(0), newName)) {
    case DeptEdit::IsRoot:
        ShowWarning(QStringLiteral("此级不能修改"));
        return false;
    case DeptEdit::NameExists:
        ShowWarning(kNameExists);
        return false;
    case DeptEdit::Done:
        node->setText(0, newName.trimmed());
        return true;
    default:
        return false;
    }
}

void DeleteDeptNode(QTreeWidget* tree)
{
    QTreeWidgetItem* node = Selected(tree);
    if (!node)
        return;
    switch (DeleteDepartment(DeptNodeLevel(node), node->text(0))) {
    case DeptEdit::IsRoot:
        ShowWarning(QStringLiteral("头节点不能被删除"));
        return;
    case DeptEdit::InUse:
        ShowError(kInUse, QStringLiteral("警告"));
        return;
    case DeptEdit::Done:
        // Deleting the item also removes every child item under it from the tree.
        delete node;
        return;
    default:
        return;
    }
}

tfrmbmxx::tfrmbmxx(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmbmxx"));
    setWindowTitle(QStringLiteral("部门信息"));
    resize(420, 480);

    auto makeButton = [this](const char* name, const QString& caption) { return NewButton(this, name, caption); };
    btnadd = makeButton("btnadd", QStringLiteral("增加"));
    btnmodi = makeButton("btnmodi", QStringLiteral("修改"));
    btndel = makeButton("btndel", QStringLiteral("删除"));
    btnclose = makeButton("btnclose", QStringLiteral("离开"));
    auto* toolbar = new QHBoxLayout;
    for (QPushButton* b : {btnadd, btnmodi, btndel, btnclose})
        toolbar->addWidget(b);
    toolbar->addStretch();

    tv = new QTreeWidget(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setContextMenuPolicy(Qt::CustomContextMenu);
    pm = new QMenu(this);
    pm->setObjectName(QStringLiteral("pm"));
    auto menuItem = [this](const char* name, const QString& caption) {
        QAction* action = pm->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    N1 = menuItem("N1", QStringLiteral("添加"));
    N2 = menuItem("N2", QStringLiteral("修改"));
    N3 = menuItem("N3", QStringLiteral("删除"));
    // The request reports a position in viewport coordinates, so it is mapped from the viewport to
    // place the menu under the cursor.
    connect(tv, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pm->popup(tv->viewport()->mapToGlobal(at)); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(tv, 1);

    connect(N1, &QAction::triggered, this, [this] { ShowingDbErrors([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { ShowingDbErrors([this] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { ShowingDbErrors([this] { N3Click(); }); });
    // The buttons trigger the menu actions, so both paths run the same wrapped handler.
    connect(btnadd, &QPushButton::clicked, N1, Guarded(N1, &QAction::trigger));
    connect(btnmodi, &QPushButton::clicked, N2, Guarded(N2, &QAction::trigger));
    connect(btndel, &QPushButton::clicked, N3, Guarded(N3, &QAction::trigger));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, frmbmxx, OnClose::Free);

    ShowingDbErrors([this] {
        // The lists are reloaded before the tree is built from them; the top item is then
        // selected, so adding works without a click first.
        FRMfuncpub().LoadLists();
        LoadDeptTree(tv, FRMfuncpub().CompanyName);
        tv->setCurrentItem(tv->topLevelItem(0));
    });
}

void tfrmbmxx::N1Click()
{
    // The null check is needed on its own because DeptNodeLevel accepts null. Adding is allowed
    // only from the company level, so AddDeptNode's depth limit is never reached from this form.
    if (DeptNodeLevel(tv->currentItem()) != kCompanyLevel || !tv->currentItem()) {
        ShowWarning(QStringLiteral("请从总公司级增加部门！"));
        return;
    }
    const QString prompt = QStringLiteral("输入名称   ");
    const QString name = InputBox(this, prompt, prompt);
    if (!name.isEmpty())
        AddDeptNode(tv, name);
}

void tfrmbmxx::N2Click()
{
    QTreeWidgetItem* node = tv->currentItem();
    if (!node || DeptNodeLevel(node) == kCompanyLevel) {
        ShowWarning(QStringLiteral("此级不能被修改！"));
        return;
    }
    const QString prompt =
        QStringLiteral("输入要修改名称(旧名称:") + node->text(0).trimmed() + QStringLiteral(")              ");
    // Trimmed first, so a name of only spaces counts as empty and nothing is renamed.
    const QString name = InputBox(this, prompt, prompt).trimmed();
    if (!name.isEmpty())
        RenameDeptNode(tv, name);  // the persons of the old name follow in the same transaction
}

void tfrmbmxx::N3Click()
{
    QTreeWidgetItem* node = tv->currentItem();
    if (!node || DeptNodeLevel(node) == kCompanyLevel) {
        ShowWarning(QStringLiteral("此级不能被删除！"));
        return;
    }
    // Checked before the confirmation, so the operator is not asked to confirm a delete that would
    // be refused; DeleteDeptNode still handles DeptEdit::InUse itself.
    if (DepartmentInUse(DeptNodeLevel(node), node->text(0).trimmed())) {
        ShowError(kInUse, QStringLiteral("警告"));
        return;
    }
    if (!AskYesNo(QStringLiteral("警告！是否真的要删除?")))
        return;
    DeleteDeptNode(tv);
}

void tfrmbmxx::closeEvent(QCloseEvent* event)
{
    // The shared department list follows the changes, and so does an open account list (a
    // renamed department renames its persons' department).
    ShowingDbErrors([] {
        // Runs on every close, whether or not anything was edited.
        FRMfuncpub().LoadLists();
        if (mainWindowHooks().refreshAccountList) mainWindowHooks().refreshAccountList();
    });
    QDialog::closeEvent(event);
}
