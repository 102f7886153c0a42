/*
 * Turns the single row of a totals statement into DepositTotals or ConsumeTotals by column
 * position. It then writes those totals as status-line text or as report summary fields. The file
 * also holds the column sets of both grids and of the deposit report. Data moves from
 * ReadTotalsRow to the matching TotalsOf function and then to its Text or ReportSummary formatter.
 * A missing row or column becomes a default QVariant and so reads as a zero count.
 */
#include "reports/listtotals.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

int Count(const QVariant& value)
{
    // The value is read through its text, so " 12 " gives 12. NULL, empty text or anything that is
    // not a whole number gives 0, because QString::toInt returns 0 on failure.
    return value.toString().trimmed().toInt();
}

QString Times(int count)
{
    // Times(3) gives "3 次".
    return QStringLiteral("%1 次").arg(count);
}

} // namespace

QVariantList ReadTotalsRow(const QSqlDatabase& connection, const BoundSql& statement)
{
    QSqlQuery query = NewQuery(connection);
    OpenBound(query, statement);
    QVariantList row;
    // Only the first row is read. A statement that returns no row gives an empty list, which the
    // TotalsOf functions turn into zeros.
    if (query.next()) {
        for (int field = 0; field < query.record().count(); ++field)
            row.append(query.value(field));
    }
    return row;
}

DepositTotals DepositTotalsOf(const QVariantList& row)
{
    DepositTotals totals;
    // The positions must match the select list of DepositTotalsSQL: 0 is the sum of ExecCnt, 1 is
    // deposits and 2 is withdrawals. If the statement's columns are reordered, the totals swap
    // without any error.
    totals.topUps = Count(row.value(0));
    totals.deposits = Money::FromSql(row.value(1));
    totals.withdrawals = Money::FromSql(row.value(2));
    return totals;
}

ConsumeTotals ConsumeTotalsOf(const QVariantList& row)
{
    ConsumeTotals totals;
    // The positions follow ConsumeTotalsSQL: rows, sum of xfje, sum of ExecCnt, cash-booked rows,
    // count-booked rows.
    totals.transactions = Count(row.value(0));
    totals.amount = Money::FromSql(row.value(1));
    totals.counted = Count(row.value(2));
    totals.cashBooked = Count(row.value(3));
    totals.countBooked = Count(row.value(4));
    return totals;
}

QString DepositTotalsText(const DepositTotals& totals)
{
    // Withdrawals are stored as negative or 0 and are negated for display, so -30 prints as 30.
    return QStringLiteral("   合计充值次数:") + Times(totals.topUps) + QStringLiteral("   合计增款:")
        + totals.deposits.ToText() + QStringLiteral(" 元") + QStringLiteral("  合计减款:")
        + (-totals.withdrawals).ToText() + QStringLiteral(" 元");
}

QString ConsumeTotalsText(const ConsumeTotals& totals)
{
    // The status line counts transactions in 次, while ConsumeReportSummary prints them in 笔.
    return QStringLiteral("   合计交易笔数:") + Times(totals.transactions) + QStringLiteral("   金额消费:")
        + totals.amount.ToText() + QStringLiteral(" 元") + QStringLiteral("   计次消费:") + Times(totals.counted)
        + QStringLiteral("   现金记账消费:") + Times(totals.cashBooked) + QStringLiteral("   计次记账消费:")
        + Times(totals.countBooked);
}

QList<ReportField> DepositReportSummary(const DepositTotals& totals)
{
    // This uses ReportAmount rather than ToText, so the report's amounts are formatted for print.
    return {{QStringLiteral("合计充值次数："), Times(totals.topUps)},
            {QStringLiteral("合计增款："), ReportAmount(totals.deposits) + QStringLiteral(" 元")},
            {QStringLiteral("合计减款："), ReportAmount(-totals.withdrawals) + QStringLiteral(" 元")}};
}

