/*
 * Turns the condition forms' control texts into SQL tails with bound values, for the deposit and
 * consumption lists, the two summaries' snapshots and the by-person deposit list. Each filled
 * control adds one " and …" clause through a small helper. The values are bound, while the
 * operator and the sort column come only from fixed lists. BuildDepositWhere and BuildConsumeWhere
 * go through Finish, which appends the finished conditions to the shared module's total
 * statements. A BadCondition from the card, terminal or amount step leaves before that append, so
 * the totals keep what they had.
 */
#include "reports/wheretail.h"

#include "core/dialect.h"
#include "core/funcpub.h"

namespace {

// The "all" item of the combo boxes; a blank text or this item adds no clause.
const QString kAll = QStringLiteral("<全部>");
// Terminal numbers range from 0 to 255.
constexpr int kHighestTerminal = 255;

bool Chosen(const QString& comboText)
{
    const QString text = comboText.trimmed();
    return !text.isEmpty() && text != kAll;
}

// "?, ?, ?" for n values.
QString Placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

void AddInList(BoundSql& tail, const QString& column, const SqlValues& values)
{
    // Each value gets its own placeholder and is bound in list order after what the tail already
    // holds. For example, two terminals give " and a.xfjh in (?, ?)".
    tail.Append(QStringLiteral(" and ") + column + QStringLiteral(" in (") + Placeholders(values.size())
                    + QStringLiteral(")"),
                values);
}

// The kinds of a list: no index answers the condition, so that the planner keeps walking the
// time index in the list's order (on the reports' index of kind and time, SQLite read and
// sorted every record of the period before the first row, whose kinds the sampled
// statistics make look rare).
void AddKinds(BoundSql& tail, const SqlValues& kinds)
{
    AddInList(tail, Dialect(DM_main().acn).Unindexed(QStringLiteral("a.xffs")), kinds);
}

// The clauses both lists share, in the order the forms take them.
void AddDepartment(BoundSql& tail, const QString& department)
{
    // The department is bound trimmed and compared with b.bmmc for equality.
    if (Chosen(department))
        tail.Append(QStringLiteral(" and b.bmmc=?"), {department.trimmed()});
}

// The terminals of a group (fzmx.jh is text, "001").
void AddGroup(BoundSql& tail, const QString& group)
{
    if (!Chosen(group))
        return;
    // The dialect turns the text jh into an integer so that it compares with the numeric a.xfjh,
    // letting "001" meet terminal 1.
    const QString terminal = Dialect(DM_main().acn).ToInteger(QStringLiteral("jh"));
    tail.Append(QStringLiteral(" and a.xfjh in (select ") + terminal + QStringLiteral(" from fzmx where zm=?)"),
                {group.trimmed()});
}

void AddCard(BoundSql& tail, const QString& cardNo)
{
    // The card number is bound as typed. A card held by no person makes the subquery null, so then
    // no row matches.
    if (!cardNo.isEmpty())
        tail.Append(QStringLiteral(" and a.ryid=(select ryid from ryxx where rfkh=?)"), {cardNo});
}

void AddTerminals(BoundSql& tail, const QString& terminals)
{
    if (terminals.isEmpty())
        return;
    SqlValues numbers;
    // ParseTerminalList throws on any bad item before anything is appended.
    for (int terminal : ParseTerminalList(terminals))
        numbers << terminal;
    AddInList(tail, QStringLiteral("a.xfjh"), numbers);
}

void AddAmount(BoundSql& tail, const QString& compareOp, const QString& amountText)
{
    const QString op = compareOp.trimmed();
    const QString typed = amountText.trimmed();
    // If either control is blank, no clause is added, so an operator without an amount is ignored.
    if (op.isEmpty() || typed.isEmpty())
        return;
    // The operator is written into the SQL text rather than bound, so it is accepted only from the
    // shared CompareOps list.
    if (!FRMfuncpub().CompareOps.contains(op))
        throw BadCondition(QStringLiteral("比较符号有误：") + op);
    // An amount such as "1.2.3" fails to parse and stops the search.
    const std::optional<Money> amount = Money::Parse(typed);
    if (!amount)
        throw BadCondition(QStringLiteral("金额输入有误：") + typed);
    tail.Append(QStringLiteral(" and a.xfje ") + op + QStringLiteral(" ?"), {*amount});
}

QString OrderBy(const QList<SortItem>& items, int index, bool descending)
{
    // An index outside the items, such as the default -1, gives no order clause.
    if (index < 0 || index >= items.size())
        return {};
    // For example, index 4 of ConsumeSortItems, descending, gives " order by a.xfje desc ".
    return QStringLiteral(" order by ") + items[index].column + (descending ? QStringLiteral(" desc ") : QString());
}

// The clauses after the kinds, the totals that take the conditions, and the order.
WhereTail Finish(WhereTail tail, const CommonConditions& c, const QList<BoundSql*>& totals,
                 const QList<SortItem>& sortItems)
{
    // Card, terminals and amount are the clauses that can throw. The totals are reached only when
    // all three have succeeded.
    AddCard(tail.conditions, c.cardNo);
    AddTerminals(tail.conditions, c.terminals);
    AddAmount(tail.conditions, c.compareOp, c.amount);
    // Every total statement gets the same conditions as the list, so the totals cover exactly the
    // listed rows.
    for (BoundSql* total : totals)
        total->Append(tail.conditions);
    tail.orderBy = OrderBy(sortItems, c.sortIndex, c.descending);
    return tail;
}

} // namespace

