// A card as hex text: a first line "card 1K" or "card 4K", then one line per
// block, "NNN" and the block's 32 hex digits. Lines starting with '#' and
// blank lines are skipped when loading.
#pragma once

#include <optional>
#include <string>

#include "card.h"

namespace readersim {

std::string dumpCard(const Card& card);
// nullopt when the text is not a complete card dump; `error` says why.
std::optional<Card> loadCard(const std::string& text, std::string* error = nullptr);

std::string hexBytes(const std::uint8_t* data, std::size_t size, const char* separator = "");

}  // namespace readersim
