/*
 * Checks each account's stored balance against the sum of its records. ReconciledAccounts reads
 * the accounts from ryxx, ReadKindTotals sums the amounts in lssj grouped by account and kind, and
 * AccountReconciliation folds one account's kind totals into a ReconciliationRow. That row
 * compares an expected balance with cash plus subsidy. ReconcileAccounts picks either one grouped
 * statement over every record or per-batch statements, then sorts the rows. The rows can be
 * written to and read back from a scratch table, and the writer and the reader share its column
 * order.
 */
#include "core/reconciliation.h"

#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

#include "core/dialect.h"
#include "core/query.h"
#include "core/summarysnapshot.h"

namespace {

enum class Accumulator { None, In, Out, Refund, CardFee, Consumption };

// Kinds not in the table, after trimming, map to None, and Add ignores them.
Accumulator AccumulatorOf(const QString& kind)
{
    static const QHash<QString, Accumulator> kinds = {
        {QStringLiteral("现金交费"), Accumulator::In},       {QStringLiteral("单位补贴"), Accumulator::In},
        {QStringLiteral("设备充值"), Accumulator::In},       {QStringLiteral("补贴扣除"), Accumulator::Out},
        {QStringLiteral("现金提取"), Accumulator::Out},      {QStringLiteral("退还余额"), Accumulator::Out},
        {QStringLiteral("因错退还"), Accumulator::Refund},   {QStringLiteral("换卡交费"), Accumulator::CardFee},
        {QStringLiteral("正常消费"), Accumulator::Consumption}, {QStringLiteral("补贴消费"), Accumulator::Consumption},
        {QStringLiteral("计时进入"), Accumulator::Consumption}, {QStringLiteral("计时退出"), Accumulator::Consumption},
    };
    return kinds.value(kind.trimmed(), Accumulator::None);
}

QString Placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

QString ReconciliationRow::State() const
{
    return normal ? QStringLiteral("正常") : QStringLiteral("异常");
}

void AccountReconciliation::Add(const KindTotal& total)
{
    // In, CardFee and Consumption add the signed sum. Out and Refund add the absolute sum, so
    // their sign in the records does not matter.
    switch (AccumulatorOf(total.kind)) {
    case Accumulator::In: in_ += total.sum; break;
    case Accumulator::Out: out_ += total.absoluteSum; break;
    case Accumulator::Refund: refund_ += total.absoluteSum; break;
    case Accumulator::CardFee: cardFee_ += total.sum; break;
    case Accumulator::Consumption: consumption_ += total.sum; break;
    case Accumulator::None: break;
    }
}

ReconciliationRow AccountReconciliation::Result(const ReconciledAccount& account) const
{
    ReconciliationRow row;
    row.cardNo = account.cardNo;
    row.balance = account.cash + account.subsidy;
    row.deposit = account.deposit;
    row.cardFee = cardFee_;
    // Refunds count toward deposits in the row. The card fee and the deposit take no part in the
    // check.
    row.deposits = in_ + refund_;
    row.withdrawals = out_;
    row.consumption = consumption_;
    // Example: in 100, out 20, consumption 50 and refund 5 give 100 - 20 - (50 - 5) = 35. With
    // cash 30 and subsidy 5 the row is normal with difference 0; a balance of 40 would give
    // difference 5.
    const Money expected = in_ - out_ - (consumption_ - refund_);
    row.normal = expected == row.balance;
    row.difference = row.balance - expected;
    return row;
}

void SortReconciliation(QList<ReconciliationRow>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ReconciliationRow& a, const ReconciliationRow& b) {
        // Abnormal rows come first, then rows by difference from lowest to highest. stable_sort
        // keeps the incoming account order among equal rows; ReconciledAccounts orders by card
        // number, then ryid.
        if (a.normal != b.normal) return !a.normal;
        return a.difference < b.difference;
    });
}

namespace {

// The kind totals of the records `where` keeps (" where ..." or empty: every record), grouped
// by account and kind, into `totals`.
void ReadKindTotals(const QSqlDatabase& connection, const QString& where, const SqlValues& values,
                    QHash<int, QList<KindTotal>>& totals)
{
    const Dialect dialect(connection);
    QSqlQuery query = NewQuery(connection);
    query.setForwardOnly(true);
    // The where text is pasted between the table and the group by, so it must start with a space.
    // The values bind its placeholders.
    RunSQL(query,
           QStringLiteral("select ryid, xffs, ") + dialect.MoneySum(QStringLiteral("xfje")) + QStringLiteral(", ")
               + dialect.MoneySum(QStringLiteral("ABS(xfje)")) + QStringLiteral(" from lssj") + where
               + QStringLiteral(" group by ryid, xffs"),
           true, values);
    // An account gets one entry per kind it has records of. Accounts without records get no entry
    // at all.
    while (query.next())
        totals[query.value(0).toInt()].append(
            {query.value(1).toString(), MoneyOfUnits(query.value(2)), MoneyOfUnits(query.value(3))});
}

// The rows of the accounts (in their order) from their kind totals.
QList<ReconciliationRow> Reconciled(const QList<ReconciledAccount>& accounts, const QHash<int, QList<KindTotal>>& totals)
{
    QList<ReconciliationRow> rows;
    for (const ReconciledAccount& account : accounts) {
        AccountReconciliation reconciliation;
        // totals.value gives an empty list for an account without records, so Add is never called
        // for it.
        for (const KindTotal& total : totals.value(account.ryid)) reconciliation.Add(total);
        rows.append(reconciliation.Result(account));
    }
    return rows;
}

} // namespace

