/*
 * Executes reader requests against the simulated card and turns each outcome into reply bytes,
 * with scripted faults able to change either step. handle() takes the mutex, counts the
 * transaction and pulls any fault planned for that transaction number. It then runs execute(),
 * which dispatches to readBlocks, writeBlocks or valueOperation, encodes the reply with
 * buildReply(), logs the result and ticks a pending card swap. The card, loaded key, fault map,
 * swap schedule and log are shared with the test-facing setters, each of which takes the same
 * mutex. Block and value commands need a loaded key before they reach the card's access checks.
 */
#include "reader.h"

#include <algorithm>
#include <cstdio>

namespace readersim {

namespace {

// Reads four bytes from `offset` as a little-endian signed value; the caller must keep offset + 4
// within bytes. Example: 10 27 00 00 gives 10000, and FF FF FF FF gives -1 through the
// unsigned-to-signed cast.
std::int32_t le32(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// Shows first block and block count, so payload {20, 1} gives "20x1"; a payload shorter than two
// bytes shows "?" instead of reading past its end.
std::string blockRange(const Bytes& payload) {
    if (payload.size() < 2) return "?";
    return std::to_string(payload[0]) + "x" + std::to_string(payload[1]);
}

std::string singleBlock(const Bytes& payload) { return payload.empty() ? "?" : std::to_string(payload[0]); }

}  // namespace

// Unknown codes fall to the default case and print as two hex digits, so request code 0x42 logs as
// "code 42".
std::string LoggedTransaction::summary() const {
    switch (static_cast<ReaderCode>(code)) {
    case ReaderCode::LoadKey: return "key";
    case ReaderCode::ReadBlocks: return "read " + blockRange(payload);
    case ReaderCode::WriteBlocks: return "write " + blockRange(payload);
    case ReaderCode::AddValue: return "add " + singleBlock(payload);
    case ReaderCode::SubtractValue: return "sub " + singleBlock(payload);
    case ReaderCode::InitValue: return "init " + singleBlock(payload);
    case ReaderCode::ReadValue: return "value " + singleBlock(payload);
    case ReaderCode::CardInit: return "card-init";
    case ReaderCode::CardInitVariant: return "card-init-variant";
    case ReaderCode::SerialNumber: return "serial";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "code %02X", code);
        return text;
    }
    }
}

// A request with any other address gets no reply and is neither counted nor logged, so it uses up
// no scripted fault and does not tick a card swap. Otherwise the counter is bumped first, so
// faults_ (keyed by absolute number) is looked up with this transaction's own number. A matching
// plan is erased so that it fires once.
Bytes Reader::handle(const Frame& request) {
    std::lock_guard lock(mutex_);
    if (request.address != kRequestAddress) return {};
    ++transactions_;
    std::optional<FaultPlan> fault;
    if (auto it = faults_.find(transactions_); it != faults_.end()) {
        fault = it->second;
        faults_.erase(it);
    }
    const Outcome outcome = execute(request, fault);
    Bytes reply = buildReply(request.code, outcome, fault);
    log_.push_back(LoggedTransaction{request.code, request.payload, outcome.error,
                                     fault ? std::optional<Fault>(fault->fault) : std::nullopt, !reply.empty(),
                                     reply.size()});
    // The swap ticks after the reply is built, so with a swap scheduled 1 transaction ahead, this
    // request still saw the old card and the next one sees the new card.
    advanceScheduledSwap();
    return reply;
}

Reader::Outcome Reader::execute(const Frame& request, std::optional<FaultPlan> fault) {
    // ErrorReply, WrongKey and Silence return before the command runs, leaving card and key
    // untouched. Tear runs a partial block write. Every other kind falls through: the command runs
    // normally and the fault shapes only the reply bytes.
    if (fault) {
        switch (fault->fault) {
        case Fault::ErrorReply:
            // count doubles as the CardError value to report; 0 reports Refused.
            return {fault->count ? static_cast<CardError>(fault->count) : CardError::Refused, {}, false};
        case Fault::WrongKey: return {CardError::AuthFailed, {}, false};
        case Fault::Silence: return {};
        case Fault::Tear:
            // Tear on any other command only reports CardLost and changes nothing.
            if (request.code != static_cast<std::uint8_t>(ReaderCode::WriteBlocks)) return {CardError::CardLost, {}, false};
            return writeBlocks(request.payload, fault->count);
        default: break;
        }
    }
    const Bytes& payload = request.payload;
    const auto code = static_cast<ReaderCode>(request.code);
    switch (code) {
    case ReaderCode::LoadKey:
        // A LoadKey of the wrong size returns before emplace, so the previously loaded key stays.
        if (payload.size() != 6) return {CardError::BadRequest, {}, false};
        key_.emplace();
        std::copy(payload.begin(), payload.end(), key_->begin());
        return {};
    case ReaderCode::ReadBlocks: return readBlocks(payload);
    case ReaderCode::WriteBlocks: return writeBlocks(payload, -1);
    case ReaderCode::AddValue:
    case ReaderCode::SubtractValue:
    case ReaderCode::InitValue:
    case ReaderCode::ReadValue: return valueOperation(code, payload);
    case ReaderCode::CardInit:
    case ReaderCode::CardInitVariant:
        // CardInit takes 16 payload bytes and CardInitVariant 17; both only report whether a card
        // is in the field.
        if (payload.size() != (code == ReaderCode::CardInit ? 16u : 17u)) return {CardError::BadRequest, {}, false};
        return {card_ ? CardError::None : CardError::NoCard, {}, false};
    case ReaderCode::SerialNumber: {
        if (!payload.empty()) return {CardError::BadRequest, {}, false};
        if (!card_) return {CardError::NoCard, {}, false};
        const auto serial = card_->serialNumber();
        return {CardError::None, Bytes(serial.begin(), serial.end()), true};
    }
    default: return {CardError::UnknownCommand, {}, false};
    }
}

