/*
 * Adds, renames and deletes rows of the three code tables, taking the table name and log words
 * from the CodeTableInfo that CodeTableFor picks. Each edit opens a Transaction and takes the
 * code-table edit lock before it checks names. Because the check runs under the lock, two
 * workstations cannot both pass it with the same name. A return before Commit leaves the
 * transaction uncommitted. Each log entry is written within the same transaction as its change.
 */
#include "core/codetables.h"

#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

namespace {

const QString kCategory = QString::fromUtf8(kLogSystem);

// Any row of the table with exactly this name counts, whatever its code.
bool NameTaken(const CodeTableInfo& info, const QString& name, const QSqlDatabase& connection)
{
    return !IsQueryEmpty(connection, QStringLiteral("select code from %1 where name=?").arg(info.table), {name});
}

// Persons refer to a row by its name in the ryxx column that shares the table's name, not by its
// code.
bool NameHeld(const CodeTableInfo& info, const QString& name, const QSqlDatabase& connection)
{
    return !IsQueryEmpty(connection, QStringLiteral("select ryid from ryxx where %1=?").arg(info.table), {name});
}

} // namespace

// The three infos are built once. Any text other than "zhiwu" or "mz", the empty text included,
// gives the native places.
const CodeTableInfo& CodeTableFor(const QString& codeTable)
{
    static const CodeTableInfo posts{QStringLiteral("zhiwu"),           QStringLiteral("职务设定"),
                                     QStringLiteral("新增职务"),         QStringLiteral("修改职务"),
                                     QStringLiteral("删除职务"),         QStringLiteral("该职务已在帐户中调用，不允许删除！")};
    static const CodeTableInfo ethnicities{QStringLiteral("mz"),       QStringLiteral("民族设定"),
                                           QStringLiteral("新增民族"),  QStringLiteral("修改民族"),
                                           QStringLiteral("删除民族"),  QStringLiteral("该民族已在帐户中调用，不允许删除！")};
    static const CodeTableInfo places{QStringLiteral("jg"),            QStringLiteral("籍贯设定"),
                                      QStringLiteral("新增籍贯"),       QStringLiteral("修改籍贯"),
                                      QStringLiteral("删除籍贯"),       QStringLiteral("该籍贯已在帐户中调用，不允许删除！")};
    if (codeTable == QLatin1String("zhiwu"))
        return posts;
    if (codeTable == QLatin1String("mz"))
        return ethnicities;
    return places;
}

int NextCode(const CodeTableInfo& info, const QSqlDatabase& connection)
{
    return NextId(connection, QStringLiteral("select max(code) from %1").arg(info.table));
}

CodeEdit AddCode(const CodeTableInfo& info, int& code, const QString& typed, const QSqlDatabase& connection)
{
    // A name of blanks only trims to empty and is refused before any lock is taken.
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return CodeEdit::Empty;
    Transaction transaction(connection);
    LockEdits(EditLock::CodeTables, connection);
    if (NameTaken(info, name, connection))
        return CodeEdit::NameExists;
    // The code shown on the form may have been stored by another workstation meanwhile. Then the
    // next number is taken and written back through `code`, so the caller learns what was stored.
    if (!IsQueryEmpty(connection, QStringLiteral("select code from %1 where code=?").arg(info.table), {code}))
        code = NextCode(info, connection);
    ExecCommand(connection, QStringLiteral("insert into %1 (code, name) values (?, ?)").arg(info.table), {code, name});
    WriteLog(info.addWord + name, kCategory, connection);
    transaction.Commit();
    return CodeEdit::Done;
}

CodeEdit RenameCode(const CodeTableInfo& info, int code, const QString& oldName, const QString& typed,
                    const QSqlDatabase& connection)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return CodeEdit::Empty;
    Transaction transaction(connection);
    LockEdits(EditLock::CodeTables, connection);
    // Keeping the same name skips the check, which would otherwise find the row itself.
    if (name != oldName && NameTaken(info, name, connection))
        return CodeEdit::NameExists;
    WriteLog(info.modifyWord + oldName + QStringLiteral("为") + name, kCategory, connection);
    // Persons are matched by the old name, so they must be moved before the row's own name
    // changes.
    ExecCommand(connection, QStringLiteral("update ryxx set %1=? where %1=?").arg(info.table), {name, oldName});
    ExecCommand(connection, QStringLiteral("update %1 set name=? where code=?").arg(info.table), {name, code});
    transaction.Commit();
    return CodeEdit::Done;
}

CodeEdit DeleteCode(const CodeTableInfo& info, int code, const QString& name, const QSqlDatabase& connection)
{
    Transaction transaction(connection);
    LockEdits(EditLock::CodeTables, connection);
    if (NameHeld(info, name, connection))
        return CodeEdit::InUse;
    WriteLog(info.deleteWord + name, kCategory, connection);
    ExecCommand(connection, QStringLiteral("delete from %1 where code=?").arg(info.table), {code});
    transaction.Commit();
    return CodeEdit::Done;
}
