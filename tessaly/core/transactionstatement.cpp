#include "core/transactionstatement.h"

#include <QSqlQuery>

#include <map>

#include "core/dialect.h"
#include "core/gbktext.h"
#include "core/query.h"
#include "core/summarysnapshot.h"

namespace {

// The count and the sum of the records of one group and kind.
struct Tally {
    qint64 count = 0;
    Money sum;
    bool summed = false;  // some record had an amount (else the sum is NULL)

    void Add(const Tally& other)
    {
        count += other.count;
        sum += other.sum;
        summed = summed || other.summed;
    }
};

using GroupAndKind = std::pair<QString, QString>;  // (xfzl, xffs)

// The pieces of the whole days from `first` to `last` that the statement reads, each one grouped
// statement, in the shape measured faster on the back end. PostgreSQL reads them in one
// statement (a parallel scan of the table; a statement a day cost it 3.3 times as much over a
// year). SQLite reads a day at a time: its GROUP BY sorts what the statement reads, and a
// day's sort stays small (a year took 3.8 s as days and 6.3 s as one statement).
QList<TimeSlice> ReadSlices(const QSqlDatabase& connection, const QDate& first, const QDate& last)
{
    if (Dialect(connection).backend() == Backend::SQLite)
        return DaySlices(first, last);
    return {{QDateTime(first, QTime(0, 0)), QDateTime(last.addDays(1), QTime(0, 0))}};
}

// The tallies of one slice, added to `tallies`.
void TallySlice(const QSqlDatabase& connection, const TimeSlice& slice, std::map<GroupAndKind, Tally>& tallies)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query,
            QStringLiteral("SELECT xfzl, xffs, COUNT(ryid), %1 FROM lssj WHERE xfsj >= ? AND xfsj < ? GROUP BY xfzl, xffs")
                .arg(Dialect(connection).MoneySum(QStringLiteral("xfje"))),
            1, {slice.from, slice.to});
    while (query.next()) {
        Tally tally;
        tally.count = query.value(2).toLongLong();
        tally.summed = !query.value(3).isNull();
        tally.sum = MoneyOfUnits(query.value(3));
        tallies[{query.value(0).toString().trimmed(), query.value(1).toString().trimmed()}].Add(tally);
    }
}

// The tally of the records that `keep` accepts.
template <class Keep>
Tally TallyOf(const std::map<GroupAndKind, Tally>& tallies, Keep keep)
{
    Tally total;
    for (const auto& [key, tally] : tallies)
        if (keep(key.first, key.second)) total.Add(tally);
    return total;
}

QVariantList Row(const QString& caption, const Tally& tally)
{
    return {CutToCharacters(caption, kTransactionCaptionCharacters), tally.count, tally.summed ? QVariant(tally.sum) : QVariant()};
}

QVariantList Separator()
{
    return {QString(), QVariant(), QVariant()};
}

QStringList KindNames(const QSqlDatabase& connection, const QString& direction)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query, QStringLiteral("SELECT name FROM zjlb WHERE lb = ? ORDER BY code"), 1, {direction});
    QStringList names;
    while (query.next()) names << query.value(0).toString().trimmed();
    return names;
}

// "增款(合计)：" and one row per kind of the direction, by code.
void AddDirection(QList<QVariantList>& rows, const QSqlDatabase& connection, const QString& direction,
                  const std::map<GroupAndKind, Tally>& tallies)
{
    rows << Row(direction + QStringLiteral("(合计)："),
                TallyOf(tallies, [&](const QString& group, const QString&) { return group == direction; }));
    bool first = true;
    for (const QString& name : KindNames(connection, direction)) {
        const QString indent = first ? QStringLiteral("  其中  ") : QStringLiteral("        ");
        rows << Row(indent + name + QStringLiteral("："),
                    TallyOf(tallies, [&](const QString&, const QString& kind) { return kind == name; }));
        first = false;
    }
}

// The four rows of what the accounts hold now.
void AddAccounts(QList<QVariantList>& rows, const QSqlDatabase& connection)
{
    const Dialect dialect(connection);
    QSqlQuery query = NewQuery(connection);
    RunSQL2(query,
            QStringLiteral("SELECT COUNT(ryid), %1, %2, %3, SUM(SurCnt) FROM ryxx")
                .arg(dialect.MoneySum(QStringLiteral("rfye")), dialect.MoneySum(QStringLiteral("Mrfye")),
                     dialect.MoneySum(QStringLiteral("yj"))),
            1);
    query.next();
    const qlonglong accounts = query.value(0).toLongLong();
    rows << QVariantList{QStringLiteral("当前现金余额："), accounts, QVariant(MoneyOfUnits(query.value(1)))}
         << QVariantList{QStringLiteral("当前补贴余额："), accounts, QVariant(MoneyOfUnits(query.value(2)))}
         << QVariantList{QStringLiteral("当前卡内次数："), accounts, QVariant(Money::FromYuan(query.value(4).toLongLong()))}
         << QVariantList{QStringLiteral("当前开卡押金："), accounts, QVariant(MoneyOfUnits(query.value(3)))};
}

} // namespace

QList<ScratchColumn> TransactionStatementColumns()
{
    return {{QStringLiteral("xffs"), QStringLiteral("varchar(20)")},
            {QStringLiteral("SubCnt"), QStringLiteral("int")},
            {QStringLiteral("SubMoney"), QStringLiteral("money")}};
}

std::optional<QList<QVariantList>> BuildTransactionStatement(const QSqlDatabase& connection, const QDate& first,
                                                             const QDate& last, const SliceStep& step)
{
    std::map<GroupAndKind, Tally> tallies;
    const QList<TimeSlice> slices = ReadSlices(connection, first, last);
    if (!RunSlices(int(slices.size()), [&](int s) { TallySlice(connection, slices[s], tallies); }, step))
        return std::nullopt;

    QList<QVariantList> rows;
    const QString deposit = QStringLiteral("增款");
    const QString withdrawal = QStringLiteral("减款");
    const QString consumption = QStringLiteral("消费");
    AddDirection(rows, connection, deposit, tallies);
    rows << Separator();
    AddDirection(rows, connection, withdrawal, tallies);
    rows << Separator();
    rows << Row(QStringLiteral("消费(合计)："),
                TallyOf(tallies, [&](const QString& group, const QString&) { return group == consumption; }));
    rows << Row(QStringLiteral("  其中  正常消费："), TallyOf(tallies, [&](const QString& group, const QString& kind) {
                    return group == consumption && kind == QStringLiteral("正常消费");
                }));
    rows << Row(QStringLiteral("        补贴消费："),
                TallyOf(tallies, [](const QString&, const QString& kind) { return kind == QStringLiteral("补贴消费"); }));
    rows << Separator();
    AddAccounts(rows, connection);
    return rows;
}
