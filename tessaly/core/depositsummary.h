#pragma once
// The deposit summary (增减款汇总): the deposit and withdrawal records of a period summed
// by day, by person or by month, one column per deposit kind of zjlb. The records are read
// in one grouped pass per month of the period (a slice), each record counted on the one
// day or month its time falls in; the rows go into the run's private result table after
// the reads.
#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "core/money.h"
#include "core/scratchtable.h"
#include "core/summarysnapshot.h"

// The grouping, as the radio group rg numbers it (`SumKind`); `DepositSumKind` is one more.
enum class DepositSumMode { ByDay = 0, ByPerson = 1, ByMonth = 2 };

// A deposit kind of zjlb and the positional name of its result column.
struct DepositKind {
    QString name;    // trimmed; the column's head
    QString column;  // "kind1", "kind2", ...
};
// The kinds of zjlb: the 增款 kinds first, each direction by code.
QList<DepositKind> DepositKinds(const QSqlDatabase& connection);

// A name for a new result table on the connection: "tempzjkhzrq" (by day, by month) or
// "tempzjkhzgr" (by person) and a random number below 2 000 000, not in use there.
QString NewDepositSumTable(const QSqlDatabase& connection, DepositSumMode mode);

// The columns of a result table: the key, the kinds, 充值次数, 增款, 减款.
QList<ScratchColumn> DepositSumColumns(DepositSumMode mode, const QList<DepositKind>& kinds);

// One row of the result.
struct DepositSumRow {
    QString key;          // 日期 "yyyy-MM-dd", 人员 "name(card)" or 月份 "yyyy-MM"
    QList<Money> kinds;   // by the order of the kinds
    qint64 topUps = 0;    // 充值次数: ExecCnt of the 充次交费 records
    Money deposits;       // 增款
    Money withdrawals;    // 减款 (negative or zero)
};

// A person of the by-person summary.
struct DepositPerson {
    int ryid = 0;
    QString name;   // ryxm
    QString card;   // rfkh
    Money deposit;  // yj
};
// The persons of `list` (DepositPersonList), in its order.
QList<DepositPerson> DepositPersons(const QSqlDatabase& connection, const BoundSql& list);

// Accumulates the grouped sums of the slices into the rows of every key of the run; keys
// without records keep rows of zeros.
class DepositSummaryBuilder {
public:
    // By day or by month: every day, or every month, from `first` to `last`.
    DepositSummaryBuilder(DepositSumMode mode, const QList<DepositKind>& kinds, const QDate& first, const QDate& last);
    // By person, in the persons' order; 开户押金 is the account's deposit yj.
    DepositSummaryBuilder(const QList<DepositKind>& kinds, const QList<DepositPerson>& persons);

    // One grouped pass over the snapshot's records within the slice.
    void ReadSlice(const QSqlDatabase& connection, const SummarySnapshot& snapshot, const TimeSlice& slice);
    // Adds one group of records: their key (day, month or ryid), kind, group, sum and count.
    void Add(const QString& key, const QString& kind, const QString& group, const Money& sum, qint64 count);

    const QList<DepositSumRow>& Rows() const { return rows_; }
    // The rows as the result table holds them.
    QList<QVariantList> TableRows() const;

private:
    void AddKey(const QString& key, const QString& shown);

    DepositSumMode mode_;
    QList<DepositKind> kinds_;
    QHash<QString, int> rowOfKey_;
    QList<DepositSumRow> rows_;
};

// The totals of a result as its print form shows and prints them.
struct DepositSumTotals {
    qint64 topUps = 0;
    Money deposits;
    Money withdrawals;
    Money wrongRefunds;  // the 因错退还 column (0 when zjlb has no such kind)

    // The rows of a result table read back (columns as DepositSumColumns).
    static DepositSumTotals Of(const ScratchRows& rows, const QList<DepositKind>& kinds);
};
