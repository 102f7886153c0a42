/*
 * Implements the thread-safe simulator: each public method takes Impl's one mutex and forwards to
 * a link worker, a terminal device, the clock or the logs. Link threads call back through
 * FrameSink. onFrame counts the frame and checks its code and payload length against the command
 * table. It finds the addressed terminal and draws a fault, then lets the device act unless the
 * fault means the request went unheard. It shapes the reply into a WirePlan and logs the entry
 * before returning the plan to the link, so the entry exists before any reply byte is written.
 * Waiters on framesTaken or the log block on one condition variable.
 */
#include "terminal/terminal_sim.h"

#include "terminal/fault_shaping.h"
#include "terminal/link_workers.h"
#include "terminal/terminal_device.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace termsim {

namespace {

// Cap on the request log; once reached, appendLog drops the oldest tenth first, so at 200000
// entries the next append leaves 180001.
constexpr std::size_t kLogLimit = 200000;

// One entry per added link, indexed by LinkId; pace and baud are changed by setPacing and read by
// onFrame for each reply.
struct Link {
    LinkKind kind;
    std::unique_ptr<LinkWorker> worker;
    bool pace = false;
    int baud = 0;
};

// A damaged or refused frame goes to the log without the key it may carry.
Bytes maskedFrameBytes(Bytes bytes)
{
    // Only a frame with bytes past index 6, whose code at index 6 is known and marked secret, is
    // blanked: from index 7 up to the last two bytes, so in a 12-byte frame indexes 7 to 9 become
    // zero.
    if (bytes.size() > 7) {
        const CommandInfo* command = findCommand(bytes[6]);
        if (command && command->secret)
            std::fill(bytes.begin() + 7, bytes.end() - std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(bytes.size()) - 7), 0);
    }
    return bytes;
}

}  // namespace

// Every member is guarded by mutex; link threads reach it through the FrameSink overrides, and the
// facade methods reach it directly.
struct TerminalSimulator::Impl : FrameSink {
    mutable std::mutex mutex;
    mutable std::condition_variable logged;
    std::vector<Link> links;
    ClockSource clocks;  // before the terminals, which read it
    std::vector<std::unique_ptr<TerminalDevice>> terminals;
    std::vector<RequestLogEntry> log;
    std::vector<BadRequestEntry> badLog;
    std::uint64_t sequence = 0;
    std::uint64_t framesTaken = 0;  // request frames handled, logged or refused
    std::function<void(const RequestLogEntry&)> listener;

    ~Impl() override
    {
        // Stop the threads before the state they call into goes away.
        for (Link& link : links)
            link.worker.reset();
    }

    // Bounds-checked lookup that throws std::out_of_range; addTerminal calls it only to validate
    // the id.
    Link& link(LinkId id)
    {
        if (id < 0 || static_cast<std::size_t>(id) >= links.size())
            throw std::out_of_range("no such link");
        return links[static_cast<std::size_t>(id)];
    }

    TerminalDevice& device(TerminalId id) const
    {
        if (id < 0 || static_cast<std::size_t>(id) >= terminals.size())
            throw std::out_of_range("no such terminal");
        return *terminals[static_cast<std::size_t>(id)];
    }

