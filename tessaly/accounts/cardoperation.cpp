#include "accounts/cardoperation.h"

#include <QRandomGenerator>

#include <vector>

#include "accounts/cardwritefailure.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/hostinfo.h"
#include "core/lookups.h"
#include "core/query.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"

namespace {

const QString kIssue = QStringLiteral("提交用户");
const QString kReplacement = QStringLiteral("换卡");

// An operation refused before its card write leaves no row.
const QString kWithdrawRow = QStringLiteral("DELETE FROM CardOps WHERE OpId = ? AND Done = 0");

// An issue's or a replacement's hold on a number an account carries is a hold on its own
// account's number: a new number is held only while no account carries it.
const QString kOwnNumber = QStringLiteral("Kind IN (?, ?) AND HeldNo IN (SELECT rfkh FROM ryxx)");

// What a release runs on the operation's row.
struct Release {
    QString sql;
    SqlValues values;
};

// `accountColumn`: the table has the account's column (a database the start-up has not
// upgraded yet may lack it).
Release ReleaseOn(const QString& operationId, ReleaseOf what, bool accountColumn = true)
{
    const QString account = accountColumn ? QStringLiteral("HeldAccount = NULL, ") : QString();
    // No card carries the operation's write: its number and its account.
    if (what == ReleaseOf::Everything)
        return {QStringLiteral("UPDATE CardOps SET %1HeldNo = NULL WHERE OpId = ? AND Done = 0").arg(account), {operationId}};
    // Its card may carry the write: the account and the number the account carries; a new
    // number stays held.
    return {QStringLiteral("UPDATE CardOps SET %1HeldNo = CASE WHEN %2 THEN NULL ELSE HeldNo END WHERE OpId = ? AND Done = 0")
                .arg(account, kOwnNumber),
            {kIssue, kReplacement, operationId}};
}

// Runs the release in a transaction of its own. Raises DbError.
void Run(const Release& release)
{
    Transaction transaction;
    ExecCommand(release.sql, release.values);
    transaction.Commit();
}

// Runs the release; a failure is logged (`what` names the consequence) and leaves the row as it
// was. Returns whether it ran.
bool ReleasedQuietly(const QString& operationId, const Release& release, const char* what)
{
    try {
        Run(release);
        return true;
    } catch (const DbError& error) {
        qWarning("card write %s %s: %s", qUtf8Printable(operationId), what, qUtf8Printable(error.Message()));
        return false;
    }
}

// The holds this program could not release when their operations ended, with the journal
// entries that stay open until they are.
struct LeftHold {
    QString operationId;
    Release release;
    qint64 journalEntry = 0;
};

std::vector<LeftHold>& LeftHolds()
{
    static std::vector<LeftHold> left;
    return left;
}

QString NewOperationId()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QVariant NullWhenEmpty(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }
QVariant NullWhenZero(qint64 id) { return id == 0 ? QVariant() : QVariant(id); }

// Inserted and committed on its own, before the card write.
void InsertBegun(const QString& id, const QString& kind, const QString& cardNo, const QString& heldNo, qint64 account)
{
    Transaction transaction;
    ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, HeldAccount, Workstation, BeginTime, Done) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                {id, kind, cardNo, NullWhenEmpty(heldNo), NullWhenZero(account), WorkstationText(), now()});
    transaction.Commit();
}

// "卡号000123或该帐户", or "该帐户" for an operation that holds no number.
QString NumberOrAccount(const QString& number)
{
    return number.isEmpty() ? QStringLiteral("该帐户") : QStringLiteral("卡号%1或该帐户").arg(number);
}

// The refusal of an operation whose number or account another unfinished card write holds:
// where that write runs, and what releases the hold. Raises DbError.
QString HolderText(const QString& number, qint64 account)
{
    QSqlQuery holder = NewDMQuery();
    RunSQL(holder,
           QStringLiteral("SELECT HeldNo, Kind, Workstation, CASE WHEN %1 THEN 1 ELSE 0 END FROM CardOps "
                          "WHERE Done = 0 AND (HeldNo = ? OR HeldAccount = ?)")
               .arg(kOwnNumber),
           true, {kIssue, kReplacement, NullWhenEmpty(number), NullWhenZero(account)});
    if (!holder.next()) return NumberOrAccount(number) + QStringLiteral("刚由其他工作站的写卡操作占用，请重新操作");
    const bool numberHeld = !number.isEmpty() && holder.value(0).toString() == number;
    const QString kind = holder.value(1).toString();
    QString workstation = holder.value(2).toString().trimmed();
    if (workstation.isEmpty()) workstation = QStringLiteral("（未知）");
    const bool accountsOwnNumber = holder.value(3).toInt() == 1;
    const QString releasedByItsStart = QStringLiteral("该操作结束后，或该工作站的程序中断后重新启动时，即可再操作");
    if (!numberHeld)
        return QStringLiteral("该帐户正由工作站%1的写卡操作（%2）占用，操作不允许：").arg(workstation, kind) + releasedByItsStart;
    const QString held = QStringLiteral("卡号%1正由工作站%2的写卡操作（%3）占用，操作不允许：").arg(number, workstation, kind);
    if (accountsOwnNumber) return held + releasedByItsStart;
    // A new number stays held after an interrupted operation: its card may exist.
    return held + QStringLiteral("该操作结束后即可再操作；如该工作站的程序已中断，该卡号可能已写在卡片上，不再使用，请换用其他卡号");
}

QString HeldElsewhereText(const QString& number, qint64 account)
{
    try {
        return HolderText(number, account);
    } catch (const DbError& error) {
        qWarning("the holder of %s not looked up: %s", qUtf8Printable(number), qUtf8Printable(error.Message()));
        return NumberOrAccount(number) + QStringLiteral("正由其他工作站写卡，或由未完成的写卡操作占用，操作不允许");
    }
}

}  // namespace

