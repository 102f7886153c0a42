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

QString NewOperationId()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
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

CardOperation::CardOperation(const QString& line, const QString& kind, const QString& cardNo,
                             std::optional<NewNumber> newNumber)
    : id_(NewOperationId()), journal_(line, id_), holdsNumber_(newNumber.has_value())
{
    if (!journal_.Begun()) return;
    const QString held = holdsNumber_ ? newNumber->number : QString();
    bool registered = false;
    try {
        InsertBegun(id_, kind, cardNo, held);
        registered = true;
        // Looked for only now that the hold is committed: a new account or a replacement
        // that stores the number from here on must first hold it, which the index refuses.
        if (holdsNumber_ && AccountCarriesCardNo(held)) {
            qWarning("card write on %s not begun: an account carries the number", qUtf8Printable(held));
            ChangeRowQuietly(kWithdrawRow, "stays registered");
            journal_.Done();
            ShowWarning(newNumber->takenText);
            return;
        }
        begun_ = true;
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

void CardOperation::MarkStored() const
{
    const int changed = ExecCommand(QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL WHERE OpId = ? AND Done = 0"), {id_});
    if (changed != 1) throw DbError(QStringLiteral("本次写卡操作的登记记录已不在数据库中，操作未保存"));
}

void CardOperation::ReleaseNumber() const
{
    if (begun_ && holdsNumber_)
        ChangeRowQuietly(QStringLiteral("UPDATE CardOps SET HeldNo = NULL WHERE OpId = ? AND Done = 0"), "stays held");
}

void CardOperation::ChangeRowQuietly(const QString& sql, const char* what) const
{
    try {
        Transaction transaction;
        ExecCommand(sql, {id_});
        transaction.Commit();
    } catch (const DbError& error) {
        qWarning("card write %s %s: %s", qUtf8Printable(id_), what, qUtf8Printable(error.Message()));
    }
}
