#pragma once
// Yuan amounts become integer fen at the edge to cards and terminals.
#include "core/money.h"

#include <cstdint>
#include <optional>

// The amount in fen when it is a whole number of fen that fits a 32-bit signed
// integer; nothing otherwise.
std::optional<std::int32_t> CentsOf(Money amount);

// As CentsOf; on a refused amount shows "金额格式错误" (caption "提示"), sets
// fen to 0 and returns false.
bool MoneyToCents(Money amount, int& fen);
