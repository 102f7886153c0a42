/*
 * Moves grey rows of lssjtemp into lssj. The listing query is read whole into batches of up to
 * kBatchRows rows, then each batch is settled by one Settler in a single transaction, and the rows
 * marked with kSettledMarker are deleted at the end. Settler checks each row's range, compares its
 * counter with the person's highest counter in lssj, asks which transactions lssj already holds by
 * account and counter and by record identity, appends the rest with one multi-row insert and marks
 * every row it reached. Listed is shared by the grey list and the settled-records query, so both
 * show the same columns.
 */
#include "terminals/greyrecords.h"

#include <QHash>
#include <QSet>
#include <QSqlRecord>

#include <vector>

#include "core/cardstates.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "terminals/collectionlock.h"

namespace {

// A batch is one transaction and one set of multi-row statements: 1,200 listed rows give batches
// of 500, 500 and 200.
constexpr int kBatchRows = 500;

// Appended after a.*, so each listed row carries the person's number, name and department from
// ryxx.
const QString kPersonColumns = QStringLiteral("b.rybh, b.ryxm, b.bmmc");

// The inner join on ryid leaves out rows whose ryid has no ryxx row. The period is half-open, from
// midnight of `from` to midnight of the day after `to`: a filter of 1 to 3 March takes times from
// 1 March 00:00 up to, but not including, 4 March 00:00, so both end days are whole.
BoundSql Listed(const QString& table, const std::optional<GreyFilter>& filter)
{
    BoundSql query;
    query.Append(QStringLiteral("SELECT a.*, %1 FROM %2 a, ryxx b WHERE a.ryid = b.ryid").arg(kPersonColumns, table));
    if (filter) {
        query.Append(QStringLiteral(" AND a.xfsj >= ? AND a.xfsj < ?"),
                     {QDateTime(filter->from, QTime(0, 0)), QDateTime(filter->to.addDays(1), QTime(0, 0))});
        // An empty card number adds no condition, so every card of the period is listed.
        if (!filter->cardNo.isEmpty()) query.Append(QStringLiteral(" AND a.rfkh = ?"), {filter->cardNo});
    }
    return query;
}

// A grey row as settlement needs it.
struct GreyRow {
    SqlValues values;  // the lssj columns below, in their order
    // Copies of values[0], values[7] and values[11], kept apart for the look-ups and the sets of
    // held transactions.
    qint64 ryid = 0;
    int bs = 0;
    QString recordKey;
    bool inRange = true;  // IsRecordInRange: a forged or damaged record never reaches lssj
};

// The columns copied from lssjtemp into lssj, in insert order. ReadBatch and Settle index `values`
// by this position (0 ryid, 1 rfkh, 2 xfjh, 4 xfje, 5 rfye, 6 xfsj, 7 bs, 8 xffs, 11 RecordKey),
// so reordering the list breaks those indexes.
const QStringList kMovedColumns = {QStringLiteral("ryid"), QStringLiteral("rfkh"), QStringLiteral("xfjh"),
                                   QStringLiteral("ExecCnt"), QStringLiteral("xfje"), QStringLiteral("rfye"),
                                   QStringLiteral("xfsj"), QStringLiteral("bs"), QStringLiteral("xffs"),
                                   QStringLiteral("xfzl"), QStringLiteral("sky"), QStringLiteral("RecordKey")};

// Each column is found by name in the current record, so the table's column order does not matter;
// an empty result means the cursor is used up, which ends the caller's loop.
std::vector<GreyRow> ReadBatch(QSqlQuery& listed)
{
    std::vector<GreyRow> rows;
    // The size is checked before next(), so the row that would be the 501st is not consumed and
    // starts the next batch.
    while (int(rows.size()) < kBatchRows && listed.next()) {
        GreyRow row;
        const QSqlRecord record = listed.record();
        for (const QString& column : kMovedColumns) {
            QVariant value = listed.value(record.indexOf(column));
            // xfzl and sky are moved trimmed; a null stays null rather than becoming an empty
            // string.
            if (column == QStringLiteral("xfzl") || column == QStringLiteral("sky"))
                value = value.isNull() ? value : QVariant(value.toString().trimmed());
            row.values << value;
        }
        row.ryid = row.values.at(0).toLongLong();
        row.bs = row.values.at(7).toInt();
        row.recordKey = row.values.at(11).toString();
        // The range check takes bs as the counter, rfye as the balance and xfje as the amount.
        row.inRange = IsRecordInRange(row.values.at(7).toLongLong(), Money::FromSql(row.values.at(5)),
                                      Money::FromSql(row.values.at(4)));
        rows.push_back(std::move(row));
    }
    return rows;
}


// Settles a batch with a few statements whatever its size: which of its transactions lssj
// holds (by account and counter, by identity), the rows to append in one insert, the marks of
// rows with an identity in one update.
class Settler {
public:
    // Each statement set is given a function that writes its text for a number of rows; For(n)
    // takes the statement for n rows, so a batch needs a few statements whatever its size.
    explicit Settler(const QSqlDatabase& connection)
        : connection_(connection)
        , highest_(connection,
                   [](int rows) {
                       // One look-up of the newest counter per person: the index's last entry,
                       // not every row of the person.
                       return QStringLiteral("WITH v (ryid) AS (VALUES %1) "
                                             "SELECT v.ryid, (SELECT MAX(l.bs) FROM lssj l WHERE l.ryid = v.ryid) FROM v")
                           .arg(RepeatedRows(QStringLiteral("(CAST(? AS INTEGER))"), rows));
                   })
        , heldByCounter_(connection,
                         [](int rows) {
                             // Returns only the (ryid, bs) pairs of the batch that lssj already
                             // holds; a pair missing from the result is not settled yet.
                             return QStringLiteral("WITH v (ryid, bs) AS (VALUES %1) SELECT v.ryid, v.bs FROM v WHERE EXISTS "
                                                   "(SELECT 1 FROM lssj l WHERE l.ryid = v.ryid AND l.bs = v.bs)")
                                 .arg(RepeatedRows(QStringLiteral("(CAST(? AS INTEGER), CAST(? AS INTEGER))"), rows));
                         })
        , heldByIdentity_(connection,
                          [](int rows) {
                              // lssj's identity index leads with the identity's time: each
                              // identity is looked up by both (see kLssjRowOfIdentity).
                              QStringList conditions;
                              // One copy of kLssjRowOfIdentity per identity, joined with OR;
                              // HeldIdentities binds each key twice, matching the two places each
                              // condition uses it.
                              for (int row = 0; row < rows; ++row)
                                  conditions << QStringLiteral("(%1)").arg(QLatin1String(kLssjRowOfIdentity));
                              return QStringLiteral("SELECT RecordKey FROM lssj WHERE ") +
                                     conditions.join(QStringLiteral(" OR "));
                          })
        , append_(connection,
                  [](int rows) {
                      // Each row gets one placeholder per moved column and a literal 0 for hjl:
                      // with 12 columns, 11 come from the repeated "?, " and the last from "%1?",
                      // giving "(?, ..., ?, 0)".
                      return QStringLiteral("INSERT INTO lssj (%1, hjl) VALUES %2")
                          .arg(kMovedColumns.join(QStringLiteral(", ")),
                               RepeatedRows(QStringLiteral("(%1?, 0)").arg(QStringLiteral("?, ").repeated(kMovedColumns.size() - 1)),
                                            rows));
                  })
        , markByIdentity_(connection,
                          [](int rows) {
                              // The first placeholder takes the marker, the rest one identity
                              // each, which is why Settle starts `marked` with kSettledMarker.
                              return QStringLiteral("UPDATE lssjtemp SET sky = ? WHERE RecordKey IN (%1)")
                                  .arg(RepeatedRows(QStringLiteral("?"), rows));
                          })
        , markByValues_(connection, QStringLiteral("UPDATE lssjtemp SET sky = ? WHERE ryid = ? AND xfjh = ? AND bs = ? "
                                                   "AND xfsj = ? AND xfje = ? AND rfye = ? AND rfkh = ? AND xffs = ?"))
    {
    }

