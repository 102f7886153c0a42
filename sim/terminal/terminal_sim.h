// Consumption-terminal simulator: stand-in terminals that answer the terminal frames
// over a pseudo-terminal serial line, over loopback TCP, or behind a wireless server.
//
// The simulator runs its I/O on threads of its own (one per link). Tests drive it from
// their own thread through this thread-safe API: add records, script faults, read the
// request log and the terminals' state. Every request is logged before its reply is
// written, so once a library call has returned its request is in the log.
//
//   termsim::TerminalSimulator sim;
//   auto line = sim.addSerialLine({.comPort = 1, .comDir = dir});   // dir/COM1
//   auto t1 = sim.addTerminal(line, 1);
//   sim.addRecords(t1, termsim::RecordGenerator(1).make(30));
//   sim.injectFault(t1, {.kind = termsim::FaultKind::BadCrc});
#pragma once

#include "terminal/command_table.h"
#include "terminal/frame_codec.h"
#include "terminal/records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace termsim {

using TerminalId = int;  // stays the same when the terminal's number changes
using LinkId = int;

enum class LinkKind { Serial, Tcp, Wireless };

// Faults scripted per request. A fault applies to the next `count` requests that reach
// the terminal (and match `command` when given). Faults that damage or withhold the
// reply leave the request applied, as when the reply is lost on its way back; Silence,
// LostAck and the unanswered sends of AnswerOnlyNthSend mean the terminal never heard
// the request.
enum class FaultKind {
    Silence,            // not heard: nothing applied, no reply
    BadCrc,             // the reply's CRC is damaged
    WrongTerminal,      // the reply carries terminal `value` (default: the terminal's number + 1, never FF)
    AddressFF,          // the reply is addressed 0xFF
    WrongReplyCode,     // reply code `value` (default: a setting answers its own code, a reading 0x81)
    BadPreamble,        // the reply starts FE FE 03
    NoiseBeforeReply,   // `noise` is sent before the reply
    TruncatedReply,     // only the first `bytes` bytes of the reply are sent (default: half)
    InterByteGap,       // `gap` pause after the first `bytes` bytes of the reply (default 6)
    OversizeLength,     // a well-formed reply with L = `value` (default 600) of zero payload
    TrickledLongReply,  // a header announcing L = `value` (default FFFF), then the rest of that frame
                        // one byte every `gap`; the link serves nothing else until the frame is out
                        // or the peer has gone
    ShortReadingReply,  // a reading reply with only `bytes` data bytes (default 2)
    LyingBatchCount,    // batch count byte `value` (default: true count + 5) before the true records
    FullBatch23,        // a batch of 23 records (stored ones, padded with generated ones)
    LostAck,            // the next ClrMultiPenData is not heard (the batch stays)
    AppliedReplyLost,   // the request is applied, the reply is lost
    AnswerOnlyNthSend,  // the next `value` - 1 requests are not heard, the `value`-th is answered
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    int count = 1;
    std::optional<std::uint8_t> command{};  // only requests with this code; any when empty
    int value = -1;                       // kind-specific, -1 = the kind's default
    int bytes = -1;                       // kind-specific, -1 = the kind's default
    std::chrono::milliseconds gap{300};
    Bytes noise{0x00, 0x55, 0xAA};
};

// How a TCP endpoint (or the wireless server) takes connections.
enum class TcpBehaviour {
    Normal,
    Refuse,           // nothing listens: the connection is refused
    AcceptThenClose,  // accepted and closed at once
    AcceptSilent,     // accepted, requests never answered
    BlackHole,        // the connection never completes
};

struct SerialLineOptions {
    int comPort = 1;
    std::string comDir;  // folder of the COMn symlink; empty: $TESSALY_COM_DIR
    bool pace = false;   // send replies at the line's speed
    int baud = 0;        // pacing speed; 0: the speed the library set on the line
};

struct TcpOptions {
    std::string address = "127.0.0.1";  // loopback only
    std::uint16_t port = 0;             // 0: any free port (see port())
    bool pace = false;
    int baud = 0;  // pacing speed for a TCP link; pacing needs it
};

// One logged request and what the terminal did with it.
struct RequestLogEntry {
    std::uint64_t sequence = 0;
    LinkId link = -1;
    TerminalId terminal = -1;  // -1: no terminal on the link has that number
    std::uint8_t address = 0;  // terminal byte of the request
    std::uint8_t code = 0;
    Bytes payload;             // empty when masked
    std::size_t payloadSize = 0;
    bool masked = false;       // a key: the payload is not kept in the log
    std::optional<FaultKind> fault;
    bool applied = false;      // the terminal acted on the request
    Bytes reply;               // bytes sent back, empty when silent
    std::chrono::steady_clock::time_point at;
};

// A request frame the terminals refused: damaged, unknown code, or L against the table.
struct BadRequestEntry {
    LinkId link = -1;
    std::string reason;
    Bytes bytes;  // the frame, its payload blanked for a key-carrying code
    std::chrono::steady_clock::time_point at;
};

