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
};

QList<Account> Accounts(const QSqlDatabase& connection, const BoundSql& where)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query, QStringLiteral("SELECT b.ryid, b.UserGB FROM ryxx b") + where.sql + QStringLiteral(" ORDER BY b.ryid"), 1,
            where.values);
    QList<Account> accounts;
    while (query.next()) accounts.append({query.value(0).toInt(), query.value(1).toString().trimmed()});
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

// The subsidies the accounts received within the slice, added to `received`.
void ReceivedWithin(const QSqlDatabase& connection, const BoundSql& where, const TimeSlice& slice,
                    std::map<int, Money>& received)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query,
            QStringLiteral("SELECT a.ryid, %1 FROM lssj a JOIN ryxx b ON a.ryid = b.ryid")
                    .arg(Dialect(connection).MoneySum(QStringLiteral("a.xfje")))
                + where.sql + QStringLiteral(" AND a.xffs = ? AND a.xfsj >= ? AND a.xfsj < ? GROUP BY a.ryid"),
            1, where.values + SqlValues{QStringLiteral("单位补贴"), slice.from, slice.to});
    while (query.next()) received[query.value(0).toInt()] += MoneyOfUnits(query.value(1));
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
    const QList<Account> accounts = Accounts(connection, where);
    if (accounts.isEmpty()) return statement;
    statement.anyPerson = true;
    const bool levelOn = LevelSubsidyOn(connection);
    const std::map<QString, Money> levels = levelOn ? LevelAmounts(connection) : std::map<QString, Money>();

    // One pass over the whole period: the subsidies are few (one grant an account a month),
    // and the kind's index finds them; month by month, PostgreSQL read each month's every
    // record by time instead (a year took 7 s instead of 50 ms).
    const QList<TimeSlice> slices{{QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))}};
    std::map<int, Money> received;
    if (!RunSlices(int(slices.size()), [&](int s) { ReceivedWithin(connection, where, slices[s], received); }, step))
        return std::nullopt;

    for (const Account& account : accounts) {
        const auto found = received.find(account.ryid);
        const Money amount = found == received.end() ? Money() : found->second;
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
