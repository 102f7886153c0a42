#pragma once
// The account reconciliation: every account's records added up by kind, the balance they
// imply compared with the balances the account keeps. The record sums come from one grouped
// pass over lssj for a batch of accounts; the comparison is exact (Money).
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "core/money.h"
#include "core/scratchtable.h"
#include "core/summaryrun.h"

// Accounts checked per batch (one grouped pass over their records) when only some are
// checked: about half a second on a year of five million records without an index by
// account and kind.
inline constexpr int kReconciliationBatch = 50;

// One account as the reconciliation reads it from ryxx.
struct ReconciledAccount {
    int ryid = 0;
    QString cardNo;  // rfkh
    Money cash;      // rfye
    Money subsidy;   // Mrfye
    Money deposit;   // yj
};

// The sums of one account's records of one kind: as stored, and of the absolute values.
struct KindTotal {
    QString kind;  // xffs
    Money sum;
    Money absoluteSum;
};

// One result row (a row of temp1).
struct ReconciliationRow {
    QString cardNo;   // 卡号
    Money balance;    // 余额: rfye + Mrfye
    Money deposit;    // 押金: yj
    Money cardFee;    // 换卡交费
    Money deposits;   // 增款: IN + REFUND
    Money withdrawals;  // 减款: OUT
    Money consumption;  // 消费: CONS
    bool normal = true;  // 状态 "正常" / "异常"
    Money difference;    // 差额: balance − (IN − OUT − (CONS − REFUND))

    QString State() const;
};

// Adds an account's kind totals into the accumulators and compares the balance they imply
// with the account's.
class AccountReconciliation {
public:
    // Kinds outside the five accumulators (开户押金, 充次交费, 退还押金, 计次消费, 现金记账,
    // 计次记账, and any other) change nothing.
    void Add(const KindTotal& total);
    ReconciliationRow Result(const ReconciledAccount& account) const;

private:
    Money in_;
    Money out_;
    Money refund_;
    Money cardFee_;
    Money consumption_;
};

// The order of the result: the abnormal accounts first, each group by ascending difference;
// equal differences keep the card-number order they came in.
void SortReconciliation(QList<ReconciliationRow>& rows);

// The accounts to check, in card-number order: the account of `cardNo` (trimmed), or every
// account when it is empty.
QList<ReconciledAccount> ReconciledAccounts(const QSqlDatabase& connection, const QString& cardNo);

// The kind totals of the accounts' records, one grouped pass over lssj, by ryid.
QHash<int, QList<KindTotal>> KindTotalsOf(const QSqlDatabase& connection, const QList<int>& ryids);

// The rows of a batch of accounts (in their order).
QList<ReconciliationRow> ReconcileBatch(const QSqlDatabase& connection, const QList<ReconciledAccount>& accounts);

// The accounts into `rows` in the order of the result (SortReconciliation): more than a
// batch of them (every account) in one grouped statement over every record, fewer in
// batches with `step` between two. False when `step` stopped the run.
bool ReconcileAccounts(const QSqlDatabase& connection, const QList<ReconciledAccount>& accounts,
                       QList<ReconciliationRow>& rows, const SliceStep& step);

// The result table of the reconciliation, private to the report connection.
inline constexpr const char* kReconciliationTable = "temp1";
// The columns of temp1.
QList<ScratchColumn> ReconciliationColumns();
// Writes the rows, in their order, into a new temp1 on the connection (an earlier temp1
// replaced), in one transaction.
void WriteReconciliationTable(const QSqlDatabase& connection, const QList<ReconciliationRow>& rows);
// Reads temp1 back to its end, in the order written.
QList<ReconciliationRow> ReadReconciliationTable(const QSqlDatabase& connection);
