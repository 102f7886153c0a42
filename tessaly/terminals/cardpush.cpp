/*
 * Records in the database what a loss or unlock push achieved. Each Store function opens a
 * Transaction and takes the accounts' edit lock. It then changes the card state through
 * SetCardState, rewrites the pending row and adds or removes the hmd row, and commits. Log rows
 * are written only after the transaction scope ends, so a refused log row leaves the committed
 * outcome in place. ReadPushAccount supplies the PushAccount whose card and state the later update
 * compares against.
 */
#include "terminals/cardpush.h"

#include "core/cardstates.h"
#include "core/clock.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"

namespace {
const QString kLogCategory = QStringLiteral("帐户");

// Only the account as the push read it: a loss, unlock, replacement or cancellation made
// meanwhile by another workstation fails the transaction.
void SetCardState(const PushAccount& account, CardState state)
{
    // The update matches on the card and rfzt as read, so the count is not one when another
    // workstation changed them or the row is gone (state -1). The throw then comes before Commit
    // is reached.
    if (ExecCommand(QStringLiteral("update ryxx set rfzt = ? where ryid = ? and rfkh = ? and rfzt = ?"),
                    {int(state), account.ryid, account.card, account.state}) != 1)
        throw DbError(QStringLiteral("帐户已被其他工作站修改"));
}

// Replaces the account's row in the pending list `table` (gswcg or jgwcg); none when `failed`
// is empty.
void SetPending(const QString& table, qint64 ryid, const QString& failed)
{
    // Deleting before the insert leaves this account with a single row, or none when failed is
    // empty.
    ExecCommand(QStringLiteral("delete from %1 where ryid = ?").arg(table), {ryid});
    if (!failed.isEmpty())
        ExecCommand(QStringLiteral("insert into %1 (ryid, jh) values (?, ?)").arg(table), {ryid, failed});
}

// Adds the card to the blacklist unless it is there; true when added.
bool AddToBlacklist(const PushAccount& account)
{
    // A card already listed inserts nothing and returns false, so the caller writes no blacklist
    // log row.
    if (!IsQueryEmpty(QStringLiteral("select rfkh from hmd where rfkh = ?"), {account.card})) return false;
    ExecCommand(QStringLiteral("insert into hmd (rfkh, ryid, sj) values (?, ?, ?)"), {account.card, account.ryid, now()});
    return true;
}

void RemoveCurrentCardFromBlacklist(const PushAccount& account)
{
    // Only the row of this ryid's current card goes; rows of earlier cards of the same person
    // stay.
    ExecCommand(QStringLiteral("delete from hmd where ryid = ? and rfkh = ?"), {account.ryid, account.card});
}

// Writes the log rows of a committed outcome in order; the error of the first one refused
// (the later ones are not written), or empty.
QString WriteLogRows(const QStringList& texts)
{
    // With three texts and a DbError on the third, the first two stay written and that error's
    // message is returned.
    try {
        for (const QString& text : texts)
            WriteLog(text, kLogCategory);
    } catch (const DbError& error) {
        return error.Message();
    }
    return {};
}
}  // namespace

std::optional<QByteArray> CardNumberBytes(const QString& rfkh)
{
    bool ok = false;
    const uint number = rfkh.trimmed().toUInt(&ok, 10);
    // Three bytes hold at most 0xFFFFFF: 16777215 passes, 16777216 or a non-number gives nothing.
    if (!ok || number > 0xFFFFFFu) return std::nullopt;
    QByteArray bytes(3, '\0');
    bytes[0] = char((number >> 16) & 0xFF);
    bytes[1] = char((number >> 8) & 0xFF);
    bytes[2] = char(number & 0xFF);
    return bytes;
}

PushAccount ReadPushAccount(qint64 ryid)
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("select rfkh, rfzt from ryxx where ryid = ?"), true, {ryid});
    // The empty card and state -1 remain when ryid has no row.
    PushAccount account{ryid, {}, -1};
    if (query.next()) {
        account.card = query.value(0).toString().trimmed();
        account.state = query.value(1).toInt();
    }
    return account;
}

QString StoreLossPushed(const PushAccount& account, const QString& failed)
{
    bool added = false;
    {
        Transaction transaction;
        LockEdits(EditLock::Accounts);
        SetCardState(account, failed.isEmpty() ? CardState::Lost : CardState::LossPending);
        SetPending(QStringLiteral("gswcg"), account.ryid, failed);
        added = AddToBlacklist(account);
        transaction.Commit();
    }
    // Card 000123 with failed "3" logs "000123(提交挂失不完全成功,3号机提交失败)".
    QStringList rows{failed.isEmpty() ? account.card + QStringLiteral("(提交挂失全部成功)")
                                      : account.card + QStringLiteral("(提交挂失不完全成功,") + failed + QStringLiteral("号机提交失败)")};
    if (added) rows << account.card + QStringLiteral("(加入黑名单)");
    return WriteLogRows(rows);
}

QString StoreUnlockPushed(const PushAccount& account, const QString& failed)
{
    {
        Transaction transaction;
        LockEdits(EditLock::Accounts);
        SetCardState(account, failed.isEmpty() ? CardState::Normal : CardState::UnlockPending);
        // Only a complete unlock takes the current card off hmd; a partial one keeps it listed
        // while jgwcg holds the terminals left.
        if (failed.isEmpty()) RemoveCurrentCardFromBlacklist(account);
        SetPending(QStringLiteral("jgwcg"), account.ryid, failed);
        transaction.Commit();
    }
    if (failed.isEmpty())
        return WriteLogRows({account.card + QStringLiteral("(提交解挂全部成功)"), account.card + QStringLiteral("(退出黑名单)")});
    return WriteLogRows({account.card + QStringLiteral("(解挂失不完全成功,") + failed + QStringLiteral("号机解挂失败)")});
}

void StorePendingResolved(const PushAccount& account)
{
    Transaction transaction;
    LockEdits(EditLock::Accounts);
    // Any state other than UnlockPending is settled as a pending loss.
    if (account.state == int(CardState::UnlockPending)) {
        SetPending(QStringLiteral("jgwcg"), account.ryid, {});
        RemoveCurrentCardFromBlacklist(account);
        SetCardState(account, CardState::Normal);
    } else {
        SetPending(QStringLiteral("gswcg"), account.ryid, {});
        SetCardState(account, CardState::Lost);
    }
    transaction.Commit();
}