    // Linear scan that returns -1 when no terminal matches; addTerminal refuses duplicate numbers
    // on a link, so at most one can match.
    TerminalId terminalOn(LinkId linkId, std::uint8_t number) const
    {
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            if (terminals[i]->link() == linkId && terminals[i]->number() == number)
                return static_cast<TerminalId>(i);
        }
        return -1;
    }

    // make runs synchronously inside this call, so the reference captures of the add* callers are
    // still valid.
    LinkId addLink(LinkKind kind, bool pace, int baud, const std::function<std::unique_ptr<LinkWorker>(LinkId)>& make)
    {
        std::lock_guard lock(mutex);
        const auto id = static_cast<LinkId>(links.size());
        // The worker is created under the lock, so it cannot answer before its link is listed.
        links.push_back(Link{kind, make(id), pace, baud});
        return id;
    }

    // Waiters see the frame once the lock is released, by when it is logged.
    void countFrame()
    {
        ++framesTaken;
        logged.notify_all();
    }

    void appendLog(RequestLogEntry entry)
    {
        if (log.size() >= kLogLimit)
            log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kLogLimit / 10));
        log.push_back(std::move(entry));
        logged.notify_all();
    }

    // Runs on a link thread; an empty plan means the link writes nothing back.
    WirePlan onFrame(LinkId linkId, const Frame& frame, int lineBaud) override
    {
        std::unique_lock lock(mutex);
        countFrame();
        const CommandInfo* command = findCommand(frame.code);
        // Unknown codes and wrong lengths go only to badLog and get no sequence number, so
        // sequence counts logged requests only.
        if (!command) {
            badLog.push_back({linkId, "unknown command code", frame.raw, std::chrono::steady_clock::now()});
            return {};
        }
        // The reason reports the payload size plus one, so a 4-byte payload reads "L 5".
        if (!payloadSizeMatches(*command, frame.payload)) {
            badLog.push_back({linkId, "L " + std::to_string(frame.payload.size() + 1) + " does not fit " +
                                          std::string(command->name),
                              maskedFrameBytes(frame.raw), std::chrono::steady_clock::now()});
            return {};
        }

        RequestLogEntry entry;
        entry.sequence = ++sequence;
        entry.link = linkId;
        entry.address = frame.terminal;
        entry.code = frame.code;
        entry.payloadSize = frame.payload.size();
        entry.masked = command->secret;
        // For a key-carrying code only the size is kept; payloadSize is filled either way.
        if (!command->secret)
            entry.payload = frame.payload;
        entry.at = std::chrono::steady_clock::now();
        // A number no terminal on this link has still gets logged, with terminal -1, no fault and
        // a silent reply.
        entry.terminal = terminalOn(linkId, frame.terminal);

        WirePlan plan;
        if (entry.terminal >= 0) {
            TerminalDevice& terminal = device(entry.terminal);
            const std::optional<Fault> fault = takeFault(terminal.faults(), terminal.randomFaults(), frame.code);
            if (fault)
                entry.fault = fault->kind;
            // An unheard fault skips handle, leaving applied false and the plan empty, so no reply
            // is sent.
            if (!fault || !faultLeavesRequestUnheard(fault->kind)) {
                DeviceReply reply = terminal.handle(*command, frame.payload, batchOptionsFor(fault));
                entry.applied = true;
                shapeReply(fault, *command, reply);
                plan = wireReply(fault, frame.terminal, reply);
            }
        }
        // Indexed without a check because linkId comes from a worker that addLink created for that
        // index.
        const Link& link = links[static_cast<std::size_t>(linkId)];
        // Pacing uses the link's own baud when set, else the speed the worker reports for the
        // line; requestSize is set even on a silent plan.
        if (link.pace)
            plan.baud = link.baud > 0 ? link.baud : lineBaud;
        plan.requestSize = frame.raw.size();
        entry.reply = plan.allBytes();

        // The listener and a copy of the entry are taken under the lock and the call is made after
        // unlocking, so a listener may call back into the simulator without deadlocking on the
        // non-recursive mutex; no copy is made without a listener.
        const auto notify = listener;
        const RequestLogEntry copy = notify ? entry : RequestLogEntry{};
        appendLog(std::move(entry));
        lock.unlock();
        if (notify)
            notify(copy);
        return plan;
    }

    // Counted like a good frame, so framesTaken covers both logs.
    void onBadFrame(LinkId linkId, std::string reason, Bytes bytes) override
    {
        std::lock_guard lock(mutex);
        countFrame();
        badLog.push_back({linkId, std::move(reason), maskedFrameBytes(std::move(bytes)), std::chrono::steady_clock::now()});
    }
};

TerminalSimulator::TerminalSimulator() : impl_(std::make_unique<Impl>()) {}
TerminalSimulator::~TerminalSimulator() = default;

LinkId TerminalSimulator::addSerialLine(const SerialLineOptions& options)
{
    std::string comDir = options.comDir;
    // An explicit comDir wins; with neither it is passed on as an empty string.
    if (comDir.empty()) {
        const char* fromEnvironment = std::getenv("TESSALY_COM_DIR");
        comDir = fromEnvironment ? fromEnvironment : "";
    }
    return impl_->addLink(LinkKind::Serial, options.pace, options.baud, [&](LinkId id) {
        return std::make_unique<SerialLineWorker>(id, *impl_, options.comPort, comDir);
    });
}

LinkId TerminalSimulator::addTcpEndpoint(const TcpOptions& options)
{
    return impl_->addLink(LinkKind::Tcp, options.pace, options.baud, [&](LinkId id) {
        return std::make_unique<TcpWorker>(id, *impl_, options.address, options.port);
    });
}

// Same worker type as a TCP endpoint; only the recorded kind differs.
LinkId TerminalSimulator::addWirelessServer(const TcpOptions& options)
{
    return impl_->addLink(LinkKind::Wireless, options.pace, options.baud, [&](LinkId id) {
        return std::make_unique<TcpWorker>(id, *impl_, options.address, options.port);
    });
}

