/*
 * Converts Money to 32-bit fen: CentsOf refuses a fraction of a fen and values outside int32, and
 * MoneyToCents shows an error on refusal.
 */
#include "core/moneycents.h"

#include "core/prompter.h"

#include <limits>

std::optional<std::int32_t> CentsOf(Money amount)
{
    const std::optional<std::int64_t> fen = amount.ToFen();
    if (!fen || *fen < std::numeric_limits<std::int32_t>::min() || *fen > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*fen);
}

bool MoneyToCents(Money amount, int& fen)
{
    // Cleared first, so a refused amount leaves fen at 0.
    fen = 0;
    const std::optional<std::int32_t> cents = CentsOf(amount);
    if (!cents) {
        CurrentPrompter().ShowError(QStringLiteral("金额格式错误"), QStringLiteral("提示"));
        return false;
    }
    fen = *cents;
    return true;
}
