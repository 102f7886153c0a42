#pragma once
// The hand-over from a condition form to a list form: the SELECT of the list and the
// count and sum statements of its status line, each a SQL text with "?" placeholders plus
// its bound values, and the period they cover. `BuildReportSQL` writes the period-bound
// texts of the deposit list (kind 1) and of the consumption list (kind 2) into the shared
// module; a condition form then appends its `WhereTail` to them.
#include "core/query.h"

#include <QDateTime>
#include <QString>

// A SQL text with "?" placeholders and its values, in order.
struct BoundSql {
    QString sql;
    SqlValues values;

    // Appends a piece of text and the values of its placeholders.
    void Append(const QString& text, const SqlValues& more = {});
    void Append(const BoundSql& tail);
};

// Runs the statement on the query (RunSQL2 mode 1): the query is open on its rows.
void OpenBound(QSqlQuery& query, const BoundSql& statement);

enum ListKind {
    kDepositList = 1,      // lssj rows of 增款 and 减款
    kConsumptionList = 2,  // lssj rows of 消费
};

// A date-time as lists and report headers show it: "yyyy-MM-dd HH:mm:ss", or the date
// alone when the time of day is exactly midnight.
QString PeriodText(const QDateTime& value);

// Today at 00:00:00 (where the lists of the day begin; they end at TomorrowStart, excluded).
QDateTime TodayStart();

// Whether a period holds its last instant: a condition form's period ends at a second it
// includes (23:59:59); a period of whole days ends at the next day's midnight, which
// belongs to the next period (so a record at midnight is counted on one day only).
enum class PeriodEnd { Included, Excluded };

// Writes the texts of `kind` (ListSQL and its count and sum statements) for the period
// `from` to `to`, `to` included or not, and sets PeriodFrom/PeriodTo and PrintFrom/PrintTo.
// The texts of the other kind keep their values. Without `ownOrder` a period that starts
// today at midnight lists the newest row first.
void BuildReportSQL(int kind, bool ownOrder, const QDateTime& from, const QDateTime& to,
                    PeriodEnd end = PeriodEnd::Included);

// Tomorrow at 00:00:00: the end, excluded, of the lists of the day (the record lists'
// today and "刷 新", the report centre's lists of the day).
QDateTime TomorrowStart();