namespace {

// Checks the link's kind by dynamic_cast, throwing std::invalid_argument on a mismatch, e.g.
// asking port() of a serial line.
template <typename Worker>
Worker& workerOf(Link& link)
{
    auto* worker = dynamic_cast<Worker*>(link.worker.get());
    if (!worker)
        throw std::invalid_argument("the link is not of that kind");
    return *worker;
}

}  // namespace

std::string TerminalSimulator::serialPath(LinkId link) const
{
    std::lock_guard lock(impl_->mutex);
    return workerOf<SerialLineWorker>(impl_->link(link)).symlinkPath();
}

std::uint16_t TerminalSimulator::port(LinkId link) const
{
    std::lock_guard lock(impl_->mutex);
    return workerOf<TcpWorker>(impl_->link(link)).port();
}

std::size_t TerminalSimulator::connectionCount(LinkId link) const
{
    std::lock_guard lock(impl_->mutex);
    return workerOf<TcpWorker>(impl_->link(link)).connectionCount();
}

std::size_t TerminalSimulator::lineReleases(LinkId link) const
{
    std::lock_guard lock(impl_->mutex);
    return workerOf<SerialLineWorker>(impl_->link(link)).lineReleases();
}

TerminalId TerminalSimulator::addTerminal(LinkId link, std::uint8_t number)
{
    std::lock_guard lock(impl_->mutex);
    // Validates the link first, so a bad link throws std::out_of_range before the duplicate check.
    impl_->link(link);
    if (impl_->terminalOn(link, number) >= 0)
        throw std::invalid_argument("terminal " + std::to_string(number) + " is already on that link");
    // The id is the index in terminals; nothing here removes a terminal, so ids are never reused.
    impl_->terminals.push_back(std::make_unique<TerminalDevice>(number, link, impl_->clocks));
    return static_cast<TerminalId>(impl_->terminals.size() - 1);
}

std::optional<TerminalId> TerminalSimulator::findTerminal(LinkId link, std::uint8_t number) const
{
    std::lock_guard lock(impl_->mutex);
    const TerminalId id = impl_->terminalOn(link, number);
    return id >= 0 ? std::optional(id) : std::nullopt;
}

void TerminalSimulator::addRecord(TerminalId terminal, const TerminalRecord& record)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).addRecord(record.toBytes());
}

void TerminalSimulator::addRecords(TerminalId terminal, const std::vector<RecordBytes>& records)
{
    std::lock_guard lock(impl_->mutex);
    TerminalDevice& device = impl_->device(terminal);
    for (const RecordBytes& record : records)
        device.addRecord(record);
}

void TerminalSimulator::setBatchSize(TerminalId terminal, int size)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).setBatchSize(size);
}

void TerminalSimulator::setIdentity(TerminalId terminal, const Bytes& identity)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).setIdentity(identity);
}

void TerminalSimulator::setClock(TerminalId terminal, const std::array<std::uint8_t, 8>& clock)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).setClock(clock);
}

void TerminalSimulator::stopClocks()
{
    std::lock_guard lock(impl_->mutex);
    impl_->clocks.stop();
}

void TerminalSimulator::advanceClocks(std::chrono::seconds by)
{
    std::lock_guard lock(impl_->mutex);
    impl_->clocks.advance(by);
}

void TerminalSimulator::setMaxRecords(TerminalId terminal, std::uint32_t capacity)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).setMaxRecords(capacity);
}

void TerminalSimulator::setTotal(TerminalId terminal, std::uint8_t command, std::uint8_t selector, std::uint32_t value)
{
    std::lock_guard lock(impl_->mutex);
    impl_->device(terminal).setTotal(command, selector, value);
}

TerminalState TerminalSimulator::state(TerminalId terminal) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->device(terminal).snapshot();
}

void TerminalSimulator::injectFault(TerminalId terminal, const Fault& fault)
{
    std::lock_guard lock(impl_->mutex);
    scriptFault(impl_->device(terminal).faults(), fault);
}

void TerminalSimulator::setRandomFaults(TerminalId terminal, std::uint32_t seed, double rate, std::vector<Fault> faults)
{
    std::lock_guard lock(impl_->mutex);
    // Replaces the generator too, so the same seed repeats the same draws from this call on.
    impl_->device(terminal).randomFaults() = RandomFaults{std::mt19937(seed), rate, std::move(faults)};
}

void TerminalSimulator::clearFaults(TerminalId terminal)
{
    std::lock_guard lock(impl_->mutex);
    TerminalDevice& device = impl_->device(terminal);
    device.faults().clear();
    // A default RandomFaults has rate 0, which turns random faults off.
    device.randomFaults() = RandomFaults{};
}

