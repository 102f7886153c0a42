// The balances that the records of one batch bring to the accounts of their cards.
//
// Stored one at a time, a record updates its account only when its card counter is above
// the account's LssjCount; the account thus follows its newest record. A batch gets the same
// result with one statement for all its cards: per card, the newest record sets LssjCount
// and Mrfye, the cash balance (rfye) comes from the newest cash record and the uses left
// (SurCnt) from the newest count record that the counters, in batch order, let through; the
// comparison with the account's own LssjCount stays inside the statement, so two paths
// storing records of one card cannot both pass it.
#pragma once

#include "core/money.h"
#include "core/query.h"
#include "terminals/recordstore.h"

#include <QSqlDatabase>
#include <optional>
#include <vector>

struct AccountBalances
{
    QString cardNo;
    int newestCounter = 0;
    Money subsidyBalance;                // Mrfye, from the newest record
    std::optional<int> cashCounter;      // counter of the record that sets rfye
    Money cashBalance;
    std::optional<int> usesCounter;      // counter of the record that sets SurCnt
    qlonglong usesLeft = 0;
};

// The balances per card (in the order the cards first appear) of the records, given in batch
// order, whose counters may move their accounts on.
std::vector<AccountBalances> BalancesOfRecords(const std::vector<const StoredRecord*>& records);

// Applies AccountBalances to ryxx on one connection, inside the caller's transaction, with
// statements prepared once (one for all the cards on PostgreSQL, one per card on SQLite). Throws DbError. Destroy it before the connection is closed.
class AccountBalanceUpdater
{
public:
    explicit AccountBalanceUpdater(const QSqlDatabase& connection);
    void Apply(const std::vector<AccountBalances>& balances);

private:
    PreparedStatementsByRows FUpdates;
    std::size_t FCardsPerStatement;
};
