#pragma once
// The rule for an issued card that the database did not take, shared by every card issue
// (the list's single and batch issue, the new account): the card is cleared again while it
// still lies on the reader (checked by its number), so that no live card exists that the
// database does not know; the operator is told and the line goes to the local file.
#include <QString>

#include <optional>

class CardOperation;

// The card number of the card on the reader with the card key loaded first, without telling
// the operator anything: 0 for a blank card, nothing when the reader cannot read a card.
std::optional<int> ReadCardNoQuietly();

// Clears the card on the reader when it carries `cardNo`: true when the card on the reader
// is blank afterwards. A card of another number is left alone (false).
bool ClearIssuedCard(int cardNo);

// An issue whose card was written but whose database writes failed: the card is cleared
// again (ClearIssuedCard) and then the number the operation held released; the operation is
// settled in its journal with its line, which names card, kind, amount and counter and what
// became of the card ("，卡片已清除" or "，卡片未能清除，请收回此卡") and goes to the local file
// of card writes the database did not take; then the error is shown (for a cleared card:
// nothing to re-enter). Returns whether the card was cleared.
bool SettleIssueNotRecorded(int cardNo, const QString& kind, const QString& amount, CardOperation& operation);

// An issue whose card write failed: a card that reads as issued all the same (the write
// took effect but its reply was lost) is cleared again; when that fails the card is named in
// the local file with `counter`, the counter the card was issued with. Nothing is told to the
// operator here. Returns whether the card on the reader is known not to carry `cardNo` now
// (the number may then be released).
bool UndoFailedIssue(int cardNo, const QString& kind, const QString& amount, int counter = 0);