QList<ReconciledAccount> ReconciledAccounts(const QSqlDatabase& connection, const QString& cardNo)
{
    QSqlQuery query = NewQuery(connection);
    const QString columns = QStringLiteral("select ryid, rfkh, rfye, Mrfye, yj from ryxx");
    // A blank card number reads every account. Otherwise the trimmed number must match rfkh
    // exactly.
    if (cardNo.trimmed().isEmpty())
        RunSQL(query, columns + QStringLiteral(" order by rfkh, ryid"), true);
    else
        RunSQL(query, columns + QStringLiteral(" where rfkh = ? order by rfkh, ryid"), true, {cardNo.trimmed()});
    QList<ReconciledAccount> accounts;
    while (query.next()) {
        ReconciledAccount account;
        account.ryid = query.value(0).toInt();
        account.cardNo = query.value(1).toString().trimmed();
        account.cash = Money::FromSql(query.value(2));
        account.subsidy = Money::FromSql(query.value(3));
        account.deposit = Money::FromSql(query.value(4));
        accounts.append(account);
    }
    return accounts;
}

QHash<int, QList<KindTotal>> KindTotalsOf(const QSqlDatabase& connection, const QList<int>& ryids)
{
    QHash<int, QList<KindTotal>> totals;
    // Returning early avoids a statement with an empty in (), which is not valid SQL.
    if (ryids.isEmpty()) return totals;
    SqlValues values;
    for (int ryid : ryids) values << ryid;
    ReadKindTotals(connection, QStringLiteral(" where ryid in (") + Placeholders(ryids.size()) + QStringLiteral(")"), values,
                   totals);
    return totals;
}

QList<ReconciliationRow> ReconcileBatch(const QSqlDatabase& connection, const QList<ReconciledAccount>& accounts)
{
    QList<int> ryids;
    for (const ReconciledAccount& account : accounts) ryids << account.ryid;
    return Reconciled(accounts, KindTotalsOf(connection, ryids));
}

bool ReconcileAccounts(const QSqlDatabase& connection, const QList<ReconciledAccount>& accounts,
                       QList<ReconciliationRow>& rows, const SliceStep& step)
{
    rows.clear();
    // With more accounts than one batch holds, one statement reads all of lssj. Its totals also
    // cover accounts outside the list, and Reconciled picks only the listed ones.
    if (accounts.size() > kReconciliationBatch) {
        // Every account (the run without a card): one grouped statement over every record,
        // which the index of account and kind answers alone.
        if (!step(0, 1)) return false;
        QHash<int, QList<KindTotal>> totals;
        ReadKindTotals(connection, QString(), {}, totals);
        rows = Reconciled(accounts, totals);
        if (!step(1, 1)) return false;
    } else {
        // Rounds up. With at most kReconciliationBatch accounts this is 1, or 0 for an empty list,
        // so there is one ryid in (...) statement or none.
        const int batches = int((accounts.size() + kReconciliationBatch - 1) / kReconciliationBatch);
        const auto batch = [&](int index) {
            rows += ReconcileBatch(connection, accounts.mid(qsizetype(index) * kReconciliationBatch, kReconciliationBatch));
        };
        // On a stop, rows keeps what earlier batches appended and is left unsorted.
        if (!RunSlices(batches, batch, step)) return false;
    }
    SortReconciliation(rows);
    return true;
}

QList<ScratchColumn> ReconciliationColumns()
{
    const QString money = QStringLiteral("money");
    // The order of these nine columns is the order in which WriteReconciliationTable puts its
    // values and ReadReconciliationTable reads them by index.
    return {{QStringLiteral("卡号"), QStringLiteral("varchar(10)")}, {QStringLiteral("余额"), money},
            {QStringLiteral("押金"), money},  {QStringLiteral("换卡交费"), money},
            {QStringLiteral("增款"), money},  {QStringLiteral("减款"), money},
            {QStringLiteral("消费"), money},  {QStringLiteral("状态"), QStringLiteral("nchar(10)")},
            {QStringLiteral("差额"), money}};
}

void WriteReconciliationTable(const QSqlDatabase& connection, const QList<ReconciliationRow>& rows)
{
    QList<QVariantList> values;
    for (const ReconciliationRow& row : rows)
        values.append({row.cardNo, QVariant::fromValue(row.balance), QVariant::fromValue(row.deposit),
                       QVariant::fromValue(row.cardFee), QVariant::fromValue(row.deposits),
                       QVariant::fromValue(row.withdrawals), QVariant::fromValue(row.consumption), row.State(),
                       QVariant::fromValue(row.difference)});
    WriteScratchTable(connection, QString::fromLatin1(kReconciliationTable), ReconciliationColumns(), values);
}

QList<ReconciliationRow> ReadReconciliationTable(const QSqlDatabase& connection)
{
    const ScratchRows table = ReadScratchTable(connection, QString::fromLatin1(kReconciliationTable),
                                               ReconciliationColumns());
    QList<ReconciliationRow> rows;
    for (const QVariantList& values : table.rows) {
        ReconciliationRow row;
        // value(i) past the end of a short row gives an invalid QVariant, which reads as an empty
        // text or a default Money.
        row.cardNo = values.value(0).toString();
        row.balance = values.value(1).value<Money>();
        row.deposit = values.value(2).value<Money>();
        row.cardFee = values.value(3).value<Money>();
        row.deposits = values.value(4).value<Money>();
        row.withdrawals = values.value(5).value<Money>();
        row.consumption = values.value(6).value<Money>();
        // Only the exact normal-state text that State() writes reads back as normal. Any other
        // text, or a missing value, gives false.
        row.normal = values.value(7).toString() == QStringLiteral("正常");
        row.difference = values.value(8).value<Money>();
        rows.append(row);
    }
    return rows;
}