Reader::Outcome Reader::readBlocks(const Bytes& payload) {
    // Reads 1 to 5 consecutive blocks from payload[0] and appends each block's bytes in order; {4,
    // 3} reads blocks 4, 5 and 6. The first failed access check returns that error with no partial
    // data.
    if (payload.size() != 2 || payload[1] < 1 || payload[1] > 5) return {CardError::BadRequest, {}, false};
    if (!card_) return {CardError::NoCard, {}, false};
    if (!key_) return {CardError::AuthFailed, {}, false};
    Outcome outcome{CardError::None, {}, true};
    for (int block = payload[0]; block < payload[0] + payload[1]; ++block) {
        if (CardError error = card_->checkAccess(block, *key_, false); error != CardError::None) return {error, {}, false};
        const Block data = card_->readAsReader(block);
        outcome.data.insert(outcome.data.end(), data.begin(), data.end());
    }
    return outcome;
}

Reader::Outcome Reader::writeBlocks(const Bytes& payload, int tearAfter) {
    // The payload is first block, a count of 1–5, then 16 bytes per block, so count 2 needs 34
    // bytes. Every block is checked before any is written, so one refused block leaves all of them
    // unchanged. With tearAfter >= 0, only the first min(tearAfter, count) blocks are written and
    // CardLost is reported even when all were written; tearAfter 1 with count 3 writes one block.
    if (payload.size() < 2 || payload[1] < 1 || payload[1] > 5 || payload.size() != 2u + 16u * payload[1])
        return {CardError::BadRequest, {}, false};
    if (!card_) return {CardError::NoCard, {}, false};
    if (!key_) return {CardError::AuthFailed, {}, false};
    const int first = payload[0];
    const int count = payload[1];
    for (int block = first; block < first + count; ++block)
        if (CardError error = card_->checkAccess(block, *key_, true); error != CardError::None) return {error, {}, false};
    const int written = tearAfter < 0 ? count : std::min(tearAfter, count);
    for (int i = 0; i < written; ++i) {
        Block data{};
        std::copy_n(payload.begin() + 2 + 16 * i, 16, data.begin());
        card_->setBlock(first + i, data);
    }
    return {tearAfter < 0 ? CardError::None : CardError::CardLost, {}, false};
}

Reader::Outcome Reader::valueOperation(ReaderCode code, const Bytes& payload) {
    // ReadValue carries only the block number, while Init, Add and Subtract follow it with a
    // four-byte little-endian amount, hence 1 or 5 bytes. Only ReadValue asks the access check for
    // read rather than write.
    const std::size_t expected = code == ReaderCode::ReadValue ? 1 : 5;
    if (payload.size() != expected) return {CardError::BadRequest, {}, false};
    if (!card_) return {CardError::NoCard, {}, false};
    if (!key_) return {CardError::AuthFailed, {}, false};
    const int block = payload[0];
    if (CardError error = card_->checkAccess(block, *key_, code != ReaderCode::ReadValue); error != CardError::None)
        return {error, {}, false};
    switch (code) {
    case ReaderCode::ReadValue: {
        const std::optional<std::int32_t> value = card_->valueAt(block);
        if (!value) return {CardError::NotValueBlock, {}, false};
        Outcome outcome{CardError::None, {}, true};
        // Sends the value back as four little-endian bytes, the inverse of le32.
        for (int i = 0; i < 4; ++i) outcome.data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) >> (8 * i)));
        return outcome;
    }
    case ReaderCode::InitValue: card_->setValue(block, le32(payload, 1)); return {};
    case ReaderCode::AddValue: return {card_->addToValue(block, le32(payload, 1)), {}, false};
    // SubtractValue adds the negated amount, widened to 64 bits first so that negating INT32_MIN
    // stays representable.
    default: return {card_->addToValue(block, -static_cast<std::int64_t>(le32(payload, 1))), {}, false};
    }
}

