#pragma once
// The report centre's two summaries of one day: the deposits and withdrawals by kind, and
// the consumption by kind, each from one grouped pass over the day's records, the day taken
// from its first second to the next day's first (excluded), so a record at midnight counts
// on the day it opens. Records of persons no longer in ryxx count too.
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "core/money.h"

// The count and the sum of one kind's records.
struct KindFigure {
    QString kind;
    qint64 count = 0;
    Money amount;
};

struct TodayDepositSummary {
    QList<KindFigure> deposits;     // 现金交费, 充次交费, 单位补贴, 开户押金, 换卡交费, 设备充值
    QList<KindFigure> withdrawals;  // 现金提取, 补贴扣除, 退还余额, 退还押金 (negative amounts)
    Money depositSubtotal;          // 增款 小计
    Money withdrawalSubtotal;       // 减款 小计
    qint64 topUpCount = 0;          // 合计充值次数: ExecCnt of the 充次交费 records
    Money subsidyTotal;             // 今日单位补贴汇总金额: 单位补贴 + 补贴扣除
    Money cashToHandIn;             // 今日应上交金额: every kind but the two subsidy kinds
};

struct TodayConsumptionSummary {
    QList<KindFigure> kinds;  // 正常消费, 补贴消费, 计时进入, 计时退出, 计次消费, 现金记账, 计次记账, 因错退还
    Money total;              // 今日共消费总额: the seven consumption kinds less 因错退还
};

TodayDepositSummary BuildTodayDepositSummary(const QSqlDatabase& connection, const QDate& day);
TodayConsumptionSummary BuildTodayConsumptionSummary(const QSqlDatabase& connection, const QDate& day);