struct TerminalState {
    std::uint8_t number = 0;
    LinkId link = -1;
    Bytes identity;                     // 37 bytes: name 11, version 6, serial 20
    std::array<std::uint8_t, 8> clock{};  // BCD, as GetTime would answer now
    std::vector<RecordBytes> records;   // every record kept (GetDownLoad reads by offset)
    std::size_t acknowledged = 0;       // records collected and acknowledged
    std::size_t pendingBatch = 0;       // records handed out by GetEvent, awaiting ClrMultiPenData
    int batchSize = 12;
    std::uint32_t maxRecords = 60000;
    std::set<std::uint32_t> blacklist;  // card numbers
    std::map<std::uint8_t, Bytes> settings;                   // last payload per command code
    std::map<std::uint8_t, std::vector<Bytes>> settingHistory;  // every payload per command code
    // The tables the terminal keeps by key, filled from the setting payloads as they arrive;
    // a later entry for the same key replaces the earlier one.
    std::map<std::uint16_t, Bytes> menu;        // SetMenuMode: the 26-byte entry per item number, across frames
    std::map<char, std::uint16_t> discounts;    // SetSale: per mille per level letter
    std::map<char, Bytes> feeRates;             // SetTimeBasedBilling: the 14-byte entry per level letter
    std::map<std::uint8_t, Bytes> periods;      // SetTimeBucket: the 8-byte entry per 0x41..0x44
    std::map<char, std::uint32_t> charges;      // SetExpenditure: fen per letter A..H
};

class TerminalSimulator {
public:
    TerminalSimulator();
    ~TerminalSimulator();  // stops the links, removes the COMn symlinks
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    // Links. Each throws std::runtime_error when it cannot be set up.
    LinkId addSerialLine(const SerialLineOptions& options);
    LinkId addTcpEndpoint(const TcpOptions& options);   // terminals at one address
    LinkId addWirelessServer(const TcpOptions& options);  // routes frames by terminal byte
    std::string serialPath(LinkId link) const;  // the COMn symlink
    std::uint16_t port(LinkId link) const;      // TCP port of an endpoint or server
    std::size_t connectionCount(LinkId link) const;  // TCP connections accepted so far
    // How often the last program on a serial line has closed it and the line was reset.
    std::size_t lineReleases(LinkId link) const;

    // Terminals. A number is unique on its link.
    TerminalId addTerminal(LinkId link, std::uint8_t number);
    std::optional<TerminalId> findTerminal(LinkId link, std::uint8_t number) const;

    // Terminal state.
    void addRecord(TerminalId terminal, const TerminalRecord& record);
    void addRecords(TerminalId terminal, const std::vector<RecordBytes>& records);
    void setBatchSize(TerminalId terminal, int size);  // 1..23, else std::invalid_argument
    void setIdentity(TerminalId terminal, const Bytes& identity);  // up to 37 bytes
    void setClock(TerminalId terminal, const std::array<std::uint8_t, 8>& clock);
    // The terminals' clocks run on from the time they were set, as a real terminal's does.
    // stopClocks makes every clock stand still from now on, also one set later (by setClock or
    // SetTime): a test that compares a reading to the second stops them first. advanceClocks
    // then moves every stopped clock on (std::logic_error while they run).
    void stopClocks();
    void advanceClocks(std::chrono::seconds by);
    void setMaxRecords(TerminalId terminal, std::uint32_t capacity);
    // Overrides what GetRecord (0x25) or GetStatMoney (0x26) answers for a selector;
    // without an override the figures are counted from the stored records.
    void setTotal(TerminalId terminal, std::uint8_t command, std::uint8_t selector, std::uint32_t value);
    TerminalState state(TerminalId terminal) const;

    // Faults.
    void injectFault(TerminalId terminal, const Fault& fault);
    // Faults drawn for requests that no scripted fault matches: with probability `rate`
    // a request gets one of `faults` (picked evenly; it applies only when its command
    // filter matches), from a generator seeded with `seed`. A rate of 0 turns them off.
    void setRandomFaults(TerminalId terminal, std::uint32_t seed, double rate, std::vector<Fault> faults);
    void clearFaults(TerminalId terminal);  // scripted and random
    std::size_t pendingFaults(TerminalId terminal) const;
    // Connections beyond `connections` (0: until changed) are taken normally again.
    void setTcpBehaviour(LinkId link, TcpBehaviour behaviour, int connections = 0);
    void setPacing(LinkId link, bool pace, int baud = 0);

    // Logs.
    std::vector<RequestLogEntry> requests() const;
    std::vector<RequestLogEntry> requests(TerminalId terminal) const;
    std::vector<BadRequestEntry> badRequests() const;
    void clearLogs();
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Request frames the links have handled so far, logged as requests or refused as bad ones
    // (clearLogs leaves the count), and a wait for that count; a frame's answer, if any, follows.
    std::uint64_t framesTaken() const;
    bool waitForFramesTaken(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // Called on a link thread for every logged request (the command-line program prints them).
    void setLogListener(std::function<void(const RequestLogEntry&)> listener);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Text form of a log entry for people: "#12 link 0 T001 GetEvent [0 B] -> 31 B".
std::string describe(const RequestLogEntry& entry);
std::string_view faultName(FaultKind kind);

}  // namespace termsim
