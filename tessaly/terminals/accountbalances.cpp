#include "terminals/accountbalances.h"

#include "core/dialect.h"

#include <QHash>

namespace {

// Cards per statement. PostgreSQL gets a batch's cards in one statement, one round trip.
// SQLite runs in the process, so a statement per card costs no round trip, while its
// UPDATE ... FROM would build and free two temporary b-trees (and their page cache) every
// time, which costs more than the statements it saves.
std::size_t CardsPerStatement(const QSqlDatabase& connection)
{
    return BackendOf(connection) == Backend::SQLite ? 1 : 24;
}

bool CountsUses(const StoredRecord& record)
{
    const RecordKindRule* rule = FindRecordKind(record.kind);
    return rule && rule->countsUses;
}

QString SingleCardUpdateSql()
{
    return QStringLiteral(
        "UPDATE ryxx SET LssjCount = CAST(? AS INTEGER), Mrfye = CAST(? AS NUMERIC(19,4)), "
        "rfye = CASE WHEN CAST(? AS INTEGER) > COALESCE(LssjCount, 0) THEN CAST(? AS NUMERIC(19,4)) ELSE rfye END, "
        "SurCnt = CASE WHEN CAST(? AS INTEGER) > COALESCE(LssjCount, 0) THEN CAST(? AS INTEGER) ELSE SurCnt END "
        "WHERE rfkh = CAST(? AS VARCHAR(10)) AND ryid > 0 AND COALESCE(LssjCount, 0) < CAST(? AS INTEGER)");
}

QString UpdateSql(int cards)
{
    if (cards == 1)
        return SingleCardUpdateSql();
    // The values list is typed by its casts (PostgreSQL would take untyped parameters as text).
    return QStringLiteral(
               "UPDATE ryxx SET LssjCount = v.column2, Mrfye = v.column3, "
               "rfye = CASE WHEN v.column4 > COALESCE(ryxx.LssjCount, 0) THEN v.column5 ELSE ryxx.rfye END, "
               "SurCnt = CASE WHEN v.column6 > COALESCE(ryxx.LssjCount, 0) THEN v.column7 ELSE ryxx.SurCnt END "
               "FROM (VALUES %1) AS v "
               "WHERE ryxx.rfkh = v.column1 AND ryxx.ryid > 0 AND COALESCE(ryxx.LssjCount, 0) < v.column2")
        .arg(RepeatedRows(QStringLiteral("(CAST(? AS VARCHAR(10)), CAST(? AS INTEGER), CAST(? AS NUMERIC(19,4)), "
                                         "CAST(? AS INTEGER), CAST(? AS NUMERIC(19,4)), "
                                         "CAST(? AS INTEGER), CAST(? AS INTEGER))"),
                          cards));
}

QVariant Optional(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The values of one card in the order of UpdateSql's rows.
SqlValues ValuesRow(const AccountBalances& b)
{
    return {b.cardNo,
            b.newestCounter,
            b.subsidyBalance,
            Optional(b.cashCounter),
            b.cashCounter ? QVariant::fromValue(b.cashBalance) : QVariant(),
            Optional(b.usesCounter),
            b.usesCounter ? QVariant(b.usesLeft) : QVariant()};
}

// The same values in the order of SingleCardUpdateSql's placeholders.
SqlValues SingleCardValues(const AccountBalances& b)
{
    const SqlValues row = ValuesRow(b);
    return {row[1], row[2], row[3], row[4], row[5], row[6], row[0], row[1]};
}

}  // namespace

std::vector<AccountBalances> BalancesOfRecords(const std::vector<const StoredRecord*>& records)
{
    std::vector<AccountBalances> balances;
    QHash<QString, std::size_t> placeOfCard;
    for (const StoredRecord* record : records) {
        auto place = placeOfCard.find(record->cardNo);
        if (place == placeOfCard.end()) {
            place = placeOfCard.insert(record->cardNo, balances.size());
            balances.emplace_back().cardNo = record->cardNo;
        } else if (record->counter <= balances[*place].newestCounter) {
            // One at a time, a record gets through only when its counter is above every
            // counter before it (and above the account's own, which the statement compares).
            continue;
        }
        AccountBalances& b = balances[*place];
        b.newestCounter = record->counter;
        b.subsidyBalance = record->subsidyBalance;
        if (CountsUses(*record)) {
            b.usesCounter = record->counter;
            b.usesLeft = record->balance.units() / Money::kUnitsPerYuan;
        } else {
            b.cashCounter = record->counter;
            b.cashBalance = record->balance;
        }
    }
    return balances;
}

AccountBalanceUpdater::AccountBalanceUpdater(const QSqlDatabase& connection)
    : FUpdates(connection, UpdateSql)
    , FCardsPerStatement(CardsPerStatement(connection))
{
}

void AccountBalanceUpdater::Apply(const std::vector<AccountBalances>& balances)
{
    for (std::size_t first = 0; first < balances.size(); first += FCardsPerStatement) {
        const std::size_t count = std::min(FCardsPerStatement, balances.size() - first);
        SqlValues values;
        for (std::size_t i = first; i < first + count; ++i)
            values += count == 1 ? SingleCardValues(balances[i]) : ValuesRow(balances[i]);
        FUpdates.For(static_cast<int>(count)).Run(values);
    }
}
