// One simulated consumption terminal: its state and how it acts on each command.
// Not thread-safe; the simulator guards every device with its lock.
#pragma once

#include "terminal/terminal_sim.h"

#include <deque>
#include <optional>
#include <random>

namespace termsim {

// What the terminal sends back, before any fault shapes the frame.
struct DeviceReply {
    std::uint8_t code = kReplyAck;
    Bytes data;
};

// How a record-reading command hands out its batch.
struct BatchOptions {
    int limit = 0;            // records per batch; 0: the terminal's batch size
    bool padToLimit = false;  // fill the batch up with generated records
};

// Faults drawn at random for the requests the script leaves alone.
struct RandomFaults {
    std::mt19937 generator;
    double rate = 0;
    std::vector<Fault> faults;
};

// The time the terminals' clocks count from: the host's steady clock while it runs; once
// stopped, the moment it stopped, moved on only by advance().
class ClockSource {
public:
    std::chrono::steady_clock::time_point now() const;
    void stop();
    void advance(std::chrono::seconds by);  // std::logic_error while it runs

private:
    std::optional<std::chrono::steady_clock::time_point> stoppedAt_;
};

class TerminalDevice {
public:
    // `time` must outlive the device.
    TerminalDevice(std::uint8_t number, LinkId link, const ClockSource& time);

    // Acts on one well-formed request and returns the terminal's answer.
    DeviceReply handle(const CommandInfo& command, std::span<const std::uint8_t> payload,
                       const BatchOptions& batch = {});

    TerminalState snapshot() const;

    std::uint8_t number() const { return number_; }
    LinkId link() const { return link_; }
    void addRecord(const RecordBytes& record) { records_.push_back(record); }
    void setBatchSize(int size);
    void setIdentity(const Bytes& identity);
    void setClock(const std::array<std::uint8_t, 8>& clock);
    void setMaxRecords(std::uint32_t capacity) { maxRecords_ = capacity; }
    void setTotal(std::uint8_t command, std::uint8_t selector, std::uint32_t value);

    std::deque<Fault>& faults() { return faults_; }
    const std::deque<Fault>& faults() const { return faults_; }
    RandomFaults& randomFaults() { return randomFaults_; }

private:
    DeviceReply handOutBatch(std::size_t first, std::size_t available, const BatchOptions& batch,
                             std::size_t* handedOut) const;
    DeviceReply handOutEvents(const BatchOptions& batch);
    DeviceReply handOutDownload(std::span<const std::uint8_t> payload, const BatchOptions& batch) const;
    std::uint32_t countedTotal(std::uint8_t command, std::uint8_t selector) const;
    std::array<std::uint8_t, 8> clockNow() const;
    void storeSetting(std::uint8_t code, std::span<const std::uint8_t> payload);
    void applySetting(std::uint8_t code, std::span<const std::uint8_t> payload);
    void keepTableEntries(std::uint8_t code, std::span<const std::uint8_t> payload);

    std::uint8_t number_;
    LinkId link_;
    const ClockSource& time_;
    Bytes identity_;
    std::array<std::uint8_t, 8> clockSetTo_{};
    std::chrono::steady_clock::time_point clockSetAt_;
    std::vector<RecordBytes> records_;
    std::size_t acknowledged_ = 0;
    std::size_t pendingBatch_ = 0;
    int batchSize_ = 12;
    std::uint32_t maxRecords_ = 60000;
    std::set<std::uint32_t> blacklist_;
    std::map<std::uint8_t, Bytes> settings_;
    std::map<std::uint8_t, std::vector<Bytes>> settingHistory_;
    std::map<std::uint16_t, Bytes> menu_;
    std::map<char, std::uint16_t> discounts_;
    std::map<char, Bytes> feeRates_;
    std::map<std::uint8_t, Bytes> periods_;
    std::map<char, std::uint32_t> charges_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint32_t> totalOverrides_;
    std::deque<Fault> faults_;
    RandomFaults randomFaults_;
};

std::uint32_t readBigEndian(std::span<const std::uint8_t> bytes);
void appendBigEndian(Bytes& out, std::uint32_t value, int size);

}  // namespace termsim
