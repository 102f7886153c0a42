#pragma once
// Card writes that put a card number on a card or wipe one: a new account ("新开帐户"), the
// list's issue ("提交用户"), a replacement ("换卡") and a cancellation with the card ("注销").
// Each has an identity, written in the card-write journal and stored with its row in CardOps,
// which is inserted and committed after the journal's begin record and before the card
// write. A write that puts a number on a card holds that number in its row under a unique
// index while the card may carry it, so that no other workstation writes it meanwhile; a
// write on an existing account (an issue, a replacement of a damaged or a lost card, a
// cancellation) holds that account the same way, so that no other workstation writes a card of
// it meanwhile, whatever number that card would carry. The operation's own transaction marks
// the row done and releases both. What rules the operation out (an account that took a new
// number, another workstation that stored the same issue or replacement first) is looked at
// only once the holds are committed. The row names the workstation, so that one refused by a
// hold is told where the hold is and what releases it.
//
// A new number (a new account's, a replacement's onto a new number) held by an operation that
// may have left a card of it (it failed part-way, or never finished) stays held: NextCardNo
// passes it over, and the start lists the operation as unconfirmed. The hold on the account
// (and on the number its account carries, for the list's issue and a damaged card's
// replacement) is released once the operation has been settled and told, also when its card
// may carry the write: the operator has been told to take that card back, and the account is
// never locked out. A release the database does not let is tried again at the program's next
// card write and at each tick of its clock (ReleaseLeftHolds), until it succeeds; the journal
// keeps the operation, marked as settled, until then. A killed operation's hold on its account
// is released by the next start of its program, once listed (ReleaseHolds).
#include <QString>

#include <functional>
#include <optional>

#include "accounts/cardjournal.h"

// Whether operations of this kind (as a journal line names it) are recorded in CardOps.
bool IsCardOperationKind(const QString& kind);
// Whether the operation's transaction committed (its row is marked done). Raises DbError.
bool CardOperationStored(const QString& operationId);

// What an operation a program left open still holds of its account.
enum class HoldOnAccount {
    None,
    OwnNumber,  // the number its account carries (and the account): the list's issue, a damaged
                // card's replacement
    Account,    // the account alone: a replacement onto a new number, a cancellation
};
// Raises DbError.
HoldOnAccount HoldOnItsAccount(const QString& operationId);
// What a release lets go: everything the operation holds (no card carries its write), or its
// hold on its account (a new number stays held: its card may carry it).
enum class ReleaseOf { Everything, Account };
// Releases what an operation a program left open holds. Raises DbError.
void ReleaseHolds(const QString& operationId, ReleaseOf what);

// Tries again to release the holds this program could not release when their operations ended
// (the database refused); each released marks its operation done in the journal. Called at
// each tick of the main window's clock and before each card write. Never throws.
void ReleaseLeftHolds();

class CardOperation {
public:
    // The number the card write puts on the card, held while the card may carry it.
    struct Hold {
        QString number;  // empty: no number is held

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
    // No number (a cancellation holds its account alone); `refusalNow` as above.
    static Hold NoNumber(std::function<QString()> refusalNow);

    // `line` for the journal (CardWriteFailureLine, CancellationFailureLine); `kind` and
    // `cardNo` as the line names them; `account` the existing account whose card is written
    // (0 for a new account); `hold` the number to hold (NoNumber for a cancellation). Begins the
    // journal entry and, when that was written, the row, committed. Then the hold's refusalNow
    // is asked: a refusal removes the row again and is shown. A number or an account another
    // operation holds refuses the operation with a warning naming that operation's workstation
    // and what releases the hold; any other database error with an error in Chinese (the
    // database's own text to the log). Begun() is false after the operator was told; the card
    // must then not be written.
    CardOperation(const QString& line, const QString& kind, const QString& cardNo, qint64 account,
                  std::optional<Hold> hold = std::nullopt);
    // An operation that did not store (settled and told by now) releases its hold on its
    // account; when the database does not let it, ReleaseLeftHolds tries again.
    ~CardOperation();
    CardOperation(const CardOperation&) = delete;
    CardOperation& operator=(const CardOperation&) = delete;

    bool Begun() const { return begun_; }
    CardJournalEntry& Journal() { return journal_; }

    // In the operation's transaction: the row done, its number released. Raises DbError when
    // the row is not there as begun (the transaction must then fail).
    void MarkStored() const;
    // No card of the held number was left by the operation (the card was cleared again, or
    // never written): the number and the account are released, as far as the database lets
    // it now; otherwise a new number stays held.
    void ReleaseNumber();
    // The same, and the operation is done: the next start has nothing to look up; a hold the
    // database kept is released later (ReleaseLeftHolds).
    void EndWithoutCard();

private:
    // Whether the operation holds what its end releases: its account (and the number its
    // account carries); a new number too once no card carries the write.
    bool HoldsWhatItsEndReleases() const;
    // Removes the row of an operation refused before its card, or releases what it holds when
    // the database keeps the row.
    void Withdraw();
    // Releases what the operation's end releases, now or, when the database does not let it,
    // later (ReleaseLeftHolds); the journal entry is done once it is released.
    void ReleaseNowOrLater();

    QString id_;
    CardJournalEntry journal_;
    bool holdsAccount_ = false;    // the account, or the number its account carries
    bool holdsNewNumber_ = false;  // a number no account carries
    bool noCardLeft_ = false;      // no card carries the operation's write
    bool begun_ = false;
};
