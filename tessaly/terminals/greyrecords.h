#pragma once
// Grey records (lssjtemp) and their settlement: a grey record whose card has meanwhile reached
// its counter in lssj is moved into lssj (unless lssj already holds that transaction, by its
// account and counter or by its record identity) and removed from lssjtemp. Balances are not
// touched: they already follow the newest counters collected.
#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

#include "core/database.h"
#include "core/reportsql.h"

// Which grey records the list shows: all of them, or those of a period (days `from` to `to`,
// both whole) and, when given, of one card.
struct GreyFilter {
    QDate from;
    QDate to;
    QString cardNo;  // six digits, or empty for every card
};

// The grey records of persons with an account (ryid 0 is never listed), with the person's
// number, name and department, in time order.
BoundSql GreyListQuery(const std::optional<GreyFilter>& filter);
// The settled transactions of one person, with the same columns, in time order.
BoundSql SettledRecordsQuery(qint64 ryid);

// Written into lssjtemp.sky of a grey row settled in the current run, just before those rows
// are deleted. No operator name has nine characters or a blank.
inline const QString kSettledMarker = QStringLiteral("## 已结算 ##");

struct GreySettlement {
    int moved = 0;           // appended to lssj
    int alreadySettled = 0;  // lssj held the transaction
    int stayed = 0;          // the card has not reached the counter yet
    int rejected = 0;        // values no card holds (IsRecordInRange): it stays grey, never settled
    bool busy = false;       // another settlement runs (on any workstation): nothing was done
};

// Settles the grey records the filter selects (a forged one, whose counter, balance or amount
// no card holds, is left where it is), in batches of one transaction each (a row's
// lssj insert and its marker commit together), then deletes the marked rows. One settlement
// runs at a time across workstations (GreySettlementLock, taken on `connection` before the
// rows are read); while another holds it, nothing is done and `busy` is set. `between` runs
// after each batch (the window processes its events). Throws DbError: the batches committed
// before stay; their marked rows are deleted by the next run.
GreySettlement SettleGreyRecords(const std::optional<GreyFilter>& filter, const std::function<void()>& between = {},
                                 const QSqlDatabase& connection = DM_main().acn);
