/*
 * Writes operation-log rows and card record rows into lssj or lssjtemp. The single-row path looks
 * up the card's account with its own query, then inserts the row with that ryid, and turns an
 * insert failure into a logged false; InsertLssj also records the outcome in
 * FRMfuncpub().LssjInsertFailed. RecordRowAppender instead finds the account inside each multi-row
 * INSERT, so a batch needs no separate lookup per row, and its failures throw.
 */
#include "core/records.h"

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/gbktext.h"
#include "core/hostinfo.h"
#include "core/query.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcRecords, "tessaly.records")

int AccountOfCard(const QSqlDatabase& connection, const QString& cardNo)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), true, {cardNo});
    return query.next() ? query.value(0).toInt() : 0;
}

// The order here, the order in RecordRowValues and the placeholders must agree: twelve columns
// after ryid make thirteen placeholders per row.
const char* const RecordRowColumns = "rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, RecordKey";

// The values of RecordRowColumns, in order.
SqlValues RecordRowValues(const LssjRow& row)
{
    // An empty recordKey is bound as a null QVariant, so rows that operators make store NULL
    // rather than an empty text.
    return {row.cardNo, row.terminal, row.count, row.amount, row.balance, row.time, row.counter,
            row.hjl, row.kind, row.group, row.operatorName,
            row.recordKey.isEmpty() ? QVariant() : QVariant(row.recordKey)};
}

// Inserts the row into lssj or lssjtemp; false (with a warning) when the insert
// fails.
bool InsertRecordRow(const char* table, const LssjRow& row, const QSqlDatabase& connection)
{
    // Looked up before the try, so a failing lookup throws to the caller instead of returning
    // false.
    const int ryid = AccountOfCard(connection, row.cardNo);
    const QString sql = QStringLiteral("INSERT INTO %1 (ryid, %2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                            .arg(QLatin1String(table), QLatin1String(RecordRowColumns));
    try {
        ExecCommand(connection, sql, SqlValues{ryid} + RecordRowValues(row));
        return true;
    } catch (const DbError& e) {
        qCWarning(lcRecords).noquote() << "record of card" << row.cardNo << "counter" << row.counter
                                       << "not stored in" << table << ":" << e.Message();
        return false;
    }
}

} // namespace

void WriteLog(const QString& action, const QString& category, const QSqlDatabase& connection)
{
    ExecCommand(connection, QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES (?, ?, ?, ?, ?)"),
                {WorkstationText(), now(), CutToCharacters(action, kLogTextCharacters), category,
                 FRMfuncpub().OperatorName});
}

bool InsertLssj(const LssjRow& row, const QSqlDatabase& connection)
{
    const bool stored = InsertRecordRow("lssj", row, connection);
    // Set on every call, so a stored row clears a failure flagged by an earlier call.
    FRMfuncpub().LssjInsertFailed = stored ? 0 : 1;
    return stored;
}

bool InsertLssjTemp(const LssjRow& row, const QSqlDatabase& connection)
{
    return InsertRecordRow("lssjtemp", row, connection);
}

PersonOfCard GetPersonByCard(const QString& cardNo, const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QStringLiteral("SELECT ryid, LssjCount FROM ryxx WHERE rfkh = ?"), true, {cardNo});
    if (!query.next())
        return {};
    return {query.value(0).toInt(), query.value(1).toInt()};
}

RecordRowAppender::RecordRowAppender(const QSqlDatabase& connection, const char* table)
    : inserts_(connection, [table](int rows) {
          return QStringLiteral("INSERT INTO %1 (ryid, %2) VALUES %3")
              .arg(QLatin1String(table), QLatin1String(RecordRowColumns),
                   RepeatedRows(QStringLiteral("(COALESCE((SELECT MAX(ryid) FROM ryxx WHERE rfkh = ?), 0), "
                                               "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                rows));
      })
{
}

void RecordRowAppender::Append(const std::vector<LssjRow>& rows)
{
    for (std::size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        // Rows go in slices of kRowsPerStatement: 50 rows make statements of 24, 24 and 2 rows,
        // each built for that row count.
        const std::size_t count = std::min(kRowsPerStatement, rows.size() - first);
        SqlValues values;
        for (std::size_t i = first; i < first + count; ++i)
            values += SqlValues{rows[i].cardNo} + RecordRowValues(rows[i]);
        inserts_.For(static_cast<int>(count)).Run(values);
    }
}
