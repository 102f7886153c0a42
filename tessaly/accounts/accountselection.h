#pragma once
// The account list's current row, as the forms it opens see it: account modify, batch issue,
// replacement, cancellation, account detail and search, and the loss and unlock push all act
// on the account selected in the list, and tell the list what they changed so that its rows
// show the database again. The list implements it; a form's tests may hand in their own.
#include <QtGlobal>

#include "core/reportsql.h"

class AccountSelection {
public:
    virtual ~AccountSelection() = default;

    // True when the list shows at least one row and one of them is current.
    virtual bool HasCurrentAccount() const = 0;
    // The `ryid` of the current row; 0 when there is none.
    virtual qint64 CurrentAccountId() const = 0;

    // A form changed the account (its row is read again, the selection stays on it).
    virtual void AccountChanged(qint64 ryid) = 0;
    // A form added an account (the list shows it and makes it current).
    virtual void AccountAdded(qint64 ryid) = 0;
    // A form removed the account (the list drops its row).
    virtual void AccountRemoved(qint64 ryid) = 0;
    // The search puts its result into the list: the list shows the rows of this query on
    // `ryxx` (selecting the list's own columns, bound values).
    virtual void ShowAccounts(const BoundSql& query) = 0;
};
