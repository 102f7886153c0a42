#include "terminals/recordstore.h"

#include "core/clock.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/transaction.h"

namespace {

// The values of one lssj/lssjtemp row.
struct RecordRow
{
    QString cardNo;
    int terminal = 0;
    int uses = 0;      // ExecCnt
    Money amount;      // xfje
    Money balance;     // rfye
    QDateTime time;    // xfsj
    int counter = 0;   // bs
    QString kindName;  // xffs
    QString group;     // xfzl
};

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

RecordRow RowOf(const StoredRecord& r, const RecordKindRule& rule)
{
    RecordRow row;
    row.cardNo = r.cardNo;
    row.terminal = r.terminal;
    row.uses = rule.countsUses ? static_cast<int>(r.amount.units() / Money::kUnitsPerYuan) : 0;
    row.amount = rule.countsUses ? Money() : (rule.negativeAmount ? -r.amount : r.amount);
    row.balance = rule.subsidyBalanceInRow ? r.subsidyBalance : r.balance;
    row.time = r.time;
    row.counter = r.counter;
    row.kindName = QString::fromUtf8(rule.name);
    row.group = QString::fromUtf8(rule.group);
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

bool RowExists(const QSqlDatabase& connection, RecordTable table, const RecordRow& row)
{
    return !IsQueryEmpty(connection,
                         QStringLiteral("SELECT 1 FROM %1 WHERE rfkh = ? AND bs = ? AND xfjh = ? AND xfsj = ? "
                                        "AND xffs = ? AND xfzl = ? AND xfje = ? AND COALESCE(ExecCnt, 0) = ?")
                             .arg(TableName(table)),
                         {row.cardNo, row.counter, row.terminal, row.time, row.kindName, row.group, row.amount,
                          row.uses});
}

void AppendRow(const QSqlDatabase& connection, RecordTable table, const RecordRow& row, const QString& operatorName)
{
    ExecCommand(connection,
                QStringLiteral("INSERT INTO %1 (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                               "VALUES (COALESCE((SELECT MIN(ryid) FROM ryxx WHERE rfkh = ?), 0), "
                               "?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)")
                    .arg(TableName(table)),
                {row.cardNo, row.cardNo, row.terminal, row.uses, row.amount, row.balance, row.time, row.counter,
                 row.kindName, row.group, operatorName});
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
    const RecordRow row = RowOf(record, *rule);
    // A grey record may meanwhile have been settled into lssj.
    const bool stored = RowExists(connection, record.table, row)
        || (record.table == RecordTable::LssjTemp && RowExists(connection, RecordTable::Lssj, row));
    if (stored) {
        record.outcome = StoreOutcome::AlreadyStored;
        return record;
    }
    if (record.table == RecordTable::Lssj)
        UpdateAccount(connection, record);  // grey records never change the account
    AppendRow(connection, record.table, row, settings.operatorName);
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
