#include "core/reportsql.h"

#include "core/clock.h"
#include "core/funcpub.h"

namespace {

// Every text joins lssj (a) to ryxx (b): rows whose person is not in ryxx never show. The
// records are the outer side (SQLite never reorders a CROSS JOIN), so a department's
// condition never makes SQLite read every record of its persons and sort them: the lists
// walk the time index from the end of the period and show their first rows at once.
const QString kJoin = QStringLiteral(" from lssj a cross join ryxx b where a.ryid=b.ryid");

QString PeriodCondition(PeriodEnd end)
{
    return end == PeriodEnd::Included ? QStringLiteral(" and a.xfsj between ? and ?")
                                      : QStringLiteral(" and a.xfsj >= ? and a.xfsj < ?");
}

struct Period {
    QDateTime from;
    QDateTime to;
    PeriodEnd end;
};

// head (with the values of its own placeholders) + the join + the condition on one column +
// the period.
BoundSql PeriodStatement(const QString& select, const QString& condition, const char* value, const Period& period,
                         const SqlValues& selectValues = {})
{
    return {select + kJoin + QStringLiteral(" and ") + condition + PeriodCondition(period.end),
            selectValues + SqlValues{QString::fromUtf8(value), period.from, period.to}};
}

} // namespace

void BoundSql::Append(const QString& text, const SqlValues& more)
{
    sql += text;
    values += more;
}

void BoundSql::Append(const BoundSql& tail)
{
    Append(tail.sql, tail.values);
}

void OpenBound(QSqlQuery& query, const BoundSql& statement)
{
    RunSQL2(query, statement.sql, 1, statement.values);
}

QString PeriodText(const QDateTime& value)
{
    if (value.time() == QTime(0, 0))
        return DateText(value.date());
    return DateTimeText(value);
}

QDateTime TodayStart()
{
    return QDateTime(now().date(), QTime(0, 0));
}

QDateTime TomorrowStart()
{
    return TodayStart().addDays(1);
}

void BuildReportSQL(int kind, bool ownOrder, const QDateTime& from, const QDateTime& to, PeriodEnd end)
{
    const Period period{from, to, end};
    TFRMfuncpub& shared = FRMfuncpub();
    shared.PeriodFrom = from;
    shared.PeriodTo = to;
    shared.PrintFrom = from;
    shared.PrintTo = to;

    const QString list = QStringLiteral("select b.ryxm, b.rybh, b.bmmc, a.*");
    const QString ofGroup = QStringLiteral("a.xfzl=?");
    const QString ofKind = QStringLiteral("a.xffs=?");
    if (kind == kDepositList) {
        shared.ListSQL = PeriodStatement(list, QStringLiteral("a.xfzl<>?"), "消费", period);
        shared.TopUpCountSQL = PeriodStatement(QStringLiteral("select sum(a.ExecCnt)"), ofKind, "充次交费", period);
        shared.DepositSumSQL = PeriodStatement(QStringLiteral("select sum(a.xfje)"), ofGroup, "增款", period);
        shared.WithdrawSumSQL = PeriodStatement(QStringLiteral("select sum(a.xfje)"), ofGroup, "减款", period);
        shared.DepositTotalsSQL = PeriodStatement(
            QStringLiteral("select sum(case when a.xffs=? then a.ExecCnt else 0 end), "
                           "sum(case when a.xfzl=? then a.xfje else 0 end), sum(case when a.xfzl=? then a.xfje else 0 end)"),
            QStringLiteral("a.xfzl<>?"), "消费", period,
            {QStringLiteral("充次交费"), QStringLiteral("增款"), QStringLiteral("减款")});
    } else if (kind == kConsumptionList) {
        shared.ListSQL = PeriodStatement(list, ofGroup, "消费", period);
        shared.CashBookCountSQL = PeriodStatement(QStringLiteral("select count(a.ryid)"), ofKind, "现金记账", period);
        shared.CountBookCountSQL = PeriodStatement(QStringLiteral("select count(a.ryid)"), ofKind, "计次记账", period);
        shared.ConsumeTotalsSQL = PeriodStatement(
            QStringLiteral("select count(a.ryid), sum(a.xfje), sum(a.ExecCnt), sum(case when a.xffs=? then 1 else 0 end), "
                           "sum(case when a.xffs=? then 1 else 0 end)"),
            ofGroup, "消费", period, {QStringLiteral("现金记账"), QStringLiteral("计次记账")});
    } else {
        return;
    }
    if (!ownOrder && from == TodayStart())
        shared.ListSQL.Append(QStringLiteral(" order by a.xfsj desc"));
}