    // A row is rejected when out of range, stays when its counter is above the person's highest in
    // lssj, and is otherwise reached. With a highest counter of 40, bs 42 stays while bs 40 and 38
    // are reached; a person without lssj rows counts as 0, so any positive counter stays.
    void Settle(const std::vector<GreyRow>& rows, GreySettlement& result)
    {
        const QHash<qint64, int> highest = HighestCounters(rows);
        std::vector<const GreyRow*> reached;
        for (const GreyRow& row : rows) {
            // The range is tested first, so an out-of-range row is counted as rejected and never
            // as stayed.
            if (!row.inRange)
                ++result.rejected;
            else if (highest.value(row.ryid, 0) < row.bs)
                ++result.stayed;
            else
                reached.push_back(&row);
        }
        // With nothing reached no transaction is opened; only the highest-counter look-up ran.
        if (reached.empty()) return;
        // The look-ups, the insert and the markers from here to Commit share one transaction, so a
        // row's insert and its marker land together.
        Transaction transaction(connection_);
        QSet<QPair<qint64, int>> held = HeldCounters(reached);
        QSet<QString> heldKeys = HeldIdentities(reached);
        SqlValues appended;
        int appendedRows = 0;
        SqlValues marked{kSettledMarker};
        for (const GreyRow* row : reached) {
            const QPair<qint64, int> counter{row->ryid, row->bs};
            // A row with an empty RecordKey is matched only by account and counter.
            if (held.contains(counter) || (!row->recordKey.isEmpty() && heldKeys.contains(row->recordKey))) {
                ++result.alreadySettled;
            } else {
                // A second grey row of the same transaction in the batch finds this one.
                appended << row->values;
                ++appendedRows;
                held.insert(counter);
                if (!row->recordKey.isEmpty()) heldKeys.insert(row->recordKey);
                ++result.moved;
            }
            // A row made from a terminal record is found by its identity (its time may carry a
            // fraction of a second); an older row by its values, with any identical one.
            const SqlValues& v = row->values;
            if (!row->recordKey.isEmpty())
                marked << row->recordKey;
            else
                markByValues_.Run({kSettledMarker, v[0], v[2], v[7], v[6], v[4], v[5], v[1], v[8]});
        }
        // One insert for all new rows of the batch; `appended` holds their values row after row,
        // in column order.
        if (appendedRows > 0) append_.For(appendedRows).Run(appended);
        // `marked` always starts with the marker, so a size of 1 means no identities; the row
        // count leaves the marker out.
        if (marked.size() > 1) markByIdentity_.For(int(marked.size()) - 1).Run(marked);
        transaction.Commit();
    }

private:
    // The highest counter in lssj of each person of the batch (absent: none).
    QHash<qint64, int> HighestCounters(const std::vector<GreyRow>& rows)
    {
        // Persons are deduplicated first: 500 rows of 3 persons bind 3 values.
        QSet<qint64> persons;
        for (const GreyRow& row : rows) persons.insert(row.ryid);
        SqlValues values;
        for (qint64 ryid : persons) values << ryid;
        PreparedStatement& statement = highest_.For(int(values.size()));
        statement.Run(values);
        QHash<qint64, int> highest;
        // A null maximum (no lssj row for the person) is left out, and Settle reads the missing
        // entry as 0.
        while (statement.Query().next())
            if (!statement.Query().value(1).isNull())
                highest.insert(statement.Query().value(0).toLongLong(), statement.Query().value(1).toInt());
        // Ends the result so the connection is free for the next statement of the batch.
        statement.Query().finish();
        return highest;
    }

