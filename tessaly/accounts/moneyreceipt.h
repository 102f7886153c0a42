#pragma once
// The receipts printed on the narrow roll after a money operation (`MoneyReceipt`) and after
// a cancellation with card ("销卡票据"): every text at its place of one band.
#include <QString>
#include <QStringList>

#include "ui/reportlayer.h"

struct MoneyReceipt {
    QString company;
    QString cardNo;
    QString name;
    QString personNo;
    QString balanceCaption;  // "卡内余额：" or "剩余次数："
    QString balanceText;
    QString kind;
    QString amount;
    QString balanceAfter;
    QString operatorName;
    QString time;
};

inline const QString kMoneyBalanceCaption = QStringLiteral("卡内余额：");
inline const QString kCountBalanceCaption = QStringLiteral("剩余次数：");

// The receipt on paper 53.34 mm × 279.4 mm without margins.
TableReport MoneyReceiptReport(const MoneyReceipt& receipt);
// The receipts' roll: 53.34 mm × 279.4 mm, no margins.
QPageLayout ReceiptRollLayout();

// What a band of a receipt is made of: texts at their places, in 宋体 9 unless told.
class ReceiptBand {
public:
    ReceiptBand& text(double top, double left, const QString& text, double width = 0, Qt::Alignment align = Qt::AlignLeft);
    // The last text in another font size, or bold in another family.
    ReceiptBand& size(double pointSize);
    ReceiptBand& font(const QString& family, double pointSize, bool bold);
    ReceiptBand& dashedLine(double top);
    // A text centred across the paper.
    ReceiptBand& centred(double top, const QString& text) { return this->text(top, 0, text, kPaperWidth, Qt::AlignHCenter); }

    // The lines both receipts share: the company's name as title (楷体_GB2312 12 bold, centred
    // over 49.7 mm); a caption of the person's lines at 3.2 mm with its value at 23.3 mm; a
    // kind at 1.6 mm with its amount (and a balance) centred in 15.9 mm columns at 16.1 (and
    // 33.1) mm; "操 作 员：" and "操作时间：" at 1.6 mm with their values at 17.2 mm (size 10).
    ReceiptBand& title(const QString& company);
    ReceiptBand& personLine(double top, const QString& caption, const QString& value);
    ReceiptBand& amountLine(double top, const QString& kind, const QString& amount, const QString& balance = {});
    ReceiptBand& operatorAndTime(double top, const QString& operatorName, double timeTop, const QString& time);

    // The report: the band alone on the roll.
    TableReport report(const QString& name, const QString& title) const;

    static constexpr double kPaperWidth = 53.34;

private:
    QList<ReportBandItem> items_;
};
