#include "core/todaysummary.h"

#include <QHash>
#include <QSqlQuery>

#include "core/dialect.h"
#include "core/query.h"
#include "core/summarysnapshot.h"

namespace {

struct KindTotals {
    qint64 count = 0;
    Money amount;
    qint64 execCount = 0;
};

// Counts, sums and ExecCnt sums of the kinds over the day, in one grouped pass. `mostRecords`:
// the kinds hold most of the day's records, so the statement reads the day's range of the
// time index and groups every kind, and the kinds are picked from the groups (a condition on
// the kinds, compared as text row by row, took PostgreSQL twice as long as the day's reading);
// else the index of kind and time finds the few.
QHash<QString, KindTotals> TotalsByKind(const QSqlDatabase& connection, const QDate& day, const QStringList& kinds,
                                        bool mostRecords)
{
    QStringList marks;
    SqlValues values{QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))};
    for (const QString& kind : kinds) {
        marks << QStringLiteral("?");
        values << kind;
    }
    if (mostRecords)
        values.resize(2);
    const QString ofKinds = mostRecords ? QString()
                                        : QStringLiteral(" AND xffs IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    QSqlQuery query = NewQuery(connection);
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT xffs, COUNT(*), ") + Dialect(connection).MoneySum(QStringLiteral("xfje"))
               + QStringLiteral(", SUM(ExecCnt) FROM lssj WHERE xfsj >= ? AND xfsj < ?") + ofKinds
               + QStringLiteral(" GROUP BY xffs"),
           true, values);
    QHash<QString, KindTotals> totals;
    while (query.next()) {
        KindTotals& t = totals[query.value(0).toString().trimmed()];
        t.count += query.value(1).toLongLong();
        t.amount += MoneyOfUnits(query.value(2));
        t.execCount += query.value(3).toLongLong();
    }
    return totals;
}

QList<KindFigure> Figures(const QStringList& kinds, const QHash<QString, KindTotals>& totals)
{
    QList<KindFigure> figures;
    for (const QString& kind : kinds) {
        const KindTotals t = totals.value(kind);
        figures.append({kind, t.count, t.amount});
    }
    return figures;
}

Money Sum(const QList<KindFigure>& figures)
{
    Money sum;
    for (const KindFigure& f : figures)
        sum += f.amount;
    return sum;
}

} // namespace

TodayDepositSummary BuildTodayDepositSummary(const QSqlDatabase& connection, const QDate& day)
{
    const QStringList deposits = {QStringLiteral("现金交费"), QStringLiteral("充次交费"), QStringLiteral("单位补贴"),
                                  QStringLiteral("开户押金"), QStringLiteral("换卡交费"), QStringLiteral("设备充值")};
    const QStringList withdrawals = {QStringLiteral("现金提取"), QStringLiteral("补贴扣除"), QStringLiteral("退还余额"),
                                     QStringLiteral("退还押金")};
    const QHash<QString, KindTotals> totals = TotalsByKind(connection, day, deposits + withdrawals, false);
    TodayDepositSummary s;
    s.deposits = Figures(deposits, totals);
    s.withdrawals = Figures(withdrawals, totals);
    s.depositSubtotal = Sum(s.deposits);
    s.withdrawalSubtotal = Sum(s.withdrawals);
    s.topUpCount = totals.value(QStringLiteral("充次交费")).execCount;
    const Money subsidies = totals.value(QStringLiteral("单位补贴")).amount + totals.value(QStringLiteral("补贴扣除")).amount;
    s.subsidyTotal = subsidies;
    s.cashToHandIn = s.depositSubtotal + s.withdrawalSubtotal - subsidies;
    return s;
}

TodayConsumptionSummary BuildTodayConsumptionSummary(const QSqlDatabase& connection, const QDate& day)
{
    const QStringList kinds = {QStringLiteral("正常消费"), QStringLiteral("补贴消费"), QStringLiteral("计时进入"),
                               QStringLiteral("计时退出"), QStringLiteral("计次消费"), QStringLiteral("现金记账"),
                               QStringLiteral("计次记账"), QStringLiteral("因错退还")};
    TodayConsumptionSummary s;
    s.kinds = Figures(kinds, TotalsByKind(connection, day, kinds, true));
    for (const KindFigure& f : s.kinds)
        s.total += f.kind == QStringLiteral("因错退还") ? -f.amount : f.amount;
    return s;
}
