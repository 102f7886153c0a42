#pragma once
// Card writes that put a card number on a card or wipe one: a new account ("新开帐户"), the
// list's issue ("提交用户"), a replacement ("换卡") and a cancellation with the card ("注销").
// Each has an identity, written in the card-write journal and stored with its row in CardOps,
// which is inserted and committed after the journal's begin record and before the card
// write. A write that puts a number on a card holds that number in its row under a unique
// index while the card may carry it, so that no other workstation writes it meanwhile; the
// operation's own transaction marks the row done and releases the number. What rules the
// operation out (an account that took a new number, another workstation that stored the same
// issue or replacement first) is looked at only once the hold is committed.
//
// A new number (a new account's, a replacement's onto a new number) held by an operation that
// may have left a card of it (it failed part-way, or never finished) stays held: NextCardNo
// passes it over, and the start lists the operation as unconfirmed. The number its own account
// carries (the list's issue, a damaged card's replacement) is released once the operation has
// been settled and told, also when its card may carry the write: the operator has been told
// to take that card back, and the account is never locked out. A killed operation's hold on
// its account's own number is released by the next start of its program, once listed
// (ReleaseAccountsOwnNumber). A cancellation holds no number.
#include <QString>

#include <functional>
#include <optional>

#include "accounts/cardjournal.h"

// Whether operations of this kind (as a journal line names it) are recorded in CardOps.
bool IsCardOperationKind(const QString& kind);
// Whether the operation's transaction committed (its row is marked done). Raises DbError.
bool CardOperationStored(const QString& operationId);
// Whether an operation (a program left it open) still holds the number its own account
// carries. Raises DbError.
bool HoldsAccountsOwnNumber(const QString& operationId);
// Releases such a hold (a new number held stays held). Raises DbError.
void ReleaseAccountsOwnNumber(const QString& operationId);

class CardOperation {
public:
    // The number the card write puts on the card, held while the card may carry it.
    struct Hold {
        QString number;
        // The account the card is for carries the number already.
        bool accountsOwn = false;
        // Asked once the hold is committed: the warning that refuses the operation because
        // of what another workstation stored meanwhile, empty when it may go on. Raises DbError.
        std::function<QString()> refusalNow;
    };
    // A number no account carries yet; an account that took it refuses the operation with
    // `takenText` ("该卡号已存在，操作不允许！"), and so does `alsoRefusal` when given.
    static Hold NewNumber(const QString& number, const QString& takenText, std::function<QString()> alsoRefusal = {});
    // The number the account carries; `refusalNow` as above.
    static Hold OwnNumber(const QString& number, std::function<QString()> refusalNow);

    // `line` for the journal (CardWriteFailureLine, CancellationFailureLine); `kind` and
    // `cardNo` as the line names them; `hold` the number to hold (none for a cancellation).
    // Begins the journal entry and, when that was written, the row, committed. Then the
    // hold's refusalNow is asked: a refusal removes the row again and is shown. A number
    // another operation holds refuses the operation with a warning; any other database error
    // with an error in Chinese (the database's own text to the log). Begun() is false after
    // the operator was told; the card must then not be written.
    CardOperation(const QString& line, const QString& kind, const QString& cardNo, std::optional<Hold> hold = std::nullopt);
    // An operation that did not store (settled and told by now) releases the number its own
    // account carries; when the database does not let it, the journal entry stays open for
    // the next start, which releases it.
    ~CardOperation();
    CardOperation(const CardOperation&) = delete;
    CardOperation& operator=(const CardOperation&) = delete;

    bool Begun() const { return begun_; }
    CardJournalEntry& Journal() { return journal_; }

    // In the operation's transaction: the row done, its number released. Raises DbError when
    // the row is not there as begun (the transaction must then fail).
    void MarkStored() const;
    // No card of the held number was left by the operation (the card was cleared again, or
    // never written): the number is released, as far as the database lets it now; otherwise
    // a new number stays held.
    void ReleaseNumber();
    // The same, and the operation is done: the next start has nothing to look up, unless
    // the account's own number could not be released.
    void EndWithoutCard();

private:
    // Runs `sql` on the operation's row in a transaction of its own; a failure is logged
    // (`what` names the consequence) and leaves the row as it was. Returns whether it ran.
    bool ChangeRowQuietly(const QString& sql, const char* what) const;

    QString id_;
    CardJournalEntry journal_;
    bool holdsOwnNumber_ = false;
    bool holdsNumber_ = false;
    bool begun_ = false;
};
