#include "accounts/moneyreceipt.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

namespace {

// The columns of the kind, the amount and the balance after.
constexpr double kKindLeft = 1.6;
constexpr double kAmountLeft = 16.1;
constexpr double kBalanceLeft = 33.1;
constexpr double kAmountWidth = 15.9;
// The captions of the person's lines and their values.
constexpr double kCaptionLeft = 3.2;
constexpr double kValueLeft = 23.3;
// The operator's and the time's values.
constexpr double kFooterValueLeft = 17.2;
// The title is centred over this width of the paper.
constexpr double kTitleWidth = 49.7;

}  // namespace

ReceiptBand& ReceiptBand::text(double top, double left, const QString& text, double width, Qt::Alignment align)
{
    ReportBandItem item;
    item.topMm = top;
    item.leftMm = left;
    item.widthMm = width;
    item.text = text;
    item.align = align;
    items_.append(item);
    return *this;
}

ReceiptBand& ReceiptBand::size(double pointSize)
{
    items_.last().pointSize = pointSize;
    return *this;
}

ReceiptBand& ReceiptBand::font(const QString& family, double pointSize, bool bold)
{
    items_.last().family = family;
    items_.last().pointSize = pointSize;
    items_.last().bold = bold;
    return *this;
}

ReceiptBand& ReceiptBand::dashedLine(double top)
{
    ReportBandItem item;
    item.topMm = top;
    item.dashedLine = true;
    items_.append(item);
    return *this;
}

TableReport ReceiptBand::report(const QString& name, const QString& title) const
{
    TableReport report;
    report.name = name;
    report.title = title;
    report.band = items_;
    report.layout = ReceiptRollLayout();
    return report;
}

TableReport MoneyReceiptReport(const MoneyReceipt& receipt)
{
    ReceiptBand band;
    band.text(1.6, (ReceiptBand::kPaperWidth - kTitleWidth) / 2, receipt.company, kTitleWidth, Qt::AlignHCenter)
        .font(QStringLiteral("楷体_GB2312"), 12, true);
    const std::pair<QString, QString> person[] = {{QStringLiteral("卡    号："), receipt.cardNo},
                                                  {QStringLiteral("姓    名："), receipt.name},
                                                  {QStringLiteral("人员编号："), receipt.personNo},
                                                  {receipt.balanceCaption, receipt.balanceText}};
    const double personTops[] = {10.8, 16.4, 22.2, 28.0};
    for (int i = 0; i < 4; ++i) band.text(personTops[i], kCaptionLeft, person[i].first).text(personTops[i], kValueLeft, person[i].second);
    band.dashedLine(34.4)
        .text(37.0, kKindLeft, QStringLiteral("收款项目"))
        .text(37.0, kAmountLeft, QStringLiteral("金额（元）"))
        .text(37.0, kBalanceLeft, QStringLiteral("余额（元）"))
        .text(44.7, kKindLeft, receipt.kind, kAmountLeft - kKindLeft)
        .text(44.7, kAmountLeft, receipt.amount, kAmountWidth, Qt::AlignHCenter)
        .text(44.7, kBalanceLeft, receipt.balanceAfter, kAmountWidth, Qt::AlignHCenter)
        .dashedLine(51.1)
        .text(55.6, kKindLeft, QStringLiteral("操 作 员："))
        .text(55.6, kFooterValueLeft, receipt.operatorName)
        .size(10)
        .text(62.4, kKindLeft, QStringLiteral("操作时间："))
        .text(62.4, kFooterValueLeft, receipt.time)
        .size(10)
        .centred(72.8, QStringLiteral("谢 谢 光 临"))
        .size(11);
    return band.report(QStringLiteral("MoneyReceipt"), receipt.company);
}

QPageLayout ReceiptRollLayout()
{
    return QPageLayout(QPageSize(QSizeF(ReceiptBand::kPaperWidth, 279.4), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
