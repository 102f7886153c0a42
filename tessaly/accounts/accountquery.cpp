/*
 * Builds the account search's SELECT on ryxx as a BoundSql, appending a fixed text piece and its
 * bound values for each condition the form filled in. The helpers skip empty inputs, so an empty
 * text adds nothing. Only the column list, the comparison operator and the sort column enter the
 * text unbound; the operator and the sort column are first checked against fixed lists.
 */
#include "accounts/accountquery.h"

#include "core/funcpub.h"
#include "core/money.h"

namespace {

// Gives one "?" per value, comma separated: a count of 3 gives "?, ?, ?". AddStates never calls it
// with 0.
QString Placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

void AddEqual(BoundSql& query, const QString& column, const QString& text)
{
    // The text is trimmed first, so a value of spaces only adds no condition.
    const QString value = text.trimmed();
    if (!value.isEmpty()) query.Append(QStringLiteral(" and ") + column + QStringLiteral(" = ?"), {value});
}

void AddStates(BoundSql& query, const QList<int>& states)
{
    // No ticked state means every state, so no rfzt condition is added.
    if (states.isEmpty()) return;
    SqlValues codes;
    for (int state : states) codes << state;
    query.Append(QStringLiteral(" and rfzt in (") + Placeholders(codes.size()) + QStringLiteral(")"), codes);
}

// An account matches on its remaining count or on its cash balance.
void AddCountOrBalance(BoundSql& query, const QString& compareOp, const QString& valueText)
{
    const QString op = compareOp.trimmed();
    const QString typed = valueText.trimmed();
    if (op.isEmpty() || typed.isEmpty()) return;
    // The operator is spliced into the SQL text, so it must be in the shared list. A value that is
    // not a number, or is negative, is refused with the same message.
    if (!FRMfuncpub().CompareOps.contains(op)) throw BadAccountCondition(QStringLiteral("余额/次数格式错误"));
    const std::optional<Money> value = Money::Parse(typed);
    if (!value || *value < Money()) throw BadAccountCondition(QStringLiteral("余额/次数格式错误"));
    // The count is compared as a decimal, so that "2.5" compares on both back ends.
    query.Append(QStringLiteral(" and ((CAST(SurCnt AS NUMERIC(19,4)) ") + op + QStringLiteral(" ?) or (rfye ") + op +
                     QStringLiteral(" ?))"),
                 {*value, *value});
}

}  // namespace

const QStringList& AccountSortColumns()
{
    static const QStringList columns = {QStringLiteral("rfkh"), QStringLiteral("bmmc"), QStringLiteral("rybh"),
                                        QStringLiteral("rfye"), QStringLiteral("khrq")};
    return columns;
}

BoundSql BuildAccountQuery(AccountSearchRole role, const AccountConditions& c, const QString& columns)
{
    BoundSql query;
    query.Append(QStringLiteral("select ") + columns + QStringLiteral(" from ryxx where "));
    // The balance search leaves out accounts in state 0.
    if (role == AccountSearchRole::Balances) query.Append(QStringLiteral("rfzt <> 0 and "));
    // Opening dates from the first day's start up to the start of the day after the last.
    query.Append(QStringLiteral("khrq >= ? and khrq < ?"), {c.openedFrom, c.openedTo.addDays(1)});
    AddEqual(query, QStringLiteral("bmmc"), c.department);
    AddStates(query, c.states);
    AddEqual(query, QStringLiteral("rybh"), c.personNo);
    AddEqual(query, QStringLiteral("rfkh"), c.cardNo);
    AddEqual(query, QStringLiteral("CardType"), c.cardKind);
    AddEqual(query, QStringLiteral("UserGB"), c.level);
    AddEqual(query, QStringLiteral("ryxm"), c.name);
    AddEqual(query, QStringLiteral("IDCardNo"), c.idCardNo);
    AddCountOrBalance(query, c.compareOp, c.value);
    const QStringList& sortColumns = AccountSortColumns();
    // A sort index outside the list, including -1, adds no order by.
    if (c.sortIndex >= 0 && c.sortIndex < sortColumns.size())
        query.Append(QStringLiteral(" order by ") + sortColumns[c.sortIndex] +
                     (c.descending ? QStringLiteral(" desc") : QString()));
    return query;
}
