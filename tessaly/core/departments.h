#pragma once
// The department tree in the database: departments (bmxx), their groups (zhu) and the
// groups' sections (ban). Persons (ryxx.bmmc) hold the name of a node of any level, so a
// name is unique across all three levels: a name at two levels would make the tree's
// filter pick the wrong accounts. Each edit is one transaction under the lock of the
// department edits, the check of the name included; renames and deletes take the persons
// along in the same transaction.
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>

// The level of a node: 0 the company (the root, no table), 1 a department, 2 a group,
// 3 a section.
enum DeptLevel { kCompanyLevel = 0, kDepartmentLevel = 1, kGroupLevel = 2, kSectionLevel = 3 };

enum class DeptEdit {
    Done,
    NameExists,  // the name is already a node's name at some level
    TooDeep,     // a section cannot have children
    IsRoot,      // the company cannot be renamed or deleted
    InUse,       // a person belongs to the node or to a node under it
    Empty,       // the name is empty once trimmed
};

// Adds `name`, trimmed, as a child of the node of `parentLevel` named `parentName`, and
// logs "新增部门:" + name.
DeptEdit AddDepartment(int parentLevel, const QString& parentName, const QString& name,
                       const QSqlDatabase& connection = DM_main().acn);

// Renames the node of `level` named `oldName` to `newName` (trimmed): its children and the
// persons of that name follow. Logs "修改部门" + old + "为" + new.
DeptEdit RenameDepartment(int level, const QString& oldName, const QString& newName,
                          const QSqlDatabase& connection = DM_main().acn);

// Deletes the node of `level` named `name` and everything under it, unless a person belongs
// to any of them. Logs "删除部门" + name.
DeptEdit DeleteDepartment(int level, const QString& name, const QSqlDatabase& connection = DM_main().acn);

// True when a person belongs to the node of `level` named `name` or to a node under it.
bool DepartmentInUse(int level, const QString& name, const QSqlDatabase& connection = DM_main().acn);

// True when a node of any level bears the name.
bool DepartmentNameExists(const QString& name, const QSqlDatabase& connection = DM_main().acn);
