#pragma once
// What a loss, unlock or blacklist push leaves in the database once the terminals have been
// told: the account's card state (ryxx.rfzt), the lists of terminals still to be told (gswcg
// for a loss, jgwcg for an unlock, one row per account) and the blacklist (hmd). Each outcome
// is one transaction, taken under the accounts' edit lock so that two workstations pushing the
// same account cannot leave two pending rows or two blacklist entries; the log rows follow the
// commit. A database error passes to the caller as DbError and changes nothing.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The card number on the wire: the trimmed six-digit rfkh taken as a number, three bytes,
// most significant first ("000123" -> 00 00 7B); nothing when it is not a number that fits.
std::optional<QByteArray> CardNumberBytes(const QString& rfkh);

// The account a loss or an unlock is pushed for.
struct PushAccount {
    qint64 ryid = 0;
    QString card;   // trimmed rfkh
    int state = -1; // rfzt; -1 when the account is gone
};
PushAccount ReadPushAccount(qint64 ryid);

// A loss reached at least one terminal: `failed` lists the terminals still to be told (empty:
// every one). State 97 with the gswcg row, or 96 without it; the card joins hmd unless it is
// there already. Returns the error of a log row refused after the commit (empty: none); the
// outcome stands then.
QString StoreLossPushed(const PushAccount& account, const QString& failed);
// An unlock reached at least one terminal: state 33 with the jgwcg row, or 32 without it and
// without the hmd row of the account's current card (rows of its earlier lost cards stay).
// Returns the error of a log row refused after the commit, as StoreLossPushed.
QString StoreUnlockPushed(const PushAccount& account, const QString& failed);
// A pending loss (97) or unlock (33) with no pending terminal left in the register ends as if
// every terminal had been told: 96, or 32 with the current card off hmd.
void StorePendingResolved(const PushAccount& account);
