#include "terminals/recordstore.h"

#include "core/clock.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "terminals/accountbalances.h"

#include <QSet>
#include <QStringList>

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
    // A grey record carries the values of its base kind: a grey count record counts uses.
    const RecordKindRule* rule = RowRule(v.kind);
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

// A record of the batch on its way to the database.
struct PendingRecord
{
    StoredRecord record;
    const RecordKindRule* rule = nullptr;  // null: the kind yields no row
    LssjRow row;
    // False when the record's time was no date and the row got the time of storing: such a
    // record is known again by everything but its time.
    bool ownTime = true;
};

// What makes two rows the same record: terminal, card, counter, time, kind and amount.
QString RowIdentity(const PendingRecord& record)
{
    const LssjRow& row = record.row;
    const QDateTime time = record.ownTime ? row.time : QDateTime();
    return QStringList{row.cardNo,
                       QString::number(row.counter),
                       QString::number(row.terminal),
                       QString::number(time.date().toJulianDay()),
                       QString::number(time.time().msecsSinceStartOfDay()),
                       row.kind,
                       row.group,
                       QString::number(row.amount.units()),
                       QString::number(row.count)}
        .join(QChar(0x1f));
}

// Looks for the rows of several records in one table with one statement: a UNION of one
// indexed look-up per row, each giving the row's place in the list.
constexpr std::size_t RowsPerDuplicateCheck = 24;

QString DuplicateCheckSql(RecordTable table, int rows)
{
    QStringList lookups;
    for (int place = 0; place < rows; ++place)
        lookups << QStringLiteral("SELECT %1 FROM %2 WHERE rfkh = ? AND bs = ? AND xfjh = ? AND (xfsj = ? OR CAST(? AS INTEGER) = 0) "
                                  "AND xffs = ? AND xfzl = ? AND xfje = ? AND COALESCE(ExecCnt, 0) = ?")
                       .arg(place)
                       .arg(TableName(table));
    return lookups.join(QStringLiteral(" UNION ALL "));
}

SqlValues DuplicateCheckValues(const PendingRecord& record)
{
    const LssjRow& row = record.row;
    return {row.cardNo, row.counter, row.terminal, row.time, record.ownTime ? 1 : 0,
            row.kind,   row.group,   row.amount,   row.count};
}

}  // namespace

// The statements of one connection, each prepared when first needed and kept.
struct RecordStore::Statements
{
    explicit Statements(const QSqlDatabase& c)
        : connection(c)
        , lssjDuplicates(c, [](int rows) { return DuplicateCheckSql(RecordTable::Lssj, rows); })
        , greyDuplicates(c, [](int rows) { return DuplicateCheckSql(RecordTable::LssjTemp, rows); })
        , lssjAppender(c, "lssj")
        , greyAppender(c, "lssjtemp")
        , balances(c)
    {
    }

    // The places of the records (indexes into `pending`) whose row the table holds already.
    QSet<std::size_t> AlreadyIn(RecordTable table, const std::vector<PendingRecord>& pending,
                                const std::vector<std::size_t>& wanted)
    {
        PreparedStatementsByRows& check = table == RecordTable::LssjTemp ? greyDuplicates : lssjDuplicates;
        QSet<std::size_t> found;
        for (std::size_t first = 0; first < wanted.size(); first += RowsPerDuplicateCheck) {
            const std::size_t count = std::min(RowsPerDuplicateCheck, wanted.size() - first);
            SqlValues values;
            for (std::size_t i = first; i < first + count; ++i)
                values += DuplicateCheckValues(pending[wanted[i]]);
            PreparedStatement& statement = check.For(static_cast<int>(count));
            statement.Run(values);
            while (statement.Query().next())
                found.insert(wanted[first + statement.Query().value(0).toUInt()]);
        }
        return found;
    }

