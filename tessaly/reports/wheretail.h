#pragma once
// The `WhereTail` of the two record lists: what a condition form's controls ask for, turned
// into conditions with bound values. What cannot be bound comes from fixed lists: the sort
// column by the index of its item, the comparison operator only from the six of the
// shared list. The tail begins with " and 1=1"; each filled control adds one clause.
#include "core/reportsql.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A control whose text cannot become a condition (a terminal list "1,,2", an amount
// "1.2.3"): the search stops and the operator is told `what()`.
class BadCondition : public std::runtime_error {
public:
    explicit BadCondition(const QString& text);
    QString Text() const { return QString::fromUtf8(what()); }
};

// A sort item of a condition form: its caption and the column it sorts by.
struct SortItem {
    QString caption;
    QString column;
};
// The sort items of the deposit and the consumption condition forms, in their order.
const QList<SortItem>& DepositSortItems();
const QList<SortItem>& ConsumeSortItems();

// The texts of the controls both condition forms have.
struct CommonConditions {
    QString department;      // cbbmmc; empty or "<全部>": every department
    QString cardNo;          // edtrfkh
    QString terminals;       // edtjh, numbers separated by ","
    QString compareOp;       // cbbjf
    QString amount;          // edtxfje
    int sortIndex = -1;      // cbpx1; -1: no order
    bool descending = true;  // ck2
};

// The texts of the deposit condition form's controls.
struct DepositConditions : CommonConditions {
    QStringList kinds;     // the selected items of lbzjlb, in list order; none: every kind
    QString operatorName;  // cbb1
};

// The texts of the consumption condition form's controls.
struct ConsumeConditions : CommonConditions {
    QString group;       // cbfz; empty or "<全部>": every terminal group
    QStringList kinds;   // the ticked items of chklstCumLst; none: nothing is listed
};

// A tail for a list: the conditions and the order (which only the list text takes).
struct WhereTail {
    BoundSql conditions;
    QString orderBy;  // " order by column [desc ]" or empty
};

// The list text of the shared module (`ListSQL`, from BuildReportSQL) with the tail's
// conditions and order: the statement a list opens.
BoundSql ListStatementOf(const WhereTail& tail);

// The terminal numbers of a list such as "1,3" (blanks around a number are ignored).
// Raises BadCondition for an empty item, anything but digits, or a number above 255.
QList<int> ParseTerminalList(const QString& text);

// `BuildDepositWhere`: the tail of the deposit list. On success the conditions are
// appended to TopUpCountSQL, DepositSumSQL, WithdrawSumSQL and DepositTotalsSQL of the
// shared module, so
// that the totals cover exactly the rows of the list. Raises BadCondition (and changes
// nothing) for a control that cannot become a condition.
WhereTail BuildDepositWhere(const DepositConditions& conditions);

// `BuildConsumeWhere`: the tail of the consumption list; on success the conditions are
// appended to ConsumeTotalsSQL, CashBookCountSQL and CountBookCountSQL.
WhereTail BuildConsumeWhere(const ConsumeConditions& conditions);

// The texts of the meal-count summary's condition controls.
struct SummaryConditions {
    QString department;  // cbbmmc; empty: every department
    QString group;       // cbfz; empty or "<全部>": every terminal group
    QString cardNo;      // edtrfkh
    QString terminals;   // edtjh, numbers separated by ","
    QString compareOp;   // cbbjf
    QString amount;      // edtxfje
};

// `BuildConsumptionFilter`: the tail of the meal-count summary's snapshot (department, group,
// card, terminals, amount). Raises BadCondition for a control that cannot become a condition.
BoundSql BuildConsumptionFilter(const SummaryConditions& conditions);

// The texts of the deposit summary's condition controls.
struct DepositSummaryConditions {
    QString department;    // cbbmmc; empty or "<全部>": every department
    QString cardNo;        // edtrfkh
    QString operatorName;  // cbb1; empty: every operator
    QString compareOp;     // cbbjf
    QString amount;        // edtxfje
};

// `BuildDepositFilter`: the tail of the deposit summary's snapshot (department, card,
// operator, amount). Raises BadCondition for a control that cannot become a condition.
BoundSql BuildDepositFilter(const DepositSummaryConditions& conditions);
// The persons of the by-person deposit summary (ryid, ryxm, rfkh, yj) of the department and
// card chosen, by ryid.
BoundSql DepositPersonList(const DepositSummaryConditions& conditions);
