/*
 * Turns card state codes into display text and checks operator input: amounts and card numbers are
 * parsed from text with strict rules, and record values are bounded.
 */
#include "core/cardstates.h"

QString CardStateText(int code)
{
    switch (CardState(code)) {
    case CardState::NotSubmitted: return QStringLiteral("未提交卡");
    case CardState::Normal: return QStringLiteral("正常卡");
    case CardState::UnlockPending: return QStringLiteral("解挂未完全成功卡");
    case CardState::Cancelled: return QStringLiteral("已注销卡");
    case CardState::Lost: return QStringLiteral("挂失卡");
    case CardState::LossPending: return QStringLiteral("挂失未完全成功卡");
    }
    // Codes outside the listed states land here.
    return QStringLiteral("未知卡");
}

bool TransactionGroup::IsDirection(const QString& group)
{
    return group == Add || group == Subtract;
}

std::optional<Money> ParseOperatorAmount(const QString& text)
{
    const QString trimmed = text.trimmed();
    // An explicit sign is refused before parsing, so "+5" and "-5" both fail. Amounts that Money
    // does not report as whole fen fail too.
    if (trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'))) return std::nullopt;
    const std::optional<Money> amount = Money::Parse(trimmed);
    if (!amount || !amount->IsWholeFen()) return std::nullopt;
    return amount;
}

std::optional<int> ParseCardNo(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Accepts one to six digits and no other characters, then refuses zero, so "000000" fails.
    if (trimmed.isEmpty() || trimmed.size() > 6) return std::nullopt;
    for (const QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int cardNo = trimmed.toInt();
    if (cardNo <= 0) return std::nullopt;
    return cardNo;
}

QString CardNoText(int cardNo)
{
    // The number is zero-padded to six digits: 42 gives "000042".
    return QString::asprintf("%.6d", cardNo);
}

bool IsRecordInRange(std::int64_t counter, Money balance, Money amount)
{
    return CardCounter::Fits(counter) && balance >= Money() && balance <= kMaxRecordValue && amount <= kMaxRecordValue &&
           amount >= -kMaxRecordValue;
}
