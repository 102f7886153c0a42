#pragma once
// The rule for an issued card that the database did not take, shared by every card issue
// (the list's single and batch issue, the new account) and the replacement: the card is
// cleared again while it still lies on the reader (checked by its number), so that no live
// card exists that the database does not know; the operator is told and the line goes to the
// local file. A card that may carry the write and could not be cleared is named with
// "，卡片未能清除，请收回此卡".
#include <QString>

#include <optional>

#include "accounts/cardwritefailure.h"

class CardOperation;

// The card number of the card on the reader with the card key loaded first, without telling
// the operator anything: 0 for a blank card, nothing when the reader cannot read a card.
std::optional<int> ReadCardNoQuietly();

// Clears the card on the reader when it carries `cardNo`: true when the card on the reader
// is blank afterwards. A card of another number is left alone (false).
bool ClearIssuedCard(int cardNo);

// A card of the operation that may carry its write and could not be cleared: the operation
// is settled by the failure rule with the line of `failure` ending in "，卡片未能清除，请收回此卡"
// (the local file gets it), and `what` + the line is shown as an error.
void ReportCardToTakeBack(const QString& what, CardWriteFailure failure, CardOperation& operation, ReEntry reEntry);

// An issue whose card was written but whose database writes failed: the card is cleared
// again (ClearIssuedCard) and then the number the operation held released; the operation is
// settled in its journal with its line, which names card, kind, amount and counter and what
// became of the card ("，卡片已清除" or "，卡片未能清除，请收回此卡") and goes to the local file
// of card writes the database did not take; then the error is shown (for a cleared card:
// nothing to re-enter). Returns whether the card was cleared.
bool SettleIssueNotRecorded(int cardNo, const QString& kind, const QString& amount, CardOperation& operation);

// An issue or a replacement whose card was written, while another workstation stored the
// same issue or changed the account first, so that the database refused it: there is
// nothing to enter again. The card is cleared again while it lies on the reader: true, the
// number released and nothing told (the caller tells why). Otherwise it is named by the
// failure rule (ReportCardToTakeBack, `failed` + "：", nothing to re-enter): false.
bool SettleIssueStoredElsewhere(const QString& failed, int cardNo, const QString& kind, const QString& amount, int counter,
                                CardOperation& operation);

// An issue whose card write failed (OpenCard did not succeed), told to the operator as
// `failed` ("开卡失败"). A card that reads as issued all the same (the write took effect but
// its reply was lost) is cleared again. When the card on the reader is known not to carry
// `cardNo` now, the number is released, the operation done and `failed` shown (caption
// "提示"). Otherwise the card may carry the write or part of it (it was taken off the reader
// part-way, or could not be cleared): the operation is settled by the failure rule with its
// line (`counter` the counter the card was issued with), and the operator is told `failed` +
// "：" + the line, with nothing to re-enter (ReportCardToTakeBack); a new number stays held.
void SettleFailedIssue(const QString& failed, int cardNo, const QString& kind, const QString& amount, int counter,
                       CardOperation& operation);
