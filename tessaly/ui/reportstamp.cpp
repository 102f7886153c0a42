/*
 * Fills in a report's company, operator, period and footer from the shared settings before showing
 * it in the preview, and sends receipts to the preview or straight to the printer as the system
 * settings choose.
 */
#include "ui/reportstamp.h"

#include "core/funcpub.h"
#include "core/sysparam.h"

void ReportStamp(TableReport& report, const QString& printFrom, const QString& printTo)
{
    ReportStamp(report, QStringLiteral("统计时间："), printFrom, printTo);
}

// Each prepend goes before the header's current first field, so the operator's line ends up first
// and the period second, ahead of any fields the caller put there.
void ReportStamp(TableReport& report, const QString& periodLabel, const QString& printFrom, const QString& printTo)
{
    const TFRMfuncpub& shared = FRMfuncpub();
    report.company = shared.CompanyName;
    report.header.prepend({periodLabel, printFrom + QStringLiteral(" 至 ") + printTo});
    report.header.prepend({QStringLiteral("制 表 人："), shared.OperatorName});
    StampFooter(report);
    reportOutput().preview(report);
}

// Replaces any footer already set with exactly these two fields.
void StampFooter(TableReport& report)
{
    const TFRMfuncpub& shared = FRMfuncpub();
    report.footer = {{QStringLiteral("电话号码："), shared.CompanyAddress}, {QStringLiteral("地址："), shared.CompanyEmail}};
}

void PrintReceipt(const TableReport& receipt)
{
    // With no settings loaded, or receipts switched off, nothing is shown or printed.
    if (!GSysParam || !GSysParam->IsPrint()) return;
    if (GSysParam->IsPrintShow())
        reportOutput().preview(receipt);
    else
        reportOutput().print(receipt);
}
