#include "accounts/cardoperation.h"

#include <QRandomGenerator>

#include "accounts/cardwritefailure.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/lookups.h"
#include "core/query.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"

namespace {

// An operation refused before its card write leaves no row.
const QString kWithdrawRow = QStringLiteral("DELETE FROM CardOps WHERE OpId = ? AND Done = 0");
const QString kReleaseHold = QStringLiteral("UPDATE CardOps SET HeldNo = NULL WHERE OpId = ? AND Done = 0 AND HeldNo IS NOT NULL");

QString NewOperationId()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// An issue's or a replacement's hold on a number an account carries is a hold on its own
// account's number: a new number is held only while no account carries it.
const QString kOwnNumberHeld =
    QStringLiteral(" WHERE OpId = ? AND Done = 0 AND Kind IN (?, ?) AND HeldNo IN (SELECT rfkh FROM ryxx)");

SqlValues OwnNumberHeldValues(const QString& operationId)
{
    return {operationId, QStringLiteral("提交用户"), QStringLiteral("换卡")};
}

// Inserted and committed on its own, before the card write.
void InsertBegun(const QString& id, const QString& kind, const QString& cardNo, const QString& heldNo)
{
    Transaction transaction;
    ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, BeginTime, Done) VALUES (?, ?, ?, ?, ?, 0)"),
                {id, kind, cardNo, heldNo.isEmpty() ? QVariant() : QVariant(heldNo), now()});
    transaction.Commit();
}

}  // namespace

bool IsCardOperationKind(const QString& kind)
{
    return kind == QStringLiteral("新开帐户") || kind == QStringLiteral("提交用户") || kind == QStringLiteral("换卡") ||
           kind == QStringLiteral("注销");
}

bool CardOperationStored(const QString& operationId)
{
    return !IsQueryEmpty(QStringLiteral("SELECT OpId FROM CardOps WHERE OpId = ? AND Done = 1"), {operationId});
}

bool HoldsAccountsOwnNumber(const QString& operationId)
{
    return !IsQueryEmpty(QStringLiteral("SELECT OpId FROM CardOps") + kOwnNumberHeld, OwnNumberHeldValues(operationId));
}

void ReleaseAccountsOwnNumber(const QString& operationId)
{
    Transaction transaction;
    ExecCommand(QStringLiteral("UPDATE CardOps SET HeldNo = NULL") + kOwnNumberHeld, OwnNumberHeldValues(operationId));
    transaction.Commit();
}

CardOperation::Hold CardOperation::NewNumber(const QString& number, const QString& takenText, std::function<QString()> alsoRefusal)
{
    return {number, false, [number, takenText, alsoRefusal = std::move(alsoRefusal)] {
                if (AccountCarriesCardNo(number)) return takenText;
                return alsoRefusal ? alsoRefusal() : QString();
            }};
}

CardOperation::Hold CardOperation::OwnNumber(const QString& number, std::function<QString()> refusalNow)
{
    return {number, true, std::move(refusalNow)};
}

CardOperation::CardOperation(const QString& line, const QString& kind, const QString& cardNo, std::optional<Hold> hold)
    : id_(NewOperationId()), journal_(line, id_), holdsNumber_(hold.has_value())
{
    if (!journal_.Begun()) return;
    const QString held = hold ? hold->number : QString();
    bool registered = false;
    try {
        InsertBegun(id_, kind, cardNo, held);
        registered = true;
        // Looked at only now that the hold is committed: another workstation that stores
        // this number, or this issue or replacement, from here on must first hold the
        // number, which the index refuses; one that stored before is seen now.
        const QString refusal = hold && hold->refusalNow ? hold->refusalNow() : QString();
        if (!refusal.isEmpty()) {
            qWarning("card write on %s not begun: %s", qUtf8Printable(held), qUtf8Printable(refusal));
            ChangeRowQuietly(kWithdrawRow, "stays registered");
            journal_.Done();
            ShowWarning(refusal);
            return;
        }
        begun_ = true;
        holdsOwnNumber_ = hold && hold->accountsOwn;
    } catch (const DbError& error) {
        qWarning("card write on %s not begun: %s", qUtf8Printable(cardNo),
                 qUtf8Printable(error.DatabaseText().isEmpty() ? error.Message() : error.DatabaseText()));
        if (registered) ChangeRowQuietly(kWithdrawRow, "stays registered");
        journal_.Done();
        if (!registered && error.IsUniqueViolation())
            ShowWarning(QStringLiteral("卡号%1正由其他工作站写卡，或由未完成的写卡操作占用，操作不允许").arg(held));
        else
            ShowError(QStringLiteral("数据库无法登记本次写卡操作，卡片未写入：") + ChineseTextOf(error));
    }
}

CardOperation::~CardOperation()
{
    // After a stored operation the row is done and changes nothing.
    if (holdsOwnNumber_ && !ChangeRowQuietly(kReleaseHold, "keeps its account's number held")) journal_.LeaveForNextStart();
}

void CardOperation::MarkStored() const
{
    const int changed = ExecCommand(QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL WHERE OpId = ? AND Done = 0"), {id_});
    if (changed != 1) throw DbError(QStringLiteral("本次写卡操作的登记记录已不在数据库中，操作未保存"));
}

void CardOperation::ReleaseNumber()
{
    if (begun_ && holdsNumber_ && ChangeRowQuietly(kReleaseHold, "stays held")) holdsOwnNumber_ = false;
}

void CardOperation::EndWithoutCard()
{
    ReleaseNumber();
    if (!holdsOwnNumber_) journal_.Done();
}

bool CardOperation::ChangeRowQuietly(const QString& sql, const char* what) const
{
    try {
        Transaction transaction;
        ExecCommand(sql, {id_});
        transaction.Commit();
        return true;
    } catch (const DbError& error) {
        qWarning("card write %s %s: %s", qUtf8Printable(id_), what, qUtf8Printable(error.Message()));
        return false;
    }
}
