/*
 * Settles card issues whose card write or database writes went wrong. It reads the card on the
 * reader without telling the operator, and clears the card only while it still carries the issued
 * number. ReadCardNoQuietly loads the card key before each read, and ClearIssuedCard builds on it,
 * so a card of another number is never touched. The settle functions use the clearing result to
 * choose between two paths: releasing the number or ending the operation without a card, or a
 * failure line telling the operator to take the card back.
 */
#include "accounts/cardissue.h"

#include "accounts/cardoperation.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "corvash/corvash.h"
#include "ui/formhelpers.h"

namespace {

// What became of an issued card, as the error and the local file name it.
QString IssuedCardOutcome(bool cleared)
{
    return cleared ? QStringLiteral("卡片已清除") : QStringLiteral("卡片未能清除，请收回此卡");
}

}  // namespace

std::optional<int> ReadCardNoQuietly()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    const QByteArray key = shared.CardPassword.toLatin1();
    if (SetMacPW(shared.ReaderPort, shared.ReaderBaud, key.constData()) != 1) return std::nullopt;
    int cardNo = 0, cash = 0, subsidy = 0, counter = 0;
    if (ReadCardBasic(shared.ReaderPort, shared.ReaderBaud, &cardNo, &cash, &subsidy, &counter) != 1) return std::nullopt;
    return cardNo;
}

bool ClearIssuedCard(int cardNo)
{
    // When the reader cannot read a card, the empty result compares unequal to any number, so
    // nothing is cleared and false is returned.
    if (ReadCardNoQuietly() != cardNo) return false;
    const TFRMfuncpub& shared = FRMfuncpub();
    // A clearing that stops after the header was blanked leaves a card that reads as blank.
    return ClearCard(shared.ReaderPort, shared.ReaderBaud) == 1 || ReadCardNoQuietly() == 0;
}

void ReportCardToTakeBack(const QString& what, CardWriteFailure failure, CardOperation& operation, ReEntry reEntry)
{
    failure.outcome = IssuedCardOutcome(false);
    ReportCardApart(what, CardWriteFailureLine(failure), &operation.Journal(), reEntry);
}

bool SettleIssueNotRecorded(int cardNo, const QString& kind, const QString& amount, CardOperation& operation)
{
    const bool cleared = ClearIssuedCard(cardNo);
    // An uncleared card may still carry the write, so its number stays held.
    if (cleared) operation.ReleaseNumber();
    ReportCardWriteFailure({CardNoText(cardNo), kind, amount, 0, IssuedCardOutcome(cleared)}, &operation.Journal(),
                           cleared ? ReEntry::NotNeeded : ReEntry::Needed);
    return cleared;
}

bool SettleIssueStoredElsewhere(const QString& failed, int cardNo, const QString& kind, const QString& amount, int counter,
                                CardOperation& operation)
{
    if (ClearIssuedCard(cardNo)) {
        operation.EndWithoutCard();
        return true;
    }
    ReportCardToTakeBack(failed + QStringLiteral("："), {CardNoText(cardNo), kind, amount, counter}, operation, ReEntry::NotNeeded);
    return false;
}

void SettleFailedIssue(const QString& failed, int cardNo, const QString& kind, const QString& amount, int counter,
                       CardOperation& operation)
{
    const std::optional<int> onReader = ReadCardNoQuietly();
    // For example, if card 1203 was issued and the reader now shows 0 (blank), the operation ends
    // without a card. If the reader cannot read, the take-back report follows.
    if (onReader && (*onReader != cardNo || ClearIssuedCard(cardNo))) {
        operation.EndWithoutCard();
        ShowError(failed, QStringLiteral("提示"));
        return;
    }
    ReportCardToTakeBack(failed + QStringLiteral("："), {CardNoText(cardNo), kind, amount, counter}, operation, ReEntry::NotNeeded);
}