Bytes Reader::buildReply(std::uint8_t requestCode, const Outcome& outcome, std::optional<FaultPlan> fault) const {
    // kind gets ErrorReply when there is no fault only so that it holds a value; the !fault return
    // below comes before any use of it.
    const Fault kind = fault ? fault->fault : Fault::ErrorReply;
    const int count = fault ? fault->count : 0;
    // Silence and LoseReply both send nothing; they differ only in whether execute() ran the
    // command.
    if (fault && (kind == Fault::Silence || kind == Fault::LoseReply)) return {};
    Frame reply{replyAddress_, static_cast<std::uint8_t>(ReaderCode::Ack), {}};
    // An error wins over data: Error with the reason byte, else the request code with the read
    // data for a reading command, else a bare Ack.
    if (outcome.error != CardError::None) {
        reply.code = static_cast<std::uint8_t>(ReaderCode::Error);
        reply.payload = {static_cast<std::uint8_t>(outcome.error)};
    } else if (outcome.reading) {
        reply.code = requestCode;
        reply.payload = outcome.data;
    }
    if (!fault) return encodeFrame(reply);
    // count 0 readdresses the reply to 0x05, any other count to that value.
    if (kind == Fault::WrongAddress) reply.address = static_cast<std::uint8_t>(count ? count : 0x05);
    // Only reading replies are trimmed, and the trimming happens before encoding. With 8 data
    // bytes, count 3 leaves 5 and count 0 leaves none.
    if (kind == Fault::ShortFrame && outcome.reading) {
        const std::size_t drop = count ? std::min<std::size_t>(static_cast<std::size_t>(count), reply.payload.size())
                                       : reply.payload.size();
        reply.payload.resize(reply.payload.size() - drop);
    }
    Bytes bytes = kind == Fault::OversizeLength ? encodeFrame(reply, kMaxFrameL + 1) : encodeFrame(reply);
    switch (kind) {
    // Inverts every bit of the last encoded byte.
    case Fault::BadCrc: bytes.back() ^= 0xFF; break;
    case Fault::Noise: {
        static constexpr std::uint8_t kNoise[] = {0x00, 0x55, 0xAA, 0x13, 0x02, 0xFF, 0x7E};
        Bytes noise;
        // Repeats the seven-byte table cyclically ahead of the frame: count 10 sends all seven and
        // then the first three again, and count 0 sends eight.
        for (int i = 0; i < (count ? count : 8); ++i) noise.push_back(kNoise[i % std::size(kNoise)]);
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
        break;
    }
    case Fault::DoublePreamble:
        // One extra 0xFE goes in front and `count` zero bytes go after the frame.
        bytes.insert(bytes.begin(), 0xFE);
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), 0x00);
        break;
    // Keeps the first count bytes, capped at the frame's size, or half the frame rounded down when
    // count is 0; a 13-byte frame becomes 6 bytes.
    case Fault::Truncated: bytes.resize(count ? std::min<std::size_t>(static_cast<std::size_t>(count), bytes.size()) : bytes.size() / 2); break;
    default: break;
    }
    return bytes;
}

// Runs with handle()'s lock already held. Each call counts down one transaction, and at 0 the
// scheduled card replaces the current one (nullopt empties the field).
void Reader::advanceScheduledSwap() {
    if (!scheduledSwap_) return;
    if (--scheduledSwap_->first > 0) return;
    card_ = std::move(scheduledSwap_->second);
    scheduledSwap_.reset();
}

void Reader::placeCard(const Card& card) {
    std::lock_guard lock(mutex_);
    card_ = card;
}

void Reader::removeCard() {
    std::lock_guard lock(mutex_);
    card_.reset();
}

std::optional<Card> Reader::takeCard() {
    std::lock_guard lock(mutex_);
    // Moving out of an optional leaves it engaged with a moved-from Card, so the explicit reset is
    // what makes the field read as empty.
    std::optional<Card> taken = std::move(card_);
    card_.reset();
    return taken;
}

void Reader::swapCardAfter(int transactions, std::optional<Card> next) {
    std::lock_guard lock(mutex_);
    // A count of 0 or less swaps at once and cancels any pending swap. A positive count replaces a
    // pending swap instead of queueing a second one.
    if (transactions <= 0) {
        card_ = std::move(next);
        scheduledSwap_.reset();
    } else {
        scheduledSwap_.emplace(transactions, std::move(next));
    }
}

std::optional<Card> Reader::card() const {
    std::lock_guard lock(mutex_);
    return card_;
}

void Reader::setReplyAddress(std::uint8_t address) {
    std::lock_guard lock(mutex_);
    replyAddress_ = address;
}

std::optional<Key> Reader::loadedKey() const {
    std::lock_guard lock(mutex_);
    return key_;
}

void Reader::injectFault(int nth, FaultPlan plan) {
    std::lock_guard lock(mutex_);
    // Stored by absolute number, so nth 1 after 7 transactions targets transaction 8; a second
    // plan for the same transaction overwrites the first.
    faults_[transactions_ + nth] = plan;
}

void Reader::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

int Reader::transactionCount() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

std::vector<LoggedTransaction> Reader::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> Reader::summaries() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const LoggedTransaction& entry : log_) out.push_back(entry.summary());
    return out;
}

void Reader::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace readersim
