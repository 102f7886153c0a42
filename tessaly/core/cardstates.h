#pragma once
// The vocabulary every account and card operation speaks: the state of an account's card
// (ryxx.rfzt), the group and kind texts of the record rows (lssj.xfzl, lssj.xffs), the card's
// transaction counter, and the unit conversions between the database and the card.
#include "core/money.h"
#include "core/tokens.h"

#include <QString>

#include <optional>

// ryxx.rfzt.
enum class CardState {
    NotSubmitted = 0,
    Normal = 32,
    UnlockPending = 33,
    Cancelled = 64,
    Lost = 96,
    LossPending = 97,
};

// The state as the deposit form shows it; "未知卡" for a code outside the table.
QString CardStateText(int code);
// Money operations on a card are allowed in state 32 only.
inline bool AllowsMoneyOperations(int code) { return code == int(CardState::Normal); }

// lssj.xfzl.
namespace TransactionGroup {
inline const QString Add = QStringLiteral("增款");      // xfje positive
inline const QString Subtract = QStringLiteral("减款"); // xfje negative
inline const QString Consume = QStringLiteral("消费");
// True for "增款" and "减款", the directions an operator kind may have (zjlb.lb).
bool IsDirection(const QString& group);
}  // namespace TransactionGroup

// lssj.xffs: the kinds the operator forms write.
namespace TransactionKind {
inline const QString Deposit = QStringLiteral("开户押金");
inline const QString CashPayment = QStringLiteral("现金交费");
inline const QString CountPayment = QStringLiteral("充次交费");
inline const QString CompanySubsidy = QStringLiteral("单位补贴");
inline const QString SubsidyDeduction = QStringLiteral("补贴扣除");
inline const QString CashWithdrawal = QStringLiteral("现金提取");
inline const QString WrongChargeRefund = QStringLiteral("因错退还");
inline const QString ReplacementFee = QStringLiteral("换卡交费");
inline const QString BalanceRefund = QStringLiteral("退还余额");
inline const QString DepositRefund = QStringLiteral("退还押金");
}  // namespace TransactionKind

// The refund ways of 因错退还.
inline const QString kRefundToCash = QStringLiteral("现金返还");
inline const QString kRefundToSubsidy = QStringLiteral("补贴返还");

// ryxx.CardType.
inline const QString kMoneyCard = QStringLiteral("计费卡");
inline const QString kCountCard = QStringLiteral("计次卡");
// IsCountCard (core/tokens.h) tells a counting card by its type.

// The card's transaction counter: 16 bits on the card; every change the program makes on
// a card raises it by exactly one.
namespace CardCounter {
// The highest counter a card holds.
inline constexpr int kMax = 0xFFFF;
// The counter that the next card change stores.
inline int Next(int counter) { return counter + 1; }
inline bool Fits(std::int64_t counter) { return counter >= 0 && counter <= kMax; }
// The most card changes one desk operation makes: a subsidy after clearing the old one, or
// the two refunds of a cancellation.
inline constexpr int kMostPerOperation = 2;
// The counter a replacement card starts with. It carries the account's counter, so that the
// new card's records go on with the account's sequence and an old card's record collected
// later never moves the account back. A counter too near the end for the card to take every
// desk operation starts again at 0, as on a newly issued card: the account's counter goes
// back to 0 with it.
inline int OfReplacementCard(int accountCounter)
{
    return Fits(std::int64_t(accountCounter) + kMostPerOperation) ? accountCounter : 0;
}
}  // namespace CardCounter

// The most a purse of a card holds, and the most one transaction record moves either way:
// 9 999 999.99 yuan (or uses on a counting card).
inline constexpr Money kMaxRecordValue = Money::FromFen(999999999);
// Whether a transaction record (from a terminal, or a grey row) carries values that a card
// can: the counter within the card's 16 bits, the balance within 0 .. kMaxRecordValue, the
// amount within kMaxRecordValue either way. A record outside is forged or damaged and is
// never stored.
bool IsRecordInRange(std::int64_t counter, Money balance, Money amount);

// A balance after an operation lies between 0 and 9 999 999 (yuan, or counts).
inline constexpr std::int64_t kMaxBalance = 9999999;
inline bool IsBalanceInRange(Money balance)
{
    return balance >= Money() && balance <= Money::FromYuan(kMaxBalance);
}

// An amount the operator typed, read exactly as text: a whole number of fen, not negative.
// Nothing for text that is no such amount (three decimals, signs, letters).
std::optional<Money> ParseOperatorAmount(const QString& text);

// Card numbers are six digits; "0" and "000000" name no card.
inline constexpr int kMaxCardNo = 999999;
// The card number of a typed text: 1 .. 999999 when it is digits only; nothing otherwise.
// The forms refuse card number 0 with their own message.
std::optional<int> ParseCardNo(const QString& text);
QString CardNoText(int cardNo);  // "%.6d"
