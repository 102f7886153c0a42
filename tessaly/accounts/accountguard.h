#pragma once
// An account as a form acts on it. Between the moment a form read an account and the moment it
// writes a card, another workstation may report the card lost, replace it, pay money onto it,
// cancel it, or the collection may store a sale. Each card form reads the account again just
// before the card write and refuses when it changed, and the update after the card write names
// what the form read in its condition: a change in between makes the update change no row,
// which is a database failure after the card write.
#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/money.h"
#include "core/query.h"

// The refusal of the forms that work from the card's balances (deposits, cancellation with the
// card): the card must be read again.
inline const QString kAccountChangedReadAgain = QStringLiteral("帐户信息已被修改，请重新读卡");
// The refusal of the forms that work from the account row (replacement, cancellation without
// card, recycling).
inline const QString kAccountChangedElsewhere = QStringLiteral("帐户已被其他工作站修改");

// What the account row holds now. The forms that work from the card check the number and the
// state; those that carry the row's balances onto a new card or into a refund check all of it.
struct AccountNow {
    QString cardNo;   // rfkh, trimmed
    int state = -1;   // rfzt
    Money cash;       // rfye
    Money subsidy;    // Mrfye
    int counts = 0;   // SurCnt
    Money deposit;    // yj
    int counter = 0;  // LssjCount
    bool operator==(const AccountNow&) const = default;
};

// The account `ryid` as the database holds it now; nothing when it is gone.
std::optional<AccountNow> ReadAccountNow(qint64 ryid);
// The same fields of a row of ryxx that a form has read (it must select them by name).
AccountNow AccountNowOf(const QSqlQuery& row);

// "ryid = ? AND rfkh = ? AND rfzt = ?" with its values: the condition of the update after a
// card write made from the card's balances.
QString CardCondition();
SqlValues CardConditionValues(qint64 ryid, const QString& cardNo, int state);

// CardCondition() and the balances, the deposit and the counter: the condition of the update
// after a card write (or a refund) made from the account row's balances.
QString BalancesCondition();
SqlValues BalancesConditionValues(qint64 ryid, const AccountNow& account);