bool IsCardOperationKind(const QString& kind)
{
    return kind == QStringLiteral("新开帐户") || kind == kIssue || kind == kReplacement || kind == QStringLiteral("注销");
}

bool CardOperationStored(const QString& operationId)
{
    return !IsQueryEmpty(QStringLiteral("SELECT OpId FROM CardOps WHERE OpId = ? AND Done = 1"), {operationId});
}

HoldOnAccount HoldOnItsAccount(const QString& operationId)
{
    const bool accountColumn = ColumnExists(QStringLiteral("CardOps"), QStringLiteral("HeldAccount"));
    QSqlQuery row = NewDMQuery();
    RunSQL(row,
           QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END, %2 FROM CardOps WHERE OpId = ? AND Done = 0")
               .arg(kOwnNumber, accountColumn ? QStringLiteral("HeldAccount") : QStringLiteral("NULL")),
           true, {kIssue, kReplacement, operationId});
    if (!row.next()) return HoldOnAccount::None;
    if (row.value(0).toInt() == 1) return HoldOnAccount::OwnNumber;
    return row.value(1).isNull() ? HoldOnAccount::None : HoldOnAccount::Account;
}

void ReleaseHolds(const QString& operationId, ReleaseOf what)
{
    Run(ReleaseOn(operationId, what, ColumnExists(QStringLiteral("CardOps"), QStringLiteral("HeldAccount"))));
}

void ReleaseLeftHolds()
{
    std::vector<LeftHold>& left = LeftHolds();
    for (auto hold = left.begin(); hold != left.end();) {
        if (!ReleasedQuietly(hold->operationId, hold->release, "still holds its account")) {
            ++hold;
            continue;
        }
        MarkCardWriteDone(hold->journalEntry);
        hold = left.erase(hold);
    }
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

CardOperation::Hold CardOperation::NoNumber(std::function<QString()> refusalNow)
{
    return {QString(), false, std::move(refusalNow)};
}

CardOperation::CardOperation(const QString& line, const QString& kind, const QString& cardNo, qint64 account,
                             std::optional<Hold> hold)
    : id_(NewOperationId()), journal_(line, id_)
{
    if (!journal_.Begun()) return;
    // What this program could not release before may hold this very account.
    ReleaseLeftHolds();
    const QString held = hold ? hold->number : QString();
    bool registered = false;
    try {
        InsertBegun(id_, kind, cardNo, held, account);
        registered = true;
        holdsAccount_ = account != 0 || (hold && hold->accountsOwn);
        holdsNewNumber_ = hold && !hold->number.isEmpty() && !hold->accountsOwn;
        // Looked at only now that the holds are committed: another workstation that stores
        // this number, or writes a card of this account, from here on must first hold it,
        // which the index refuses; one that stored before is seen now.
        const QString refusal = hold && hold->refusalNow ? hold->refusalNow() : QString();
        if (!refusal.isEmpty()) {
            qWarning("card write on %s not begun: %s", qUtf8Printable(cardNo), qUtf8Printable(refusal));
            Withdraw();
            ShowWarning(refusal);
            return;
        }
        begun_ = true;
    } catch (const DbError& error) {
        qWarning("card write on %s not begun: %s", qUtf8Printable(cardNo),
                 qUtf8Printable(error.DatabaseText().isEmpty() ? error.Message() : error.DatabaseText()));
        if (registered) {
            Withdraw();
        } else {
            journal_.Done();
        }
        if (!registered && error.IsUniqueViolation())
            ShowWarning(HeldElsewhereText(held, account));
        else
            ShowError(QStringLiteral("数据库无法登记本次写卡操作，卡片未写入：") + ChineseTextOf(error));
    }
}

CardOperation::~CardOperation()
{
    // After a stored operation the row is done and changes nothing.
    if (HoldsWhatItsEndReleases()) ReleaseNowOrLater();
}

bool CardOperation::HoldsWhatItsEndReleases() const { return holdsAccount_ || (noCardLeft_ && holdsNewNumber_); }

void CardOperation::Withdraw()
{
    noCardLeft_ = true;
    if (ReleasedQuietly(id_, {kWithdrawRow, {id_}}, "stays registered")) {
        holdsAccount_ = holdsNewNumber_ = false;
        journal_.Done();
        return;
    }
    ReleaseNowOrLater();
}

void CardOperation::ReleaseNowOrLater()
{
    const Release release = ReleaseOn(id_, noCardLeft_ ? ReleaseOf::Everything : ReleaseOf::Account);
    holdsAccount_ = false;
    if (noCardLeft_) holdsNewNumber_ = false;
    if (ReleasedQuietly(id_, release, "keeps its account held")) {
        journal_.Done();
        return;
    }
    if (const qint64 entry = journal_.AwaitRelease(noCardLeft_)) LeftHolds().push_back({id_, release, entry});
}

void CardOperation::MarkStored() const
{
    const int changed = ExecCommand(
        QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL, HeldAccount = NULL WHERE OpId = ? AND Done = 0"), {id_});
    if (changed != 1) throw DbError(QStringLiteral("本次写卡操作的登记记录已不在数据库中，操作未保存"));
}

void CardOperation::ReleaseNumber()
{
    if (!begun_) return;
    noCardLeft_ = true;
    if (HoldsWhatItsEndReleases() && ReleasedQuietly(id_, ReleaseOn(id_, ReleaseOf::Everything), "stays held"))
        holdsAccount_ = holdsNewNumber_ = false;
}

void CardOperation::EndWithoutCard()
{
    ReleaseNumber();
    if (HoldsWhatItsEndReleases()) {
        ReleaseNowOrLater();
        return;
    }
    journal_.Done();
}
