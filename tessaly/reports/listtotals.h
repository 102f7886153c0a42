#pragma once
// The totals of the two kinds of record list, as their status lines and reports show them:
// read in one pass over the rows of the list (the shared module's DepositTotalsSQL and
// ConsumeTotalsSQL, which carry the list's conditions; the list counts them off the window's
// thread), then written as the status line's text and as the report's summary band. The deposit and consumption lists and today's
// lists share them.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include "core/money.h"
#include "core/reportsql.h"
#include "ui/listmodel.h"
#include "ui/reportlayer.h"

struct DepositTotals {
    int topUps = 0;     // sum of ExecCnt over the 充次交费 rows
    Money deposits;     // sum of xfje over the 增款 rows
    Money withdrawals;  // sum of xfje over the 减款 rows (negative or 0)
};

struct ConsumeTotals {
    int transactions = 0;  // rows
    Money amount;          // sum of xfje
    int counted = 0;       // sum of ExecCnt
    int cashBooked = 0;    // rows of 现金记账
    int countBooked = 0;   // rows of 计次记账
};

// The first row of a totals statement read on `connection` (empty when it gives none). A
// database error passes to the caller as DbError.
QVariantList ReadTotalsRow(const QSqlDatabase& connection, const BoundSql& statement);

// The totals of the first row of DepositTotalsSQL or ConsumeTotalsSQL (0 for no row or NULL).
DepositTotals DepositTotalsOf(const QVariantList& row);
ConsumeTotals ConsumeTotalsOf(const QVariantList& row);

// "   合计充值次数:n 次   合计增款:a 元  合计减款:w 元" (the withdrawals as a positive amount).
QString DepositTotalsText(const DepositTotals& totals);
// "   合计交易笔数:n 次   金额消费:a 元   计次消费:n 次   现金记账消费:n 次   计次记账消费:n 次".
QString ConsumeTotalsText(const ConsumeTotals& totals);

// The summary bands of the reports "增减款明细表" and "消费流水表".
QList<ReportField> DepositReportSummary(const DepositTotals& totals);
QList<ReportField> ConsumeReportSummary(const ConsumeTotals& totals);

// The grid columns of the deposit list and of the consumption list; today's lists show some
// of them (`OnlyFields`, in the order of `fields`).
QList<ListColumn> DepositGridColumns();
QList<ListColumn> ConsumeGridColumns();
QList<ListColumn> OnlyFields(const QList<ListColumn>& columns, const QStringList& fields);

// The columns of the report "增减款明细表" (the deposit list and today's deposit list).
QList<ListColumn> DepositReportFields();
