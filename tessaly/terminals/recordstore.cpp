#include "terminals/recordstore.h"

#include "core/clock.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

namespace {

QString TableName(RecordTable table)
{
    return table == RecordTable::LssjTemp ? QStringLiteral("lssjtemp") : QStringLiteral("lssj");
}

Money FromTerminalUnits(std::int64_t value, bool countsUses, int moneyScale)
{
    if (countsUses)
        return Money::FromYuan(value);
    return Money::FromUnits(value * Money::kUnitsPerYuan / moneyScale);
}

StoredRecord ValuesOf(const RecordLineValues& v, int moneyScale)
{
    const RecordKindRule* rule = FindRecordKind(v.kind);
    const bool countsUses = rule && rule->countsUses;
    StoredRecord r;
    r.table = RecordDestination(v.kind);
    r.terminal = v.terminal;
    r.cardNo = v.cardNo;
    r.time = v.time.isValid() ? v.time : now();
    r.kind = v.kind;
    r.amount = FromTerminalUnits(v.amount, countsUses, moneyScale);
    r.balance = FromTerminalUnits(v.balance, countsUses, moneyScale);
    r.subsidyBalance = FromTerminalUnits(v.subsidyBalance, false, moneyScale);
    r.counter = v.counter;
    return r;
}

LssjRow RowOf(const StoredRecord& r, const RecordKindRule& rule, const QString& operatorName)
{
    LssjRow row;
    row.cardNo = r.cardNo;
    row.terminal = r.terminal;
    row.count = rule.countsUses ? static_cast<int>(r.amount.units() / Money::kUnitsPerYuan) : 0;
    row.amount = rule.countsUses ? Money() : (rule.negativeAmount ? -r.amount : r.amount);
    row.balance = rule.subsidyBalanceInRow ? r.subsidyBalance : r.balance;
    row.time = r.time;
    row.counter = r.counter;
    row.kind = QString::fromUtf8(rule.name);
    row.group = QString::fromUtf8(rule.group);
    row.operatorName = operatorName;
    return row;
}

// The account of the card takes the record's balances when the record's counter is newer
// than the one the account reflects: the guard and the update are one statement, so two
// paths storing records of one card cannot both pass it.
void UpdateAccount(const QSqlDatabase& connection, const StoredRecord& r)
{
    const RecordKindRule* rule = FindRecordKind(r.kind);
    const bool countsUses = rule && rule->countsUses;
    const QString balanceColumn = countsUses ? QStringLiteral("SurCnt") : QStringLiteral("rfye");
    const QVariant balance = countsUses ? QVariant(static_cast<qlonglong>(r.balance.units() / Money::kUnitsPerYuan))
                                        : QVariant(r.balance);
    ExecCommand(connection,
                QStringLiteral("UPDATE ryxx SET LssjCount = ?, %1 = ?, Mrfye = ? "
                               "WHERE rfkh = ? AND ryid > 0 AND COALESCE(LssjCount, 0) < ?")
                    .arg(balanceColumn),
                {r.counter, balance, r.subsidyBalance, r.cardNo, r.counter});
}

bool RowExists(const QSqlDatabase& connection, RecordTable table, const LssjRow& row)
{
    return !IsQueryEmpty(connection,
                         QStringLiteral("SELECT 1 FROM %1 WHERE rfkh = ? AND bs = ? AND xfjh = ? AND xfsj = ? "
                                        "AND xffs = ? AND xfzl = ? AND xfje = ? AND COALESCE(ExecCnt, 0) = ?")
                             .arg(TableName(table)),
                         {row.cardNo, row.counter, row.terminal, row.time, row.kind, row.group, row.amount,
                          row.count});
}

// Appends the row; a row the database refuses fails the whole batch, so that its
// records stay with the terminal and are offered again.
void AppendRow(const QSqlDatabase& connection, RecordTable table, const LssjRow& row)
{
    const bool stored = table == RecordTable::LssjTemp ? InsertLssjTemp(row, connection) : InsertLssj(row, connection);
    if (!stored)
        throw DbError(QStringLiteral("卡号%1的消费记录（流水号%2）未能保存").arg(row.cardNo).arg(row.counter));
}

}  // namespace

std::optional<StoredRecord> StoreRecordLineIn(const QSqlDatabase& connection, const RecordTextLine& line,
                                              const RecordStoreSettings& settings)
{
    const std::optional<RecordLineValues> values = ParseRecordLine(line);
    if (!values)
        return std::nullopt;
    StoredRecord record = ValuesOf(*values, settings.moneyScale);
    const RecordKindRule* rule = RowRule(record.kind);
    if (!rule) {
        if (record.kind < GreyRecordFlag)
            UpdateAccount(connection, record);  // an unknown kind still moves the balances on
        record.outcome = StoreOutcome::NoRow;
        return record;
    }
    const LssjRow row = RowOf(record, *rule, settings.operatorName);
    // A grey record may meanwhile have been settled into lssj.
    const bool stored = RowExists(connection, record.table, row)
        || (record.table == RecordTable::LssjTemp && RowExists(connection, RecordTable::Lssj, row));
    if (stored) {
        record.outcome = StoreOutcome::AlreadyStored;
        return record;
    }
    if (record.table == RecordTable::Lssj)
        UpdateAccount(connection, record);  // grey records never change the account
    AppendRow(connection, record.table, row);
    record.outcome = StoreOutcome::Stored;
    return record;
}

bool StoreRecordLine(const RecordTextLine& line, const RecordStoreSettings& settings, const QSqlDatabase& connection)
{
    const std::vector<StoredRecord> stored = StoreRecordBatch(connection, {line}, settings);
    return !stored.empty() && stored.front().PostedToLssj();
}

std::vector<StoredRecord> StoreRecordBatch(const QSqlDatabase& connection, const QList<RecordTextLine>& lines,
                                           const RecordStoreSettings& settings)
{
    std::vector<StoredRecord> stored;
    stored.reserve(lines.size());
    Transaction transaction(connection);
    for (const RecordTextLine& line : lines)
        if (std::optional<StoredRecord> record = StoreRecordLineIn(connection, line, settings))
            stored.push_back(*record);
    transaction.Commit();
    return stored;
}