    QSet<QPair<qint64, int>> HeldCounters(const std::vector<const GreyRow*>& rows)
    {
        SqlValues values;
        // Two values per row, matching the (ryid, bs) pairs of the VALUES list.
        for (const GreyRow* row : rows) values << row->ryid << row->bs;
        PreparedStatement& statement = heldByCounter_.For(int(rows.size()));
        statement.Run(values);
        QSet<QPair<qint64, int>> held;
        while (statement.Query().next())
            held.insert({statement.Query().value(0).toLongLong(), statement.Query().value(1).toInt()});
        statement.Query().finish();
        return held;
    }

    QSet<QString> HeldIdentities(const std::vector<const GreyRow*>& rows)
    {
        SqlValues keys;
        for (const GreyRow* row : rows)
            if (!row->recordKey.isEmpty()) keys << row->recordKey << row->recordKey;
        QSet<QString> held;
        // With no identities no statement runs, since it would have no condition at all.
        if (keys.isEmpty()) return held;
        // Half the bound values is the number of identities.
        PreparedStatement& statement = heldByIdentity_.For(int(keys.size()) / 2);
        statement.Run(keys);
        while (statement.Query().next()) held.insert(statement.Query().value(0).toString());
        statement.Query().finish();
        return held;
    }

    QSqlDatabase connection_;
    PreparedStatementsByRows highest_, heldByCounter_, heldByIdentity_, append_, markByIdentity_;
    PreparedStatement markByValues_;
};

}  // namespace

