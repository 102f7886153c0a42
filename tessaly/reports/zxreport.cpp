/*
 * Builds the cancelled-card report from zx in one pass over the query: each row adds its refunded
 * balance and deposit to running Money sums and becomes a text row. The layout fields are set
 * before the rows, and the summary is added only when there is at least one row. A database error
 * from RunSQL2 passes on to the caller, and an empty zx yields no report.
 */
#include "reports/zxreport.h"

#include "core/clock.h"
#include "core/query.h"

std::optional<TableReport> CancelledCardReport(const QString& operatorName, const QString& companyName,
                                               const QDate& printDate)
{
    QSqlQuery qryzx = NewDMQuery();
    // Ordered by cancel time, then by card number for cards cancelled at the same moment.
    RunSQL2(qryzx, QStringLiteral("select rfkh, ryxm, thye, thyj, zxsj from zx order by zxsj, rfkh"), 1);
    TableReport report;
    report.name = QStringLiteral("rptzx");
    report.title = QStringLiteral("注销卡信息");
    report.company = companyName;
    report.header = {{QStringLiteral("制 表 人："), operatorName},
                     {QStringLiteral("列印时间："), DateText(printDate)}};
    report.pageLabel = QStringLiteral("页    码：");
    report.pageNumber = QStringLiteral("第%1页");
    report.companyBold = true;
    report.columns = {{QStringLiteral("卡  号"), 30},
                      {QStringLiteral("人员姓名"), 40},
                      {QStringLiteral("退还余额"), 35, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("退还押金"), 35, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("销卡时间"), 55}};
    // The sums add the same Money values that each row prints, so the summary reflects every row
    // of zx.
    Money balances;
    Money deposits;
    while (qryzx.next()) {
        const Money balance = MoneyValue(qryzx, QStringLiteral("thye"));
        const Money deposit = MoneyValue(qryzx, QStringLiteral("thyj"));
        balances += balance;
        deposits += deposit;
        report.rows.append({TextValue(qryzx, QStringLiteral("rfkh")), TextValue(qryzx, QStringLiteral("ryxm")),
                            ReportAmount(balance), ReportAmount(deposit),
                            DateTimeText(DateTimeFromSql(qryzx.value(QStringLiteral("zxsj"))))});
    }
    // An empty zx returns nothing, and the summary with its zero totals is never built.
    if (report.rows.isEmpty()) return std::nullopt;
    report.summary = {{QStringLiteral("总金额："), ReportAmount(balances)},
                      {QStringLiteral("总押金："), ReportAmount(deposits)}};
    return report;
}