BadCondition::BadCondition(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

const QList<SortItem>& DepositSortItems()
{
    // The position of each item is its sortIndex; the captions are only display text.
    static const QList<SortItem> items = {
        {QStringLiteral("增减时间"), QStringLiteral("a.xfsj")},  {QStringLiteral("卡   号"), QStringLiteral("a.rfkh")},
        {QStringLiteral("部门名称"), QStringLiteral("b.bmmc")},  {QStringLiteral("增减类别"), QStringLiteral("a.xffs")},
        {QStringLiteral("增减金额"), QStringLiteral("a.xfje")},  {QStringLiteral("增减后余额"), QStringLiteral("a.rfye")},
    };
    return items;
}

const QList<SortItem>& ConsumeSortItems()
{
    static const QList<SortItem> items = {
        {QStringLiteral("消费时间"), QStringLiteral("a.xfsj")},   {QStringLiteral("卡   号"), QStringLiteral("a.rfkh")},
        {QStringLiteral("部门名称"), QStringLiteral("b.bmmc")},   {QStringLiteral("机   号"), QStringLiteral("a.xfjh")},
        {QStringLiteral("消费金额 "), QStringLiteral("a.xfje")},  {QStringLiteral("消费后余额"), QStringLiteral("a.rfye")},
        {QStringLiteral("消费方式"), QStringLiteral("a.xffs")},
    };
    return items;
}

QList<int> ParseTerminalList(const QString& text)
{
    const QString refusal = QStringLiteral("机号输入有误，多机以逗号分开(1,2)");
    QList<int> terminals;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString number = item.trimmed();
        // An item passes only with one to three digits. "1,,2" fails on its empty middle item,
        // "1," on its empty last item, and "1000" on its length.
        bool ok = !number.isEmpty() && number.size() <= 3;
        for (const QChar c : number)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // -1 marks a malformed item, so a single range check refuses both kinds of failure; "300"
        // passes the digit test but fails the range check.
        const int value = ok ? number.toInt() : -1;
        if (value < 0 || value > kHighestTerminal)
            throw BadCondition(refusal);
        terminals << value;
    }
    return terminals;
}

