#pragma once
// Card writes that put a card number on a card or wipe one: a new account ("新开帐户"), the
// list's issue ("提交用户"), a replacement ("换卡") and a cancellation with the card ("注销").
// Each has an identity, written in the card-write journal and stored with its row in CardOps,
// which is inserted and committed after the journal's begin record and before the card
// write. A write of a number no account carries yet (a new account, a replacement onto a new
// number) holds that number in its row under a unique index, so that no other workstation
// hands it out while the card may exist; the operation's own transaction marks the row done
// and releases the number. A number held by an operation that never finished stays held
// (NextCardNo passes it over); the start lists such an operation as unconfirmed. A write of
// the number its own account carries (the list's issue, a damaged card's replacement) and a
// cancellation hold no number: the account's row keeps its number from every other account
// (the unique key on ryxx.rfkh), and a hold would lock the account out after a write that
// failed or was killed.
#include <QString>

#include <optional>

#include "accounts/cardjournal.h"

// Whether operations of this kind (as a journal line names it) are recorded in CardOps.
bool IsCardOperationKind(const QString& kind);
// Whether the operation's transaction committed (its row is marked done). Raises DbError.
bool CardOperationStored(const QString& operationId);

class CardOperation {
public:
    // The number a card write puts on a card when no account carries it yet, and the form's
    // refusal of a number an account carries ("该卡号已存在，操作不允许！").
    struct NewNumber {
        QString number;
        QString takenText;
    };

    // `line` for the journal (CardWriteFailureLine, CancellationFailureLine); `kind` and
    // `cardNo` as the line names them; `newNumber` the number to hold (none for a write of the
    // account's own number and for a cancellation). Begins the journal entry and, when that
    // was written, the row. A held number is looked for among the accounts only after the
    // row was committed: an account that took it before (another workstation's commit
    // released its hold on it a moment earlier) removes the row again and refuses the
    // operation with `takenText`; a number another operation holds refuses it with a warning;
    // any other database error with an error in Chinese (the database's own text to the log).
    // Begun() is false after the operator was told; the card must then not be written.
    CardOperation(const QString& line, const QString& kind, const QString& cardNo,
                  std::optional<NewNumber> newNumber = std::nullopt);
    CardOperation(const CardOperation&) = delete;
    CardOperation& operator=(const CardOperation&) = delete;

    bool Begun() const { return begun_; }
    CardJournalEntry& Journal() { return journal_; }

    // In the operation's transaction: the row done, its number released. Raises DbError when
    // the row is not there as begun (the transaction must then fail).
    void MarkStored() const;
    // No card of the held number was left by the operation (the card was cleared again, or
    // never written): the number is released, as far as the database lets it now; otherwise
    // it stays held.
    void ReleaseNumber() const;

private:
    // Runs `sql` on the operation's row in a transaction of its own; a failure is logged
    // (`what` names the consequence) and leaves the row as it was.
    void ChangeRowQuietly(const QString& sql, const char* what) const;

    QString id_;
    CardJournalEntry journal_;
    bool holdsNumber_ = false;
    bool begun_ = false;
};
