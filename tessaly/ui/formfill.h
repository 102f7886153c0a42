#pragma once
// Filling the choices of a form from the database. A database error passes to the
// caller as DbError.
#include <QString>
#include <QStringList>

#include "core/query.h"

class QComboBox;
class QListWidget;
class QTreeWidget;

// Empties the box, adds the first column of every row of the SELECT; with `all`,
// adds "<全部>" at the end and selects it.
void FillCombo(QComboBox* box, const QString& sql, bool all, const SqlValues& values = {});
void FillCombo(QListWidget* box, const QString& sql, bool all, const SqlValues& values = {});

// "<所有部门信息>" first with `all`, then every department name.
void FillDepartments(QStringList& list, bool all);
// The deposit kinds of zjlb in code order, or the five fixed kinds.
void FillDepositKinds(QStringList& list, bool fromDatabase);
// The operator choice of the condition forms: an empty item (every operator), then every
// operator's name, trimmed, in the order of their numbers.
void FillOperatorNames(QComboBox* box);
// Terminal numbers: every one with `all`, else those that are not top-up devices.
void FillTerminals(QListWidget* box, bool all);

// The department tree: the company name (FRMfuncpub().CompanyName) as root, then
// departments, groups and teams (bmxx, zhu, ban).
void LoadDeptTree(QTreeWidget* tree, const QString& companyName);