WhereTail BuildDepositWhere(const DepositConditions& c)
{
    WhereTail tail;
    BoundSql& where = tail.conditions;
    where.Append(QStringLiteral(" and 1=1"));
    AddDepartment(where, c.department);
    // With no kind selected, no clause is added and every kind is listed. Each selected kind is
    // bound trimmed.
    if (!c.kinds.isEmpty()) {
        SqlValues kinds;
        for (const QString& kind : c.kinds)
            kinds << kind.trimmed();
        AddKinds(where, kinds);
    }
    // The operator name is bound trimmed and matched against a.sky.
    if (!c.operatorName.trimmed().isEmpty())
        where.Append(QStringLiteral(" and a.sky=?"), {c.operatorName.trimmed()});
    TFRMfuncpub& shared = FRMfuncpub();
    return Finish(tail, c,
                  {&shared.TopUpCountSQL, &shared.DepositSumSQL, &shared.WithdrawSumSQL, &shared.DepositTotalsSQL},
                  DepositSortItems());
}

WhereTail BuildConsumeWhere(const ConsumeConditions& c)
{
    WhereTail tail;
    BoundSql& where = tail.conditions;
    where.Append(QStringLiteral(" and 1=1"));
    AddDepartment(where, c.department);
    AddGroup(where, c.group);
    // Timed consumption is stored as its entry and its exit.
    SqlValues kinds;
    // Ticking 计时消费 together with one other kind binds three values.
    for (const QString& kind : c.kinds) {
        if (kind == QStringLiteral("计时消费"))
            kinds << QStringLiteral("计时进入") << QStringLiteral("计时退出");
        else
            kinds << kind;
    }
    // With nothing ticked, 1=2 makes the list empty rather than unrestricted, and the totals take
    // the same condition.
    if (kinds.isEmpty())
        where.Append(QStringLiteral(" and 1=2"));
    else
        AddKinds(where, kinds);
    TFRMfuncpub& shared = FRMfuncpub();
    return Finish(tail, c, {&shared.ConsumeTotalsSQL, &shared.CashBookCountSQL, &shared.CountBookCountSQL},
                  ConsumeSortItems());
}

BoundSql ListStatementOf(const WhereTail& tail)
{
    BoundSql statement = FRMfuncpub().ListSQL;
    statement.Append(tail.conditions);
    // The order goes last because it must follow every condition.
    statement.Append(tail.orderBy);
    return statement;
}

// Unlike the list tails, this summary filter takes no kinds or order and is appended to no shared
// total statement.
BoundSql BuildConsumptionFilter(const SummaryConditions& c)
{
    BoundSql tail;
    tail.Append(QStringLiteral(" and 1=1"));
    AddDepartment(tail, c.department);
    AddGroup(tail, c.group);
    AddCard(tail, c.cardNo);
    AddTerminals(tail, c.terminals);
    AddAmount(tail, c.compareOp, c.amount);
    return tail;
}

BoundSql BuildDepositFilter(const DepositSummaryConditions& c)
{
    BoundSql tail;
    tail.Append(QStringLiteral(" and 1=1"));
    AddDepartment(tail, c.department);
    AddCard(tail, c.cardNo);
    if (!c.operatorName.trimmed().isEmpty())
        tail.Append(QStringLiteral(" and a.sky=?"), {c.operatorName.trimmed()});
    AddAmount(tail, c.compareOp, c.amount);
    return tail;
}

BoundSql DepositPersonList(const DepositSummaryConditions& c)
{
    BoundSql list;
    // The person table is aliased b so that the shared department clause on b.bmmc applies to it.
    list.Append(QStringLiteral("select b.ryid, b.ryxm, b.rfkh, b.yj from ryxx b where 1=1"));
    AddDepartment(list, c.department);
    if (!c.cardNo.isEmpty())
        list.Append(QStringLiteral(" and b.ryid=(select ryid from ryxx where rfkh=?)"), {c.cardNo});
    list.Append(QStringLiteral(" order by b.ryid"));
    return list;
}
