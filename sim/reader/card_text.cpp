/*
 * Converts cards to and from the text dump. dumpCard writes the type line, then one line per block
 * with a three-digit index and 32 upper-case hex digits, and loadCard parses that form back.
 * Loading creates the Card from the first line that is not a comment, then sets blocks one line at
 * a time while seen records which indices have appeared. A card is returned only when every block
 * was given.
 */
#include "card_text.h"

#include <cstdio>
#include <sstream>

namespace readersim {

namespace {

// Returns -1 for any character that is not a hex digit, so parseBlock can reject the line.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseBlock(const std::string& digits, Block& out) {
    std::string compact;
    // Spaces anywhere among the digits are dropped, so grouped bytes such as "01 02 ..." also
    // parse.
    for (char c : digits)
        if (c != ' ') compact += c;
    // The line must hold exactly 16 bytes; tabs or any other extra characters make it fail.
    if (compact.size() != 32) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hexDigit(compact[2 * i]);
        const int low = hexDigit(compact[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The high nibble comes first: 'A' then 'F' gives 175.
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

std::optional<Card> fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::string hexBytes(const std::uint8_t* data, std::size_t size, const char* separator) {
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) out += separator;
        // The 3-character buffer holds two digits and the terminator, and %02X pads each byte to
        // two upper-case digits.
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        out += digits;
    }
    return out;
}

std::string dumpCard(const Card& card) {
    std::string out = card.type() == CardType::Classic1K ? "card 1K\n" : "card 4K\n";
    char number[16];
    for (int i = 0; i < card.blockCount(); ++i) {
        // The index is padded to three digits, so block 7 becomes "007 "; block 255 still fits.
        std::snprintf(number, sizeof number, "%03d ", i);
        out += number;
        out += hexBytes(card.block(i).data(), 16);
        out += '\n';
    }
    return out;
}

std::optional<Card> loadCard(const std::string& text, std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::optional<Card> card;
    std::vector<bool> seen;
    while (std::getline(in, line)) {
        // Strips a trailing carriage return so that files with CRLF line ends load.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!card) {
            // The starting contents do not matter, because every block must later be given by its
            // own line.
            if (line == "card 1K") card.emplace(CardType::Classic1K, Serial{});
            else if (line == "card 4K") card.emplace(CardType::Classic4K, Serial{});
            else return fail(error, "first line must be \"card 1K\" or \"card 4K\"");
            seen.assign(static_cast<std::size_t>(card->blockCount()), false);
            continue;
        }
        std::istringstream fields(line);
        int index = -1;
        std::string digits;
        fields >> index;
        std::getline(fields, digits);
        Block data{};
        // The digits are everything after the number, so any trailing text breaks parseBlock's
        // count of 32.
        if (!fields.eof() || index < 0 || index >= card->blockCount() || !parseBlock(digits, data))
            return fail(error, "bad block line: " + line);
        // A repeated index is accepted, and the later line wins.
        card->setBlock(index, data);
        seen[static_cast<std::size_t>(index)] = true;
    }
    // Text that holds only blank and comment lines never reaches a type line.
    if (!card) return fail(error, "empty card text");
    // When several blocks are missing, the lowest index is the one reported.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) return fail(error, "block " + std::to_string(i) + " missing");
    return card;
}

}  // namespace readersim
