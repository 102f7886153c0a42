#pragma once
// The receipt printed after a money operation: company, card, name, person number, the
// balance, one line of kind, amount and balance after, operator and time, on a narrow
// roll of paper.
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

// The receipt as a report on paper 53.34 mm × 279.4 mm without margins.
TableReport MoneyReceiptReport(const MoneyReceipt& receipt);
// The receipts' roll: 53.34 mm × 279.4 mm, no margins.
QPageLayout ReceiptRollLayout();
// A receipt on the roll: every line one row of a single column as wide as the paper.
TableReport ReceiptReport(const QString& name, const QString& company, const QString& title, const QStringList& lines);