// The grey list in time order; with no filter, every grey row whose person has a ryxx row.
BoundSql GreyListQuery(const std::optional<GreyFilter>& filter)
{
    BoundSql query = Listed(QStringLiteral("lssjtemp"), filter);
    query.Append(QStringLiteral(" ORDER BY a.xfsj"));
    return query;
}

// The shared listing over lssj with no period, narrowed to one person.
BoundSql SettledRecordsQuery(qint64 ryid)
{
    BoundSql query = Listed(QStringLiteral("lssj"), std::nullopt);
    query.Append(QStringLiteral(" AND a.ryid = ? ORDER BY a.xfsj"), {ryid});
    return query;
}

GreySettlement SettleGreyRecords(const std::optional<GreyFilter>& filter, const std::function<void()>& between,
                                 const QSqlDatabase& connection)
{
    GreySettlement result;
    // Two settlers would each find a transaction not yet in lssj and each append it.
    const std::unique_ptr<GreySettlementLock> lock = GreySettlementLock::TryTake(connection);
    // Nothing is read or written; all the counts stay 0.
    if (!lock) {
        result.busy = true;
        return result;
    }
    // The rows are read first, so that no statement of the connection still reads while the
    // batches write.
    std::vector<std::vector<GreyRow>> batches;
    {
        const BoundSql listed = GreyListQuery(filter);
        QSqlQuery q = NewQuery(connection);
        // Forward only keeps the query from caching rows already read; the batches hold them
        // instead.
        q.setForwardOnly(true);
        RunSQL(q, listed.sql, true, listed.values);
        // Ends at the first empty batch, once the cursor is used up.
        for (std::vector<GreyRow> batch = ReadBatch(q); !batch.empty(); batch = ReadBatch(q))
            batches.push_back(std::move(batch));
    }
    // One Settler for the whole run, so its statements are prepared once and reused by every
    // batch.
    Settler settler(connection);
    for (const std::vector<GreyRow>& batch : batches) {
        settler.Settle(batch, result);
        // Runs after each committed batch.
        if (between) between();
    }
    // Deletes every marked row, the filter's or not, including rows a failed earlier run had
    // committed with the marker.
    ExecCommand(connection, QStringLiteral("DELETE FROM lssjtemp WHERE sky = ?"), {kSettledMarker});
    return result;
}
