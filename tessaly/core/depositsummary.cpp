/*
 * Builds the rows of the deposit summary in memory before they are written to a result table.
 * DepositKinds fixes the order of the kind columns, and DepositSumColumns lays out the table from
 * those kinds. TableRows emits each row in the same layout, so all three must agree on column
 * positions. A builder first creates one zeroed row per key: every day, every month, or every
 * listed person. Each ReadSlice call then runs one grouped query and passes each group to Add,
 * which adds it only to an existing row.
 */
#include "core/depositsummary.h"

#include <QRandomGenerator>
#include <QSqlQuery>

#include "core/clock.h"
#include "core/dialect.h"
#include "core/query.h"

namespace {

// Kind and group names are compared with these after trimming the values read from the database.
const QString kTopUpKind = QStringLiteral("充次交费");
const QString kOpeningDeposit = QStringLiteral("开户押金");
const QString kWrongRefund = QStringLiteral("因错退还");
const QString kDepositGroup = QStringLiteral("增款");
const QString kWithdrawGroup = QStringLiteral("减款");
// 人员 holds ryxm (up to 20 characters), "(", the six digits of the card and ")", whole:
// two namesakes differ by their cards.
constexpr int kPersonKeyWidth = 20 + 8;

QString KeyColumn(DepositSumMode mode)
{
    switch (mode) {
    case DepositSumMode::ByPerson: return QStringLiteral("人员");
    case DepositSumMode::ByMonth: return QStringLiteral("月份");
    case DepositSumMode::ByDay: break;
    }
    return QStringLiteral("日期");
}

QString KeyType(DepositSumMode mode)
{
    return mode == DepositSumMode::ByPerson ? QStringLiteral("nvarchar(%1)").arg(kPersonKeyWidth)
                                            : QStringLiteral("varchar(20)");
}

} // namespace

QList<DepositKind> DepositKinds(const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    // Kinds whose lb equals 增款 sort first and the rest after, each part by code. The bound value
    // is the group constant itself.
    RunSQL(query, QStringLiteral("select name from zjlb order by case when lb = ? then 0 else 1 end, code"), true,
           {kDepositGroup});
    QList<DepositKind> kinds;
    while (query.next())
        kinds.append({query.value(0).toString().trimmed(), QStringLiteral("kind%1").arg(kinds.size() + 1)});
    return kinds;
}

QString NewDepositSumTable(const QSqlDatabase& connection, DepositSumMode mode)
{
    const QString prefix =
        mode == DepositSumMode::ByPerson ? QStringLiteral("tempzjkhzgr") : QStringLiteral("tempzjkhzrq");
    QString table;
    // Draws numbers in [0, 2000000) until the resulting table name is free on this connection.
    do
        table = prefix + QString::number(QRandomGenerator::global()->bounded(2000000));
    while (TableExists(connection, table));
    return table;
}

QList<ScratchColumn> DepositSumColumns(DepositSumMode mode, const QList<DepositKind>& kinds)
{
    // Layout by position: with three kinds, column 0 is the key, 1 to 3 the kinds, 4 充值次数, 5 增款
    // and 6 减款. TableRows and DepositSumTotals::Of rely on it.
    QList<ScratchColumn> columns{{KeyColumn(mode), KeyType(mode)}};
    for (const DepositKind& kind : kinds) columns.append({kind.column, QStringLiteral("money")});
    columns.append({QStringLiteral("充值次数"), QStringLiteral("int")});
    columns.append({kDepositGroup, QStringLiteral("money")});
    columns.append({kWithdrawGroup, QStringLiteral("money")});
    return columns;
}

QList<DepositPerson> DepositPersons(const QSqlDatabase& connection, const BoundSql& list)
{
    QSqlQuery query = NewQuery(connection);
    query.setForwardOnly(true);
    RunSQL(query, list.sql, true, list.values);
    QList<DepositPerson> persons;
    while (query.next())
        persons.append({query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toString().trimmed(),
                        Money::FromSql(query.value(3))});
    return persons;
}

DepositSummaryBuilder::DepositSummaryBuilder(DepositSumMode mode, const QList<DepositKind>& kinds,
                                             const QDate& first, const QDate& last)
    : mode_(mode), kinds_(kinds)
{
    if (mode == DepositSumMode::ByMonth) {
        for (const TimeSlice& month : MonthSlices(first, last)) {
            const QString key = month.from.date().toString(QStringLiteral("yyyy-MM"));
            AddKey(key, key);
        }
    } else {
        // Both ends are included. When first is after last, no row is made.
        for (QDate day = first; day <= last; day = day.addDays(1)) AddKey(DateText(day), DateText(day));
    }
}