QList<ReportField> ConsumeReportSummary(const ConsumeTotals& totals)
{
    return {{QStringLiteral("合计交易笔数："), QStringLiteral("%1 笔").arg(totals.transactions)},
            {QStringLiteral("金额消费："), ReportAmount(totals.amount) + QStringLiteral(" 元")},
            {QStringLiteral("计次消费："), Times(totals.counted)},
            {QStringLiteral("现金记账消费："), Times(totals.cashBooked)},
            {QStringLiteral("计次记账消费："), Times(totals.countBooked)}};
}

QList<ListColumn> DepositReportFields()
{
    // Unlike the grid of today's deposit list, the report has no bmmc column but does print
    // ExecCnt, xfje and rfye.
    return {
        {QStringLiteral("消费时间"), QStringLiteral("xfsj"), 44, Qt::AlignLeft, ListFormat::DateTime},
        {QStringLiteral("卡  号"), QStringLiteral("rfkh"), 15},
        {QStringLiteral("姓  名"), QStringLiteral("ryxm"), 20},
        {QStringLiteral("充值次数"), QStringLiteral("ExecCnt"), 16, Qt::AlignRight, ListFormat::Integer},
        {QStringLiteral("增减金额"), QStringLiteral("xfje"), 20, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("卡内余额/次数"), QStringLiteral("rfye"), 24, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("增减方式"), QStringLiteral("xffs"), 22},
        {QStringLiteral("类  型"), QStringLiteral("xfzl"), 14},
        {QStringLiteral("收款员"), QStringLiteral("sky"), 18},
    };
}

QList<ListColumn> DepositGridColumns()
{
    // Today's deposit list selects from these columns by field name through OnlyFields, so
    // renaming a field here drops that column from the form.
    return {
        {QStringLiteral("操作时间"), QStringLiteral("xfsj"), 150, Qt::AlignLeft, ListFormat::DateTime},
        {QStringLiteral("姓名"), QStringLiteral("ryxm"), 80},
        {QStringLiteral("卡号"), QStringLiteral("rfkh"), 80},
        {QStringLiteral("部门信息"), QStringLiteral("bmmc"), 110},
        {QStringLiteral("充值次数"), QStringLiteral("ExecCnt"), 80, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("增减金额"), QStringLiteral("xfje"), 80, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("卡内余额/次数"), QStringLiteral("rfye"), 100, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("增减方式"), QStringLiteral("xffs"), 100},
        {QStringLiteral("增减类型"), QStringLiteral("xfzl"), 100},
        {QStringLiteral("操作员"), QStringLiteral("sky"), 100},
    };
}

QList<ListColumn> ConsumeGridColumns()
{
    return {
        {QStringLiteral("消费时间"), QStringLiteral("xfsj"), 144, Qt::AlignLeft, ListFormat::DateTime},
        {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 80},
        {QStringLiteral("卡号"), QStringLiteral("rfkh"), 80},
        {QStringLiteral("部门信息"), QStringLiteral("bmmc"), 110},
        {QStringLiteral("机号"), QStringLiteral("xfjh"), 60, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("消费次数"), QStringLiteral("ExecCnt"), 80, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("消费金额"), QStringLiteral("xfje"), 80, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("卡内余额/次数"), QStringLiteral("rfye"), 100, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("消费方式"), QStringLiteral("xffs"), 100},
        {QStringLiteral("消费类型"), QStringLiteral("xfzl"), 100},
    };
}

// The output follows the order of `fields`, not `columns`: fields {"sky","xfsj"} give sky first. A
// field with no matching column is skipped silently, and a field that matches two columns adds
// both.
QList<ListColumn> OnlyFields(const QList<ListColumn>& columns, const QStringList& fields)
{
    QList<ListColumn> kept;
    for (const QString& field : fields)
        for (const ListColumn& column : columns)
            if (column.field == field) kept << column;
    return kept;
}
