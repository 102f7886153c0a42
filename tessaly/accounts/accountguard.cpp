/*
 * Reads an account's card number, state, balances, deposit and counter from ryxx, and builds WHERE
 * conditions with bound values that match the row only while it still holds what was read.
 * ReadAccountNow selects the row and maps it through AccountNowOf. BalancesCondition extends
 * CardCondition. BalancesConditionValues must list its values in the same order as that
 * condition's placeholders, so the two must change together.
 */
#include "accounts/accountguard.h"

AccountNow AccountNowOf(const QSqlQuery& row)
{
    AccountNow account;
    account.cardNo = TextValue(row, QStringLiteral("rfkh"));
    account.state = row.value(QStringLiteral("rfzt")).toInt();
    account.cash = MoneyValue(row, QStringLiteral("rfye"));
    account.subsidy = MoneyValue(row, QStringLiteral("Mrfye"));
    account.counts = row.value(QStringLiteral("SurCnt")).toInt();
    account.deposit = MoneyValue(row, QStringLiteral("yj"));
    account.counter = row.value(QStringLiteral("LssjCount")).toInt();
    return account;
}

// Returns nothing when no row has the id. The SELECT names exactly the fields that AccountNowOf
// reads by name.
std::optional<AccountNow> ReadAccountNow(qint64 ryid)
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("SELECT rfkh, rfzt, rfye, Mrfye, SurCnt, yj, LssjCount FROM ryxx WHERE ryid = ?"), true, {ryid});
    if (!query.next()) return std::nullopt;
    const AccountNow account = AccountNowOf(query);
    query.finish();
    return account;
}

QString CardCondition()
{
    return QStringLiteral("ryid = ? AND rfkh = ? AND rfzt = ?");
}

SqlValues CardConditionValues(qint64 ryid, const QString& cardNo, int state)
{
    return {ryid, cardNo, state};
}

QString BalancesCondition()
{
    // Money read back from SQLite is a floating-point value: equal to four decimals is equal.
    return CardCondition() +
           QStringLiteral(" AND ABS(COALESCE(rfye, 0) - ?) < 0.00005 AND ABS(COALESCE(Mrfye, 0) - ?) < 0.00005"
                          " AND COALESCE(SurCnt, 0) = ? AND ABS(COALESCE(yj, 0) - ?) < 0.00005 AND COALESCE(LssjCount, 0) = ?");
}

// The card values come first, then cash, subsidy, counts, deposit and counter, matching the
// placeholders of BalancesCondition one for one.
SqlValues BalancesConditionValues(qint64 ryid, const AccountNow& account)
{
    SqlValues values = CardConditionValues(ryid, account.cardNo, account.state);
    values << QVariant::fromValue(account.cash) << QVariant::fromValue(account.subsidy) << account.counts
           << QVariant::fromValue(account.deposit) << account.counter;
    return values;
}