DepositSummaryBuilder::DepositSummaryBuilder(const QList<DepositKind>& kinds, const QList<DepositPerson>& persons)
    : mode_(DepositSumMode::ByPerson), kinds_(kinds)
{
    for (const DepositPerson& person : persons) {
        // The lookup key is the ryid as decimal text, matching the a.ryid value that ReadSlice
        // reads with toString. Only the shown key carries name and card.
        AddKey(QString::number(person.ryid), person.name + QLatin1Char('(') + person.card + QLatin1Char(')'));
        // The opening deposit of a person is the account's deposit, not a sum over the period.
        for (int k = 0; k < kinds_.size(); ++k)
            if (kinds_[k].name == kOpeningDeposit) rows_.last().kinds[k] = person.deposit;
    }
}

void DepositSummaryBuilder::AddKey(const QString& key, const QString& shown)
{
    // The row's index is the list size before the append. A repeated key overwrites the hash
    // entry, so later sums go to the newest row and the older one stays at zero.
    rowOfKey_.insert(key, int(rows_.size()));
    DepositSumRow row;
    row.key = shown;
    row.kinds = QList<Money>(kinds_.size());
    rows_.append(row);
}

void DepositSummaryBuilder::ReadSlice(const QSqlDatabase& connection, const SummarySnapshot& snapshot,
                                      const TimeSlice& slice)
{
    const Dialect dialect(connection);
    QString key;
    switch (mode_) {
    case DepositSumMode::ByDay: key = dialect.DayOf(QStringLiteral("a.xfsj")); break;
    case DepositSumMode::ByMonth: key = dialect.MonthOf(QStringLiteral("a.xfsj")); break;
    case DepositSumMode::ByPerson: key = QStringLiteral("a.ryid"); break;
    }
    BoundSql statement;
    statement.Append(QStringLiteral("SELECT ") + key + QStringLiteral(", a.xffs, a.xfzl, ")
                     + dialect.MoneySum(QStringLiteral("a.xfje")) + QStringLiteral(", SUM(a.ExecCnt)"));
    // The snapshot's part sits between the SELECT list and GROUP BY, so it supplies the FROM and
    // the conditions that keep only the records within the slice.
    statement.Append(snapshot.RowsWithin(slice));
    statement.Append(QStringLiteral(" GROUP BY ") + key + QStringLiteral(", a.xffs, a.xfzl"));
    QSqlQuery query = NewQuery(connection);
    query.setForwardOnly(true);
    RunSQL(query, statement.sql, true, statement.values);
    while (query.next())
        Add(mode_ == DepositSumMode::ByPerson ? query.value(0).toString()
                                              : DateKeyText(query.value(0), mode_ == DepositSumMode::ByMonth ? 7 : 10),
            query.value(1).toString(), query.value(2).toString(),
            MoneyOfUnits(query.value(3)), query.value(4).toLongLong());
}

void DepositSummaryBuilder::Add(const QString& key, const QString& kind, const QString& group, const Money& sum,
                                qint64 count)
{
    // Groups whose key has no row, such as a person outside the list or a day outside the period,
    // are dropped.
    const auto found = rowOfKey_.constFind(key.trimmed());
    if (found == rowOfKey_.constEnd()) return;
    DepositSumRow& row = rows_[*found];
    const QString trimmedKind = kind.trimmed();
    for (int k = 0; k < kinds_.size(); ++k) {
        if (kinds_[k].name != trimmedKind) continue;
        // By person the opening deposit already holds the account's yj from the constructor, so
        // the period's records must not add to it.
        if (mode_ == DepositSumMode::ByPerson && trimmedKind == kOpeningDeposit) continue;
        row.kinds[k] += sum;
    }
    if (trimmedKind == kTopUpKind) row.topUps += count;
    const QString trimmedGroup = group.trimmed();
    // A group named neither 增款 nor 减款 still fills its kind column but neither total.
    if (trimmedGroup == kDepositGroup) row.deposits += sum;
    if (trimmedGroup == kWithdrawGroup) row.withdrawals += sum;
}

QList<QVariantList> DepositSummaryBuilder::TableRows() const
{
    QList<QVariantList> table;
    for (const DepositSumRow& row : rows_) {
        QVariantList values{row.key};
        for (const Money& sum : row.kinds) values << QVariant::fromValue(sum);
        values << row.topUps << QVariant::fromValue(row.deposits) << QVariant::fromValue(row.withdrawals);
        table << values;
    }
    return table;
}

DepositSumTotals DepositSumTotals::Of(const ScratchRows& rows, const QList<DepositKind>& kinds)
{
    DepositSumTotals totals;
    const int kindCount = int(kinds.size());
    // With two kinds, column 3 holds the top-up count, 4 the deposits and 5 the withdrawals. Each
    // 因错退还 column among 1 and 2 adds to wrongRefunds.
    for (const QVariantList& row : rows.rows) {
        for (int k = 0; k < kindCount; ++k)
            if (kinds[k].name == kWrongRefund) totals.wrongRefunds += row.value(1 + k).value<Money>();
        totals.topUps += row.value(1 + kindCount).toLongLong();
        totals.deposits += row.value(2 + kindCount).value<Money>();
        totals.withdrawals += row.value(3 + kindCount).value<Money>();
    }
    return totals;
}
