/*
 * Parses and checks terminal-number lists and keeps the terminal groups in two tables: fz holds
 * the group with its list text, and fzmx holds one row per member terminal. Each add, change or
 * delete runs its statements and a log entry in one transaction. That transaction is committed
 * only after all of them have succeeded.
 */
#include "core/terminalgroups.h"

#include <QRegularExpression>

#include <set>

#include "core/dberror.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

QStringList TerminalListNumbers(const QString& text)
{
    const QString trimmed = text.trimmed();
    QStringList numbers;
    // Takes three characters out of every four, skipping the commas. For example, "001,002" gives
    // 001 and 002, and a trailing comma adds nothing, because position + 1 must still be inside
    // the text.
    for (qsizetype position = 0; position + 1 < trimmed.size(); position += 4)
        numbers << trimmed.mid(position, 3);
    return numbers;
}

QString TerminalListText(const QStringList& numbers) { return numbers.join(QLatin1Char(',')); }

bool IsValidTerminalGroupText(const QString& text)
{
    static const QRegularExpression format(QStringLiteral("^[0-9]{3}(,[0-9]{3})*,?$"));
    // The length is checked first. The pattern then requires three-digit numbers separated by
    // commas, with an optional trailing comma.
    if (text.size() > kMaxGroupTextLength || !format.match(text).hasMatch())
        return false;
    std::set<int> seen;
    for (const QString& number : TerminalListNumbers(text)) {
        const int terminal = number.toInt();
        // Three digits allow numbers up to 999, but terminals stop at 255. A number that repeats,
        // such as 007 twice, also fails.
        if (terminal > 255 || !seen.insert(terminal).second)
            return false;
    }
    return true;
}

namespace {

void InsertMembers(const QString& name, const QString& terminals, const QSqlDatabase& connection)
{
    for (const QString& terminal : TerminalListNumbers(terminals))
        ExecCommand(connection, QStringLiteral("INSERT INTO fzmx (zm, jh) VALUES (?, ?)"), {name, terminal});
}

QString GroupLogText(const QString& word, const QString& name, const QString& terminals)
{
    return word + name + QStringLiteral("机号(") + terminals + QLatin1Char(')');
}

}  // namespace

GroupEdit AddTerminalGroup(const QString& name, const QString& terminals, const QString& remark,
                           const QSqlDatabase& connection)
{
    Transaction transaction(connection);
    // Only the fz insert is caught. A unique violation there means the name exists, and the early
    // return skips Commit and every member insert.
    try {
        ExecCommand(connection, QStringLiteral("INSERT INTO fz (zm, jh, bz) VALUES (?, ?, ?)"), {name, terminals, remark});
    } catch (const DbError& error) {
        if (error.IsUniqueViolation()) return GroupEdit::NameExists;
        throw;
    }
    // Members are written after the group row, so a duplicate name returns before any fzmx row
    // exists.
    InsertMembers(name, terminals, connection);
    WriteLog(GroupLogText(QStringLiteral("新增分组"), name, terminals), QStringLiteral("系统"), connection);
    transaction.Commit();
    return GroupEdit::Done;
}

void ModifyTerminalGroup(const QString& name, const QString& terminals, const QString& remark,
                         const QSqlDatabase& connection)
{
    Transaction transaction(connection);
    ExecCommand(connection, QStringLiteral("UPDATE fz SET jh = ?, bz = ? WHERE zm = ?"), {terminals, remark, name});
    // The members are replaced as a whole: all old fzmx rows of the name go, and then the new list
    // is inserted.
    ExecCommand(connection, QStringLiteral("DELETE FROM fzmx WHERE zm = ?"), {name});
    InsertMembers(name, terminals, connection);
    WriteLog(GroupLogText(QStringLiteral("修改分组"), name, terminals), QStringLiteral("系统"), connection);
    transaction.Commit();
}

void DeleteTerminalGroup(const QString& name, const QSqlDatabase& connection)
{
    Transaction transaction(connection);
    // Members are deleted before the group row, the reverse of the order in which they were added.
    ExecCommand(connection, QStringLiteral("DELETE FROM fzmx WHERE zm = ?"), {name});
    ExecCommand(connection, QStringLiteral("DELETE FROM fz WHERE zm = ?"), {name});
    WriteLog(QStringLiteral("删除分组") + name, QStringLiteral("系统"), connection);
    transaction.Commit();
}