std::size_t TerminalSimulator::pendingFaults(TerminalId terminal) const
{
    std::lock_guard lock(impl_->mutex);
    std::size_t pending = 0;
    // Sums the remaining counts, so faults with counts 1 and 3 give 4.
    for (const Fault& fault : impl_->device(terminal).faults())
        pending += static_cast<std::size_t>(fault.count);
    return pending;
}

void TerminalSimulator::setTcpBehaviour(LinkId link, TcpBehaviour behaviour, int connections)
{
    TcpWorker* worker = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        // The pointer stays valid after unlocking: the worker lives behind a unique_ptr, so a
        // later addLink that grows links does not move it.
        worker = &workerOf<TcpWorker>(impl_->link(link));
    }
    worker->setBehaviour(behaviour, connections);  // waits for the link thread, which may need the lock
}

void TerminalSimulator::setPacing(LinkId link, bool pace, int baud)
{
    std::lock_guard lock(impl_->mutex);
    // Takes effect from the next frame onFrame handles on this link.
    Link& entry = impl_->link(link);
    entry.pace = pace;
    entry.baud = baud;
}

// Returns a copy, so the caller reads it without holding the lock.
std::vector<RequestLogEntry> TerminalSimulator::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<RequestLogEntry> TerminalSimulator::requests(TerminalId terminal) const
{
    std::lock_guard lock(impl_->mutex);
    std::vector<RequestLogEntry> selected;
    for (const RequestLogEntry& entry : impl_->log) {
        if (entry.terminal == terminal)
            selected.push_back(entry);
    }
    return selected;
}

std::vector<BadRequestEntry> TerminalSimulator::badRequests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->badLog;
}

void TerminalSimulator::clearLogs()
{
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
    impl_->badLog.clear();
}

bool TerminalSimulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    // count is the absolute log size, which clearLogs and the trim at kLogLimit reduce, not a
    // count of new entries.
    return impl_->logged.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

std::uint64_t TerminalSimulator::framesTaken() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->framesTaken;
}

bool TerminalSimulator::waitForFramesTaken(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    // framesTaken only grows, so a count taken before clearLogs stays a valid target.
    return impl_->logged.wait_for(lock, timeout, [&] { return impl_->framesTaken >= count; });
}

void TerminalSimulator::setLogListener(std::function<void(const RequestLogEntry&)> listener)
{
    std::lock_guard lock(impl_->mutex);
    impl_->listener = std::move(listener);
}

std::string_view faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Silence: return "silence";
    case FaultKind::BadCrc: return "bad CRC";
    case FaultKind::WrongTerminal: return "wrong terminal";
    case FaultKind::AddressFF: return "addressed FF";
    case FaultKind::WrongReplyCode: return "wrong reply code";
    case FaultKind::BadPreamble: return "bad preamble";
    case FaultKind::NoiseBeforeReply: return "noise before reply";
    case FaultKind::TruncatedReply: return "truncated reply";
    case FaultKind::InterByteGap: return "inter-byte gap";
    case FaultKind::OversizeLength: return "oversize L";
    case FaultKind::TrickledLongReply: return "trickled long reply";
    case FaultKind::ShortReadingReply: return "short reading reply";
    case FaultKind::LyingBatchCount: return "lying batch count";
    case FaultKind::FullBatch23: return "batch of 23";
    case FaultKind::LostAck: return "lost acknowledgement";
    case FaultKind::AppliedReplyLost: return "applied, reply lost";
    case FaultKind::AnswerOnlyNthSend: return "answer only n-th send";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

std::string describe(const RequestLogEntry& entry)
{
    const CommandInfo* command = findCommand(entry.code);
    // snprintf cuts the head at 159 characters; the name is turned into a std::string to hand
    // snprintf a terminated string.
    char head[160];
    std::snprintf(head, sizeof head, "#%llu link %d T%03u %s [%zu B%s]", static_cast<unsigned long long>(entry.sequence),
                  entry.link, static_cast<unsigned>(entry.address),
                  command ? std::string(command->name).c_str() : "?", entry.payloadSize, entry.masked ? ", masked" : "");
    std::string text = head;
    if (entry.terminal < 0)
        text += " (no such terminal on the link)";
    if (entry.fault)
        text += " fault: " + std::string(faultName(*entry.fault));
    // An empty reply, whether from no terminal, an unheard fault or a withheld reply, prints as
    // silent.
    text += entry.reply.empty() ? " -> silent" : " -> " + std::to_string(entry.reply.size()) + " B";
    return text;
}

}  // namespace termsim
