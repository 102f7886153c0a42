#include "accounts/moneyreceipt.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

TableReport MoneyReceiptReport(const MoneyReceipt& receipt)
{
    TableReport report;
    report.name = QStringLiteral("MoneyReceipt");
    report.title = receipt.company;
    report.header = {
        {QStringLiteral("卡    号："), receipt.cardNo},
        {QStringLiteral("姓    名："), receipt.name},
        {QStringLiteral("人员编号："), receipt.personNo},
        {receipt.balanceCaption, receipt.balanceText},
    };
    report.columns = {
        {QStringLiteral("收款项目"), 14.5, Qt::AlignLeft},
        {QStringLiteral("金额（元）"), 15.9, Qt::AlignHCenter},
        {QStringLiteral("余额（元）"), 15.9, Qt::AlignHCenter},
    };
    report.rows = {{receipt.kind, receipt.amount, receipt.balanceAfter}};
    report.summary = {
        {QStringLiteral("操 作 员："), receipt.operatorName},
        {QStringLiteral("操作时间："), receipt.time},
        {QStringLiteral("谢 谢 光 临"), QString()},
    };
    report.layout = QPageLayout(QPageSize(QSizeF(53.34, 279.4), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return report;
}
