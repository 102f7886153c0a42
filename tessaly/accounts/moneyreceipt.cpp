#include "accounts/moneyreceipt.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <QStringList>

// The roll is narrow: every line of the receipt is one row of a single column as wide as the
// paper, in the receipt's order.
TableReport MoneyReceiptReport(const MoneyReceipt& receipt)
{
    const QString dashes(24, QLatin1Char('-'));
    return ReceiptReport(QStringLiteral("MoneyReceipt"), QString(), receipt.company,
                         {QStringLiteral("卡    号：") + receipt.cardNo, QStringLiteral("姓    名：") + receipt.name,
                          QStringLiteral("人员编号：") + receipt.personNo, receipt.balanceCaption + receipt.balanceText, dashes,
                          QStringLiteral("收款项目  金额（元）  余额（元）"),
                          receipt.kind + QStringLiteral("  ") + receipt.amount + QStringLiteral("  ") + receipt.balanceAfter,
                          dashes, QStringLiteral("操 作 员：") + receipt.operatorName, QStringLiteral("操作时间："), receipt.time,
                          QStringLiteral("谢 谢 光 临")});
}

TableReport ReceiptReport(const QString& name, const QString& company, const QString& title, const QStringList& lines)
{
    TableReport report;
    report.name = name;
    report.company = company;
    report.title = title;
    report.columns = {{QString(), 53.34, Qt::AlignLeft}};
    for (const QString& line : lines) report.rows.append({line});
    report.layout = ReceiptRollLayout();
    return report;
}

QPageLayout ReceiptRollLayout()
{
    return QPageLayout(QPageSize(QSizeF(53.34, 279.4), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
