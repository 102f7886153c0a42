#pragma once
// The department form "部门信息" (tfrmbmxx) and the tree routines it runs on the selected
// node of a department tree: AddDeptNode, RenameDeptNode and DeleteDeptNode. The database
// side of each edit is one transaction (core/departments.h).
#include <QDialog>

#include "ui/formrunner.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The level of a node of a department tree: 0 the company, 1 to 3 below it.
int DeptNodeLevel(const QTreeWidgetItem* node);

// Adds `name` (trimmed) as a child of the selected node, in the database and in the tree.
void AddDeptNode(QTreeWidget* tree, const QString& name);
// Renames the selected node (and the persons of its name); true when it took the new name.
bool RenameDeptNode(QTreeWidget* tree, const QString& newName);
// Deletes the selected node and everything under it, unless a person belongs to any of them.
void DeleteDeptNode(QTreeWidget* tree);

class tfrmbmxx : public QDialog {
    Q_OBJECT
public:
    explicit tfrmbmxx(QWidget* owner);

    QTreeWidget* tv;
    QMenu* pm;           // the tree's popup menu
    QAction* N1;         // "添加"
    QAction* N2;         // "修改"
    QAction* N3;         // "删除"
    QPushButton* btnadd;    // "增加"
    QPushButton* btnmodi;   // "修改"
    QPushButton* btndel;    // "删除"
    QPushButton* btnclose;  // "离开"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void N1Click();
    void N2Click();
    void N3Click();
};

extern FormSlot<tfrmbmxx> frmbmxx;