    QSqlDatabase connection;
    PreparedStatementsByRows lssjDuplicates;
    PreparedStatementsByRows greyDuplicates;
    RecordRowAppender lssjAppender;
    RecordRowAppender greyAppender;
    AccountBalanceUpdater balances;
};

RecordStore::RecordStore(const QSqlDatabase& connection)
    : FStatements(std::make_unique<Statements>(connection))
{
}

RecordStore::~RecordStore() = default;

std::vector<StoredRecord> RecordStore::StoreBatch(const QList<RecordTextLine>& lines,
                                                  const RecordStoreSettings& settings)
{
    std::vector<PendingRecord> pending;
    pending.reserve(lines.size());
    std::vector<std::size_t> withRow;  // records whose kind yields a row
    std::vector<std::size_t> grey;     // grey ones among them
    for (const RecordTextLine& line : lines) {
        const std::optional<RecordLineValues> values = ParseRecordLine(line);
        if (!values)
            continue;
        PendingRecord p;
        p.record = ValuesOf(*values, settings.moneyScale);
        p.ownTime = values->time.isValid();
        p.rule = RowRule(p.record.kind);
        if (p.rule) {
            p.row = RowOf(p.record, *p.rule, settings.operatorName);
            withRow.push_back(pending.size());
            if (p.record.table == RecordTable::LssjTemp)
                grey.push_back(pending.size());
        }
        pending.push_back(std::move(p));
    }

    Transaction transaction(FStatements->connection);
    // A row already in lssj counts for every record (a grey record may meanwhile have been
    // settled there); grey records are looked for in lssjtemp as well.
    QSet<std::size_t> found = FStatements->AlreadyIn(RecordTable::Lssj, pending, withRow);
    found.unite(FStatements->AlreadyIn(RecordTable::LssjTemp, pending, grey));

    QSet<QString> toLssj;  // rows this batch appends, so that a record repeated inside it is stored once
    QSet<QString> toTemp;
    std::vector<LssjRow> lssjRows;
    std::vector<LssjRow> greyRows;
    std::vector<const StoredRecord*> movingBalances;  // grey records never change the account
    for (std::size_t i = 0; i < pending.size(); ++i) {
        StoredRecord& record = pending[i].record;
        if (!pending[i].rule) {
            record.outcome = StoreOutcome::NoRow;
            if (record.kind < GreyRecordFlag)
                movingBalances.push_back(&record);  // an unknown kind still moves the balances on
            continue;
        }
        const QString identity = RowIdentity(pending[i]);
        const bool isGrey = record.table == RecordTable::LssjTemp;
        if (found.contains(i) || toLssj.contains(identity) || (isGrey && toTemp.contains(identity))) {
            record.outcome = StoreOutcome::AlreadyStored;
            continue;
        }
        record.outcome = StoreOutcome::Stored;
        (isGrey ? toTemp : toLssj).insert(identity);
        (isGrey ? greyRows : lssjRows).push_back(pending[i].row);
        if (!isGrey)
            movingBalances.push_back(&record);
    }
    FStatements->balances.Apply(BalancesOfRecords(movingBalances));
    FStatements->lssjAppender.Append(lssjRows);
    FStatements->greyAppender.Append(greyRows);
    transaction.Commit();

    std::vector<StoredRecord> stored;
    stored.reserve(pending.size());
    for (const PendingRecord& p : pending)
        stored.push_back(p.record);
    return stored;
}

bool StoreRecordLine(const RecordTextLine& line, const RecordStoreSettings& settings, const QSqlDatabase& connection)
{
    const std::vector<StoredRecord> stored = StoreRecordBatch(connection, {line}, settings);
    return !stored.empty() && stored.front().PostedToLssj();
}

std::vector<StoredRecord> StoreRecordBatch(const QSqlDatabase& connection, const QList<RecordTextLine>& lines,
                                           const RecordStoreSettings& settings)
{
    RecordStore store(connection);
    return store.StoreBatch(lines, settings);
}
