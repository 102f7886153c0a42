#include "records.h"

#include "clock.h"
#include "funcpub.h"
#include "hostinfo.h"
#include "query.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcRecords, "tessaly.records")

int AccountOfCard(const QSqlDatabase& connection, const QString& cardNo)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), true, {cardNo});
    return query.next() ? query.value(0).toInt() : 0;
}

// Inserts the row into lssj or lssjtemp; false (with a warning) when the insert
// fails.
bool InsertRecordRow(const char* table, const LssjRow& row, const QSqlDatabase& connection)
{
    const int ryid = AccountOfCard(connection, row.cardNo);
    const QString sql = QStringLiteral("INSERT INTO %1 (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                            .arg(QLatin1String(table));
    try {
        ExecCommand(connection, sql,
                    {ryid, row.cardNo, row.terminal, row.count, row.amount, row.balance, row.time, row.counter,
                     row.hjl, row.kind, row.group, row.operatorName});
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
                {WorkstationText(), now(), action, category, FRMfuncpub().OperatorName});
}

bool InsertLssj(const LssjRow& row, const QSqlDatabase& connection)
{
    const bool stored = InsertRecordRow("lssj", row, connection);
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
