#include "terminals/greyrecords.h"

#include <QHash>
#include <QSet>
#include <QSqlRecord>

#include <vector>

#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

namespace {

constexpr int kBatchRows = 500;

const QString kPersonColumns = QStringLiteral("b.rybh, b.ryxm, b.bmmc");

BoundSql Listed(const QString& table, const std::optional<GreyFilter>& filter)
{
    BoundSql query;
    query.Append(QStringLiteral("SELECT a.*, %1 FROM %2 a, ryxx b WHERE a.ryid = b.ryid").arg(kPersonColumns, table));
    if (filter) {
        query.Append(QStringLiteral(" AND a.xfsj >= ? AND a.xfsj < ?"),
                     {QDateTime(filter->from, QTime(0, 0)), QDateTime(filter->to.addDays(1), QTime(0, 0))});
        if (!filter->cardNo.isEmpty()) query.Append(QStringLiteral(" AND a.rfkh = ?"), {filter->cardNo});
    }
    return query;
}

// A grey row as settlement needs it.
struct GreyRow {
    SqlValues values;  // the lssj columns below, in their order
    qint64 ryid = 0;
    int bs = 0;
    QString recordKey;
};

const QStringList kMovedColumns = {QStringLiteral("ryid"), QStringLiteral("rfkh"), QStringLiteral("xfjh"),
                                   QStringLiteral("ExecCnt"), QStringLiteral("xfje"), QStringLiteral("rfye"),
                                   QStringLiteral("xfsj"), QStringLiteral("bs"), QStringLiteral("xffs"),
                                   QStringLiteral("xfzl"), QStringLiteral("sky"), QStringLiteral("RecordKey")};

std::vector<GreyRow> ReadBatch(QSqlQuery& listed)
{
    std::vector<GreyRow> rows;
    while (int(rows.size()) < kBatchRows && listed.next()) {
        GreyRow row;
        const QSqlRecord record = listed.record();
        for (const QString& column : kMovedColumns) {
            QVariant value = listed.value(record.indexOf(column));
            if (column == QStringLiteral("xfzl") || column == QStringLiteral("sky"))
                value = value.isNull() ? value : QVariant(value.toString().trimmed());
            row.values << value;
        }
        row.ryid = row.values.at(0).toLongLong();
        row.bs = row.values.at(7).toInt();
        row.recordKey = row.values.at(11).toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

// The highest counter in lssj of each person of the batch (absent: none).
QHash<qint64, int> HighestCounters(const std::vector<GreyRow>& rows, const QSqlDatabase& connection)
{
    QSet<qint64> persons;
    for (const GreyRow& row : rows) persons.insert(row.ryid);
    BoundSql query;
    query.Append(QStringLiteral("SELECT ryid, MAX(bs) FROM lssj WHERE ryid IN ("));
    bool first = true;
    for (qint64 ryid : persons) {
        query.Append(first ? QStringLiteral("?") : QStringLiteral(", ?"), {ryid});
        first = false;
    }
    query.Append(QStringLiteral(") GROUP BY ryid"));
    QSqlQuery q = NewQuery(connection);
    RunSQL(q, query.sql, true, query.values);
    QHash<qint64, int> highest;
    while (q.next()) highest.insert(q.value(0).toLongLong(), q.value(1).toInt());
    return highest;
}

class Settler {
public:
    explicit Settler(const QSqlDatabase& connection)
        : connection_(connection)
        , byCounter_(connection, QStringLiteral("SELECT 1 FROM lssj WHERE ryid = ? AND bs = ?"))
        , byIdentity_(connection, QStringLiteral("SELECT 1 FROM lssj WHERE ") + QLatin1String(kLssjRowOfIdentity))
        , append_(connection, QStringLiteral("INSERT INTO lssj (%1, hjl) VALUES (%2?, 0)")
                                  .arg(kMovedColumns.join(QStringLiteral(", ")),
                                       QStringLiteral("?, ").repeated(kMovedColumns.size() - 1)))
        , markByIdentity_(connection, QStringLiteral("UPDATE lssjtemp SET sky = ? WHERE RecordKey = ?"))
        , markByValues_(connection, QStringLiteral("UPDATE lssjtemp SET sky = ? WHERE ryid = ? AND xfjh = ? AND bs = ? "
                                                   "AND xfsj = ? AND xfje = ? AND rfye = ? AND rfkh = ? AND xffs = ?"))
    {
    }

    void Settle(const std::vector<GreyRow>& rows, GreySettlement& result)
    {
        const QHash<qint64, int> highest = HighestCounters(rows, connection_);
        Transaction transaction(connection_);
        for (const GreyRow& row : rows) {
            if (highest.value(row.ryid, 0) < row.bs) {
                ++result.stayed;
                continue;
            }
            if (Holds(byCounter_, {row.ryid, row.bs}) ||
                (!row.recordKey.isEmpty() && Holds(byIdentity_, {row.recordKey, row.recordKey}))) {
                ++result.alreadySettled;
            } else {
                append_.Run(row.values);
                ++result.moved;
            }
            // A row made from a terminal record is found by its identity (its time may carry a
            // fraction of a second); an older row by its values, with any identical one.
            const SqlValues& v = row.values;
            if (!row.recordKey.isEmpty())
                markByIdentity_.Run({kSettledMarker, row.recordKey});
            else
                markByValues_.Run({kSettledMarker, v[0], v[2], v[7], v[6], v[4], v[5], v[1], v[8]});
        }
        transaction.Commit();
    }

private:
    static bool Holds(PreparedStatement& statement, const SqlValues& values)
    {
        statement.Run(values);
        const bool found = statement.Query().next();
        statement.Query().finish();
        return found;
    }

    QSqlDatabase connection_;
    PreparedStatement byCounter_, byIdentity_, append_, markByIdentity_, markByValues_;
};

}  // namespace

BoundSql GreyListQuery(const std::optional<GreyFilter>& filter)
{
    BoundSql query = Listed(QStringLiteral("lssjtemp"), filter);
    query.Append(QStringLiteral(" ORDER BY a.xfsj"));
    return query;
}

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
    // The rows are read first, so that no statement of the connection still reads while the
    // batches write.
    std::vector<std::vector<GreyRow>> batches;
    {
        const BoundSql listed = GreyListQuery(filter);
        QSqlQuery q = NewQuery(connection);
        q.setForwardOnly(true);
        RunSQL(q, listed.sql, true, listed.values);
        for (std::vector<GreyRow> batch = ReadBatch(q); !batch.empty(); batch = ReadBatch(q))
            batches.push_back(std::move(batch));
    }
    Settler settler(connection);
    for (const std::vector<GreyRow>& batch : batches) {
        settler.Settle(batch, result);
        if (between) between();
    }
    ExecCommand(connection, QStringLiteral("DELETE FROM lssjtemp WHERE sky = ?"), {kSettledMarker});
    return result;
}
