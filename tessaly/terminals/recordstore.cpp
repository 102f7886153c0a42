#include "terminals/recordstore.h"

#include "core/cardstates.h"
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

// Whether the record carries values a card can: both purses' balances, its amount, its counter.
bool InRange(const StoredRecord& r)
{
    return IsRecordInRange(r.counter, r.balance, r.amount) && IsRecordInRange(r.counter, r.subsidyBalance, Money());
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
    LssjRow row;                           // row.recordKey: the record's identity
    // False when the record's time was no date and the row got the time of storing: a row
    // stored before rows carried their identity is then known by everything but its time.
    bool ownTime = true;
};

// Looks for the rows of several records in one table with one statement: a UNION of one
// look-up per row on the (card, counter) index, each giving the row's place in the list. A
// row that carries an identity is the record's when the identity is the record's; a row
// without one (stored before rows carried it) when its values are the record's. The choice
// is a CASE, not an OR: SQLite would answer "identity = ? OR identity IS NULL AND ..." from
// the identity index, reading every row without an identity (operator rows, and all rows of
// a database from before identities) for each record.
constexpr std::size_t RowsPerDuplicateCheck = 24;

QString DuplicateCheckSql(RecordTable table, int rows)
{
    QStringList lookups;
    for (int place = 0; place < rows; ++place)
        lookups << QStringLiteral("SELECT %1 FROM %2 WHERE rfkh = ? AND bs = ? AND CASE WHEN RecordKey IS NULL "
                                  "THEN xfjh = ? AND (xfsj = ? OR CAST(? AS INTEGER) = 0) "
                                  "AND xffs = ? AND xfzl = ? AND xfje = ? AND COALESCE(ExecCnt, 0) = ? "
                                  "ELSE RecordKey = ? END")
                       .arg(place)
                       .arg(TableName(table));
    return lookups.join(QStringLiteral(" UNION ALL "));
}

SqlValues DuplicateCheckValues(const PendingRecord& record)
{
    const LssjRow& row = record.row;
    return {row.cardNo, row.counter, row.terminal, row.time, record.ownTime ? 1 : 0,
            row.kind,   row.group,   row.amount,   row.count, row.recordKey};
}

// How the rows of a batch are appended.
enum class RowInsertion {
    Together,  // with few multi-row statements: the usual way
    OneByOne,  // each under a savepoint: a row whose record another writer stored meanwhile is left out
};

std::vector<PendingRecord> PendingRecords(const QList<RecordTextLine>& lines, const RecordStoreSettings& settings)
{
    std::vector<PendingRecord> pending;
    pending.reserve(lines.size());
    for (const RecordTextLine& line : lines) {
        const std::optional<RecordLineValues> values = ParseRecordLine(line);
        if (!values)
            continue;
        PendingRecord p;
        p.record = ValuesOf(*values, settings.moneyScale);
        if (!InRange(p.record))
            continue;  // forged or damaged: as a line that is no record
        p.ownTime = values->time.isValid();
        p.rule = RowRule(p.record.kind);
        if (p.rule) {
            p.row = RowOf(p.record, *p.rule, settings.operatorName);
            p.row.recordKey = RecordIdentity(line);
        }
        pending.push_back(std::move(p));
    }
    return pending;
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

    // Stores the records in one transaction and sets their outcomes. Throws DbError, and
    // then nothing is stored.
    void Store(std::vector<PendingRecord>& pending, RowInsertion insertion)
    {
        std::vector<std::size_t> withRow;  // records whose kind yields a row
        std::vector<std::size_t> grey;     // grey ones among them
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i].rule) {
                withRow.push_back(i);
                if (pending[i].record.table == RecordTable::LssjTemp)
                    grey.push_back(i);
            }

        Transaction transaction(connection);
        // A row already in lssj counts for every record (a grey record may meanwhile have
        // been settled there); grey records are looked for in lssjtemp as well.
        QSet<std::size_t> found = AlreadyIn(RecordTable::Lssj, pending, withRow);
        found.unite(AlreadyIn(RecordTable::LssjTemp, pending, grey));

        QSet<QString> appended;  // identities this batch appends: a record repeated inside it is stored once
        std::vector<PendingRecord*> lssjRows;
        std::vector<PendingRecord*> greyRows;
        std::vector<const StoredRecord*> movingBalances;  // grey records never change the account
        for (std::size_t i = 0; i < pending.size(); ++i) {
            StoredRecord& record = pending[i].record;
            if (!pending[i].rule) {
                record.outcome = StoreOutcome::NoRow;
                if (record.kind < GreyRecordFlag)
                    movingBalances.push_back(&record);  // an unknown kind still moves the balances on
                continue;
            }
            if (found.contains(i) || appended.contains(pending[i].row.recordKey)) {
                record.outcome = StoreOutcome::AlreadyStored;
                continue;
            }
            record.outcome = StoreOutcome::Stored;
            appended.insert(pending[i].row.recordKey);
            const bool isGrey = record.table == RecordTable::LssjTemp;
            (isGrey ? greyRows : lssjRows).push_back(&pending[i]);
            if (!isGrey)
                movingBalances.push_back(&record);
        }
        balances.Apply(BalancesOfRecords(movingBalances));
        Append(lssjAppender, lssjRows, insertion);
        Append(greyAppender, greyRows, insertion);
        transaction.Commit();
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

    void Append(RecordRowAppender& appender, const std::vector<PendingRecord*>& records, RowInsertion insertion)
    {
        if (insertion == RowInsertion::Together) {
            std::vector<LssjRow> rows;
            rows.reserve(records.size());
            for (const PendingRecord* p : records)
                rows.push_back(p->row);
            appender.Append(rows);
            return;
        }
        for (PendingRecord* p : records) {
            ExecCommand(connection, QStringLiteral("SAVEPOINT record_row"));
            try {
                appender.Append({p->row});
            } catch (const DbError& e) {
                if (!e.IsUniqueViolation())
                    throw;
                ExecCommand(connection, QStringLiteral("ROLLBACK TO SAVEPOINT record_row"));
                p->record.outcome = StoreOutcome::AlreadyStored;
            }
            ExecCommand(connection, QStringLiteral("RELEASE SAVEPOINT record_row"));
        }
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
    std::vector<PendingRecord> pending = PendingRecords(lines, settings);
    try {
        FStatements->Store(pending, RowInsertion::Together);
    } catch (const DbError& e) {
        if (!e.IsUniqueViolation())
            throw;
        // Another workstation stored some of these records between the look-up and the
        // insert. Once more: the look-up now finds what it committed, and a record that
        // yet another one stores meanwhile is left out by its row alone.
        FStatements->Store(pending, RowInsertion::OneByOne);
    }
    std::vector<StoredRecord> stored;
    stored.reserve(pending.size());
    for (const PendingRecord& p : pending)
        stored.push_back(p.record);
    return stored;
}

bool IsForgedRecordLine(const RecordTextLine& line, int moneyScale)
{
    const std::optional<RecordLineValues> values = ParseRecordLine(line);
    return values && !InRange(ValuesOf(*values, moneyScale));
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
