// The desktop card reader/writer: answers request frames (addressed 0xFF)
// with 0x81 acknowledgements, reading replies carrying their own code, or
// 0x82 and a reason byte; holds the loaded card key between transactions and
// the card in its field. Tests script faults per transaction and read back
// the log of what the reader did. Thread-safe: the serial transport calls
// handle() from its own thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card.h"
#include "frame.h"

namespace readersim {

enum class ReaderCode : std::uint8_t {
    LoadKey = 0x91,
    ReadBlocks = 0x92,
    WriteBlocks = 0x93,
    AddValue = 0x94,
    SubtractValue = 0x95,
    InitValue = 0x96,
    ReadValue = 0x97,
    CardInit = 0x98,
    CardInitVariant = 0x99,
    SerialNumber = 0x9A,
    Ack = 0x81,
    Error = 0x82,
};

// What goes wrong in one scripted transaction. `count` refines some faults
// (see FaultPlan).
enum class Fault {
    ErrorReply,      // nothing done, 0x82 with reason `count` (Refused when 0)
    WrongKey,        // nothing done, 0x82 AuthFailed
    Silence,         // nothing done, no reply
    LoseReply,       // done, no reply
    Tear,            // a block write keeps its first `count` blocks, then 0x82 CardLost
    Noise,           // done, `count` noise bytes (8 when 0) before the reply
    DoublePreamble,  // done, reply starts FE FE FE 02, then `count` filler bytes
    BadCrc,          // done, reply CRC wrong
    WrongAddress,    // done, reply addressed `count` (0x05 when 0)
    ShortFrame,      // done, reading reply complete but `count` payload bytes shorter (all when 0)
    OversizeLength,  // done, reply carries L = 85 over its real bytes
    Truncated,       // done, only the first `count` reply bytes are sent (half when 0)
};

struct FaultPlan {
    Fault fault;
    int count = 0;
};

// One request as the reader saw it.
struct LoggedTransaction {
    std::uint8_t code = 0;
    Bytes payload;
    CardError result = CardError::None;
    std::optional<Fault> fault;
    bool replied = false;
    std::size_t replyBytes = 0;
    // Bytes this transaction put on the line in both directions.
    std::size_t wireBytes() const { return payload.size() + 9 + replyBytes; }
    // "key", "read 20x1", "write 14x1", "add 5", "sub 4", "init 9", "value 5", "serial", ...
    std::string summary() const;
};

class Reader {
public:
    // Handles one request frame; returns the bytes to send back (empty: none).
    Bytes handle(const Frame& request);

    void placeCard(const Card& card);
    void removeCard();
    // Takes the card in the field away, between two transactions, and returns it as it was
    // left (nullopt: the field was empty).
    std::optional<Card> takeCard();
    // After `transactions` more transactions the card in the field becomes `next`
    // (nullopt: the field is emptied).
    void swapCardAfter(int transactions, std::optional<Card> next);
    std::optional<Card> card() const;
    // Runs `change` on the card in the field (which must be there).
    template <class Change>
    void changeCard(Change change) {
        std::lock_guard lock(mutex_);
        change(card_.value());
    }

    void setReplyAddress(std::uint8_t address);
    std::optional<Key> loadedKey() const;
    // The `nth` transaction from now (1 = the next one) meets `plan`.
    void injectFault(int nth, FaultPlan plan);
    void clearFaults();

    int transactionCount() const;
    std::vector<LoggedTransaction> log() const;
    // Summaries of the transactions logged since the last clearLog().
    std::vector<std::string> summaries() const;
    void clearLog();

private:
    struct Outcome {
        CardError error = CardError::None;
        Bytes data;            // reply payload of a reading command
        bool reading = false;  // answered with its own code (else 0x81)
    };
    Outcome execute(const Frame& request, std::optional<FaultPlan> fault);
    Outcome readBlocks(const Bytes& payload);
    Outcome writeBlocks(const Bytes& payload, int tearAfter);
    Outcome valueOperation(ReaderCode code, const Bytes& payload);
    Bytes buildReply(std::uint8_t requestCode, const Outcome& outcome, std::optional<FaultPlan> fault) const;
    void advanceScheduledSwap();

    mutable std::mutex mutex_;
    std::optional<Card> card_;
    std::optional<Key> key_;
    std::uint8_t replyAddress_ = 0xFF;
    int transactions_ = 0;
    std::map<int, FaultPlan> faults_;  // by absolute transaction number
    std::optional<std::pair<int, std::optional<Card>>> scheduledSwap_;
    std::vector<LoggedTransaction> log_;
};

}  // namespace readersim
