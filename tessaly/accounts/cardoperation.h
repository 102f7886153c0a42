#pragma once
// Card writes that put a card number on a card or wipe one: a new account ("新开帐户"), the
// list's issue ("提交用户"), a replacement ("换卡") and a cancellation with the card ("注销").
// Each has an identity, written in the card-write journal and stored with its row in CardOps,
// which is inserted and committed after the journal's begin record and before the card
// write. The row holds the number about to be written (none for a cancellation) under a
// unique index, so that no other workstation hands that number out while the card may
// exist; the operation's own transaction marks the row done and releases the number. A number
// held by an operation that never finished stays held (NextCardNo passes it over); the start
// lists such an operation as unconfirmed.
#include <QString>

#include "accounts/cardjournal.h"

// Whether operations of this kind (as a journal line names it) are recorded in CardOps.
bool IsCardOperationKind(const QString& kind);
// Whether the operation's transaction committed (its row is marked done). Raises DbError.
bool CardOperationStored(const QString& operationId);

class CardOperation {
public:
    // `line` for the journal (CardWriteFailureLine, CancellationFailureLine); `kind` and
    // `cardNo` as the line names them; `heldNo` the number the card write puts on the card
    // (empty for a cancellation). Begins the journal entry and, when that was written, the
    // row: a number another operation holds refuses the operation with a warning, any other
    // database error with an error in Chinese (the database's own text to the log). Begun() is false after the operator was
    // told; the card must then not be written.
    CardOperation(const QString& line, const QString& kind, const QString& cardNo, const QString& heldNo);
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
    QString id_;
    CardJournalEntry journal_;
    bool begun_ = false;
};
