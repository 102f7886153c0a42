/*
 * Edits the three-level department tree stored in bmxx, zhu and ban, and answers the two checks
 * that guard those edits. Each edit trims the typed name and rejects an empty one. It then opens a
 * Transaction and takes the department edit lock before running its check, so the check and the
 * writes share one transaction. A rejected check returns before Commit. A passed check runs the
 * level's SQL, writes a log entry and commits.
 */
#include "core/departments.h"

#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

namespace {

// The log category of every edit here, converted once from the UTF-8 bytes of kLogSystem.
const QString kCategory = QString::fromUtf8(kLogSystem);


// Runs each statement with the same values.
void RunAll(const QSqlDatabase& connection, std::initializer_list<const char*> statements, const SqlValues& values)
{
    // Every statement binds the whole list, so each must take the same placeholders in the same
    // order: {new, old} fits every "set x=? where x=?" statement of a rename.
    for (const char* sql : statements)
        ExecCommand(connection, QString::fromLatin1(sql), values);
}

} // namespace

bool DepartmentNameExists(const QString& name, const QSqlDatabase& connection)
{
    // Three placeholders, one per table, are all bound to the same name. The name is compared as
    // given, so callers pass it already trimmed.
    return !IsQueryEmpty(connection,
                         QStringLiteral("select bmmc from bmxx where bmmc=? union all select zhumc from zhu where zhumc=? "
                                        "union all select banmc from ban where banmc=?"),
                         {name, name, name});
}

DeptEdit AddDepartment(int parentLevel, const QString& parentName, const QString& typed,
                       const QSqlDatabase& connection)
{
    if (parentLevel >= kSectionLevel)
        return DeptEdit::TooDeep;
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return DeptEdit::Empty;
    Transaction transaction(connection);
    LockEdits(EditLock::Departments, connection);
    if (DepartmentNameExists(name, connection))
        return DeptEdit::NameExists;
    // The parent's level picks the child's table. Under the company a department row goes into
    // bmxx. Under a department a group goes into zhu, keyed by bmmc. Under a group (the default) a
    // section goes into ban, keyed by zhumc.
    switch (parentLevel) {
    case kCompanyLevel:
        ExecCommand(connection, QStringLiteral("insert into bmxx (bmmc) values (?)"), {name});
        break;
    case kDepartmentLevel:
        ExecCommand(connection, QStringLiteral("insert into zhu (bmmc, zhumc) values (?, ?)"), {parentName, name});
        break;
    default:
        ExecCommand(connection, QStringLiteral("insert into ban (zhumc, banmc) values (?, ?)"), {parentName, name});
        break;
    }
    WriteLog(QStringLiteral("新增部门:") + name, kCategory, connection);
    transaction.Commit();
    return DeptEdit::Done;
}

DeptEdit RenameDepartment(int level, const QString& oldName, const QString& typed, const QSqlDatabase& connection)
{
    if (level <= kCompanyLevel)
        return DeptEdit::IsRoot;
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return DeptEdit::Empty;
    Transaction transaction(connection);
    LockEdits(EditLock::Departments, connection);
    if (DepartmentNameExists(name, connection))
        return DeptEdit::NameExists;
    const SqlValues values{name, oldName};
    switch (level) {
    case kDepartmentLevel:
        // Renaming department A to B moves the groups that point at A, then the department row
        // itself. Sections point at groups by zhumc and need no change.
        RunAll(connection, {"update zhu set bmmc=? where bmmc=?", "update bmxx set bmmc=? where bmmc=?"}, values);
        break;
    case kGroupLevel:
        RunAll(connection, {"update ban set zhumc=? where zhumc=?", "update zhu set zhumc=? where zhumc=?"}, values);
        break;
    default:
        RunAll(connection, {"update ban set banmc=? where banmc=?"}, values);
        break;
    }
    // The persons of the node follow its new name.
    ExecCommand(connection, QStringLiteral("update ryxx set bmmc=? where bmmc=?"), values);
    WriteLog(QStringLiteral("修改部门") + oldName + QStringLiteral("为") + name, kCategory, connection);
    transaction.Commit();
    return DeptEdit::Done;
}

bool DepartmentInUse(int level, const QString& name, const QSqlDatabase& connection)
{
    // The names of the node and of every node under it.
    QString subtree;
    SqlValues values;
    switch (level) {
    case kDepartmentLevel:
        // For a department the subtree is its groups plus the sections of those groups, so both
        // placeholders take the department's name.
        subtree = QStringLiteral("select zhumc from zhu where bmmc=? "
                                 "union all select banmc from ban where zhumc in (select zhumc from zhu where bmmc=?)");
        values = {name, name};
        break;
    case kGroupLevel:
        subtree = QStringLiteral("select banmc from ban where zhumc=?");
        values = {name};
        break;
    default:
        // A section has no children. Every level not listed, 0 included, also lands here: only
        // persons carrying that exact name count.
        return !IsQueryEmpty(connection, QStringLiteral("select ryid from ryxx where bmmc=?"), {name});
    }
    // The node's own name is prepended as the first value. Department D gives "bmmc=? or bmmc in
    // (groups of D, sections of D)" bound to {D, D, D}.
    return !IsQueryEmpty(connection,
                         QStringLiteral("select ryid from ryxx where bmmc=? or bmmc in (") + subtree + QStringLiteral(")"),
                         SqlValues{name} + values);
}

DeptEdit DeleteDepartment(int level, const QString& name, const QSqlDatabase& connection)
{
    if (level <= kCompanyLevel)
        return DeptEdit::IsRoot;
    Transaction transaction(connection);
    LockEdits(EditLock::Departments, connection);
    if (DepartmentInUse(level, name, connection))
        return DeptEdit::InUse;
    switch (level) {
    case kDepartmentLevel:
        // Sections go first because their delete finds them through the zhu rows of the
        // department. Deleting zhu first would leave those sections behind.
        RunAll(connection,
               {"delete from ban where zhumc in (select zhumc from zhu where bmmc=?)", "delete from zhu where bmmc=?",
                "delete from bmxx where bmmc=?"},
               {name});
        break;
    case kGroupLevel:
        RunAll(connection, {"delete from ban where zhumc=?", "delete from zhu where zhumc=?"}, {name});
        break;
    default:
        RunAll(connection, {"delete from ban where banmc=?"}, {name});
        break;
    }
    WriteLog(QStringLiteral("删除部门") + name, kCategory, connection);
    transaction.Commit();
    return DeptEdit::Done;
}
