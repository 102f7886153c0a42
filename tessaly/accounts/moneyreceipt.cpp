/*
 * ReceiptBand gathers text items and dashed lines placed in millimetres on one band, through
 * chained calls. size and font restyle only the item added just before them. MoneyReceiptReport
 * builds the money receipt at fixed tops from the top of the roll. report wraps the items in a
 * TableReport on the margin-free roll layout.
 */
#include "accounts/moneyreceipt.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

namespace {

// The columns of the kind, the amount and the balance after.
constexpr double kKindLeft = 1.6;
constexpr double kAmountLeft = 16.1;
constexpr double kBalanceLeft = 33.1;
// The amount column spans 16.1 to 32.0 mm, and the balance column spans 33.1 to 49.0 mm, inside
// the 53.34 mm paper.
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
    // This acts on items_.last(), so it must come right after the text it styles.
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

ReceiptBand& ReceiptBand::title(const QString& company)
{
    // The left edge is (53.34 − 49.7) / 2 = 1.82 mm, so the title is centred on the paper.
    return text(1.6, (kPaperWidth - kTitleWidth) / 2, company, kTitleWidth, Qt::AlignHCenter)
        .font(QStringLiteral("楷体_GB2312"), 12, true);
}

ReceiptBand& ReceiptBand::personLine(double top, const QString& caption, const QString& value)
{
    return text(top, kCaptionLeft, caption).text(top, kValueLeft, value);
}

ReceiptBand& ReceiptBand::amountLine(double top, const QString& kind, const QString& amount, const QString& balance)
{
    // The kind gets 16.1 − 1.6 = 14.5 mm, so it ends where the amount column begins.
    text(top, kKindLeft, kind, kAmountLeft - kKindLeft).text(top, kAmountLeft, amount, kAmountWidth, Qt::AlignHCenter);
    // An empty balance adds no item, leaving the third column blank.
    if (!balance.isEmpty()) text(top, kBalanceLeft, balance, kAmountWidth, Qt::AlignHCenter);
    return *this;
}

ReceiptBand& ReceiptBand::operatorAndTime(double top, const QString& operatorName, double timeTop, const QString& time)
{
    // Each size(10) follows a value, so only the values are at size 10 and the captions keep the
    // default.
    return text(top, kKindLeft, QStringLiteral("操 作 员："))
        .text(top, kFooterValueLeft, operatorName)
        .size(10)
        .text(timeTop, kKindLeft, QStringLiteral("操作时间："))
        .text(timeTop, kFooterValueLeft, time)
        .size(10);
}

TableReport MoneyReceiptReport(const MoneyReceipt& receipt)
{
    ReceiptBand band;
    // The headings at 37.0 use the same left edges as amountLine, so they sit above the kind, the
    // amount and the balance.
    band.title(receipt.company)
        .personLine(10.8, QStringLiteral("卡    号："), receipt.cardNo)
        .personLine(16.4, QStringLiteral("姓    名："), receipt.name)
        .personLine(22.2, QStringLiteral("人员编号："), receipt.personNo)
        .personLine(28.0, receipt.balanceCaption, receipt.balanceText)
        .dashedLine(34.4)
        .text(37.0, kKindLeft, QStringLiteral("收款项目"))
        .text(37.0, kAmountLeft, QStringLiteral("金额（元）"))
        .text(37.0, kBalanceLeft, QStringLiteral("余额（元）"))
        .amountLine(44.7, receipt.kind, receipt.amount, receipt.balanceAfter)
        .dashedLine(51.1)
        .operatorAndTime(55.6, receipt.operatorName, 62.4, receipt.time)
        .centred(72.8, QStringLiteral("谢 谢 光 临"))
        .size(11);
    return band.report(QStringLiteral("MoneyReceipt"), receipt.company);
}

QPageLayout ReceiptRollLayout()
{
    // ExactMatch keeps the custom 53.34 × 279.4 mm size instead of a nearby standard paper size.
    return QPageLayout(QPageSize(QSizeF(ReceiptBand::kPaperWidth, 279.4), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
