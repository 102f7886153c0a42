#include "core/subsidystatement.h"

#include <QSqlQuery>

#include <map>

#include "core/dialect.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "core/summarysnapshot.h"

namespace {

// The accounts of the conditions, as a condition over ryxx (alias b).
BoundSql AccountCondition(const SubsidyConditions& conditions)
{
    BoundSql where{QStringLiteral(" WHERE b.rfzt = 32 AND b.CardType <> ?"), {QStringLiteral("计次卡")}};
    const std::pair<const char*, const QString*> filters[] = {{" AND b.bmmc = ?", &conditions.department},
                                                              {" AND b.CardType = ?", &conditions.cardType},
                                                              {" AND b.rybh = ?", &conditions.personNo},
                                                              {" AND b.rfkh = ?", &conditions.card}};
    for (const auto& [clause, value] : filters)
        if (!value->isEmpty()) where.Append(QString::fromLatin1(clause), {*value});
    return where;
}

struct Account {
    int ryid = 0;
    QString level;  // UserGB
    Money received;  // the subsidies of the period
};

// The accounts of the conditions in the order of their number, each with the subsidies it
// received within the slice: one statement, the subsidies grouped by account from the kind's
// index and joined to the accounts.
QList<Account> AccountsWithReceived(const QSqlDatabase& connection, const BoundSql& where, const TimeSlice& slice)
{
    // Not forward-only: Qt's PostgreSQL driver then fetches row by row (a result of its own
    // per row), which cost about as long as the statement for 5 000 accounts; the result is
    // one row per account, which the caller holds anyway.
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query,
            QStringLiteral("SELECT b.ryid, b.UserGB, r.got FROM ryxx b LEFT JOIN (SELECT ryid, %1 AS got FROM lssj "
                           "WHERE xffs = ? AND xfsj >= ? AND xfsj < ? GROUP BY ryid) r ON r.ryid = b.ryid")
                    .arg(Dialect(connection).MoneySum(QStringLiteral("xfje")))
                + where.sql + QStringLiteral(" ORDER BY b.ryid"),
            1, SqlValues{QStringLiteral("单位补贴"), slice.from, slice.to} + where.values);
    QList<Account> accounts;
    while (query.next())
        accounts.append({query.value(0).toInt(), query.value(1).toString().trimmed(), MoneyOfUnits(query.value(2))});
    return accounts;
}

bool LevelSubsidyOn(const QSqlDatabase& connection)
{
    return QueryScalar(connection, QStringLiteral("SELECT ISbt FROM BtInfo")).toInt() == 1;
}

std::map<QString, Money> LevelAmounts(const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query, QStringLiteral("SELECT GBName, btMoney FROM BtMoneyInfo"), 1);
    std::map<QString, Money> amounts;
    while (query.next()) amounts.emplace(query.value(0).toString().trimmed(), Money::FromSql(query.value(1)));
    return amounts;
}

} // namespace

QList<ScratchColumn> SubsidyStatementColumns()
{
    return {{QStringLiteral("ryid"), QStringLiteral("int")},
            {QStringLiteral("SubState"), QStringLiteral("varchar(10)")},
            {QStringLiteral("SubMoney"), QStringLiteral("money")}};
}

std::optional<SubsidyStatement> BuildSubsidyStatement(const QSqlDatabase& connection, const SubsidyConditions& conditions,
                                                     const QDate& first, const QDate& last, const SliceStep& step)
{
    SubsidyStatement statement;
    const BoundSql where = AccountCondition(conditions);
    // One pass over the whole period: the subsidies are few (one grant an account a month),
    // and the kind's index finds them; month by month, PostgreSQL read each month's every
    // record by time instead (a year took 7 s instead of 50 ms).
    const QList<TimeSlice> slices{{QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))}};
    QList<Account> accounts;
    if (!RunSlices(int(slices.size()), [&](int s) { accounts = AccountsWithReceived(connection, where, slices[s]); }, step))
        return std::nullopt;
    if (accounts.isEmpty()) return statement;
    statement.anyPerson = true;
    const bool levelOn = LevelSubsidyOn(connection);
    const std::map<QString, Money> levels = levelOn ? LevelAmounts(connection) : std::map<QString, Money>();

    for (const Account& account : accounts) {
        const Money amount = account.received;
        const bool got = !amount.IsZero();
        const QString state = got ? kSubsidyReceived : kSubsidyNotReceived;
        if (!conditions.state.isEmpty() && conditions.state != state) continue;
        Money due;
        if (got && (amount > Money() || !levelOn)) {
            due = amount;
        } else if (levelOn) {
            const auto level = levels.find(account.level);
            due = level == levels.end() ? Money() : level->second;
        }
        statement.rows.append({account.ryid, state, QVariant(due)});
    }
    return statement;
}
