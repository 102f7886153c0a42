/*
 * Picks the fault, if any, for a terminal request and then alters that request's reply in two
 * stages. takeFault() consumes the caller's script deque first and only then may draw from the
 * random pool. scriptFault() is the way faults enter a script, and it expands AnswerOnlyNthSend
 * into a Silence entry. shapeReply() edits the reply's code and data before encoding, and
 * wireReply() then encodes the frame and corrupts or splits it into timed segments.
 */
#include "terminal/fault_shaping.h"

#include <algorithm>

namespace termsim {

Bytes WirePlan::allBytes() const
{
    Bytes bytes;
    for (const WireSegment& segment : segments)
        bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
    return bytes;
}

bool faultLeavesRequestUnheard(FaultKind kind)
{
    return kind == FaultKind::Silence || kind == FaultKind::LostAck;
}

namespace {

bool matches(const Fault& fault, std::uint8_t command)
{
    // LostAck applies only to ClrMultiPenData, whatever its command field holds. Every other fault
    // applies to its named command, or to any command when none is named.
    if (fault.kind == FaultKind::LostAck)
        return command == code::ClrMultiPenData;
    return !fault.command || *fault.command == command;
}

int valueOr(const Fault& fault, int fallback)
{
    // A negative value or byte count means "not given", so 0 is a real setting.
    return fault.value >= 0 ? fault.value : fallback;
}

int bytesOr(const Fault& fault, int fallback)
{
    return fault.bytes >= 0 ? fault.bytes : fallback;
}

}  // namespace

void scriptFault(std::deque<Fault>& script, const Fault& fault)
{
    if (fault.kind != FaultKind::AnswerOnlyNthSend) {
        script.push_back(fault);
        return;
    }
    // Answering only the nth send means n - 1 unanswered sends, so the default n of 3 scripts one
    // Silence entry with count 2. n of 1 or less scripts nothing.
    const int unanswered = std::max(valueOr(fault, 3), 1) - 1;
    if (unanswered == 0)
        return;
    Fault silence = fault;
    silence.kind = FaultKind::Silence;
    silence.count = unanswered;
    script.push_back(silence);
}

namespace {

std::optional<Fault> takeScripted(std::deque<Fault>& script, std::uint8_t command)
{
    // Takes the first matching entry and leaves entries for other commands in place and in order.
    // An entry with count 3 serves three matching requests before it is erased.
    const auto it = std::find_if(script.begin(), script.end(), [&](const Fault& f) { return matches(f, command); });
    if (it == script.end())
        return std::nullopt;
    Fault fault = *it;
    if (--it->count <= 0)
        script.erase(it);
    return fault;
}

}  // namespace

std::optional<Fault> takeFault(std::deque<Fault>& script, RandomFaults& random, std::uint8_t command)
{
    if (auto scripted = takeScripted(script, command))
        return scripted;
    // Random faults are tried only when nothing scripted matched, with probability `rate` per
    // request.
    if (random.rate <= 0 || random.faults.empty())
        return std::nullopt;
    if (std::uniform_real_distribution<double>(0, 1)(random.generator) >= random.rate)
        return std::nullopt;
    Fault drawn = random.faults[std::uniform_int_distribution<std::size_t>(0, random.faults.size() - 1)(random.generator)];
    // A draw for another command gives no fault instead of a redraw, so command-specific entries
    // fire less often than `rate`.
    if (!matches(drawn, command))
        return std::nullopt;
    // A random fault lasts one request, except AnswerOnlyNthSend. That kind expands to Silence
    // with count n - 1: one silent send is returned now, and the rest go to the front of the
    // script so that the next matching sends take them before other scripted faults.
    drawn.count = 1;
    std::deque<Fault> expanded;
    scriptFault(expanded, drawn);  // AnswerOnlyNthSend: its unanswered sends
    // Empty means AnswerOnlyNthSend with n of 1 or less, so this send is answered normally.
    if (expanded.empty())
        return std::nullopt;
    Fault first = expanded.front();
    if (--expanded.front().count > 0)
        script.push_front(expanded.front());
    return first;
}

BatchOptions batchOptionsFor(const std::optional<Fault>& fault)
{
    if (fault && fault->kind == FaultKind::FullBatch23)
        return {23, true};
    return {};
}

void shapeReply(const std::optional<Fault>& fault, const CommandInfo& command, DeviceReply& reply)
{
    if (!fault)
        return;
    switch (fault->kind) {
    case FaultKind::WrongReplyCode:
        // Without a value the usual answers are swapped: an Ack-rule command answers with its own
        // code, and any other command with 0x81.
        reply.code = static_cast<std::uint8_t>(valueOr(*fault, command.reply == ReplyRule::Ack ? command.code : kReplyAck));
        break;
    case FaultKind::OversizeLength:
        // Data becomes value - 1 zero bytes (599 by default); a value of 0 or 1 gives empty data.
        reply.data.assign(static_cast<std::size_t>(std::max(valueOr(*fault, 600), 1) - 1), 0);
        break;
    case FaultKind::TrickledLongReply:
        // Clamped to 1..0xFFFF first, so the data is 0 to 65534 zero bytes.
        reply.data.assign(static_cast<std::size_t>(std::clamp(valueOr(*fault, 0xFFFF), 1, 0xFFFF) - 1), 0);
        break;
    case FaultKind::ShortReadingReply:
        if (command.reply == ReplyRule::Reading)
            reply.data.resize(std::min(reply.data.size(), static_cast<std::size_t>(bytesOr(*fault, 2))));
        break;
    case FaultKind::LyingBatchCount:
        if (command.reply == ReplyRule::Batch) {
            // A batch with records keeps its true count in data[0]. A 0x85 reply is first turned
            // into the command's own code with a single count byte, so a count can be faked even
            // with no records. By default the fake count is five more than the truth, capped at
            // 255.
            const std::size_t trueCount = reply.code == kReplyNothing ? 0 : reply.data[0];
            if (reply.code == kReplyNothing) {
                reply.code = command.code;
                reply.data.assign(1, 0);
            }
            reply.data[0] = static_cast<std::uint8_t>(valueOr(*fault, static_cast<int>(std::min<std::size_t>(trueCount + 5, 255))));
        }
        break;
    default:
        break;
    }
}

WirePlan wireReply(const std::optional<Fault>& fault, std::uint8_t terminal, const DeviceReply& reply)
{
    WirePlan plan;
    const FaultKind kind = fault ? fault->kind : FaultKind::Silence;
    if (fault && kind == FaultKind::AppliedReplyLost)
        return plan;
    if (fault && kind == FaultKind::WrongTerminal) {
        // The next number, skipping FF: a reply addressed FF counts as the terminal's own.
        const int other = (terminal + 1) & 0xFF;
        // With terminal 0x05 the reply goes to 0x06. With terminal 0xFE, other is 0xFF, which is
        // replaced by 0.
        terminal = static_cast<std::uint8_t>(valueOr(*fault, other == 0xFF ? 0 : other));
    }
    if (fault && kind == FaultKind::AddressFF)
        terminal = 0xFF;
    Bytes frame = encodeFrame(terminal, reply.code, reply.data);
    if (!fault) {
        plan.segments.push_back({{}, std::move(frame)});
        return plan;
    }
    switch (kind) {
    case FaultKind::BadCrc:
        // Flips a fixed bit pattern in the last byte.
        frame.back() ^= 0x5A;
        break;
    case FaultKind::BadPreamble:
        frame[2] = 0x03;
        break;
    case FaultKind::NoiseBeforeReply:
        // The noise is its own first segment; the frame is appended after the switch.
        plan.segments.push_back({{}, fault->noise});
        break;
    case FaultKind::TruncatedReply:
        // Keeps `bytes` bytes, or half the frame rounded down, and never lengthens it.
        frame.resize(std::min(frame.size(), static_cast<std::size_t>(bytesOr(*fault, static_cast<int>(frame.size() / 2)))));
        break;
    case FaultKind::TrickledLongReply: {
        constexpr std::size_t kHeader = 6;  // preamble, terminal, L
        // The first six bytes go at once; the rest follow after fault->gap in a segment that has
        // its flag set.
        plan.segments.push_back({{}, Bytes(frame.begin(), frame.begin() + kHeader)});
        plan.segments.push_back({fault->gap, Bytes(frame.begin() + kHeader, frame.end()), true});
        return plan;
    }
    case FaultKind::InterByteGap: {
        // Splits at `bytes` (6 by default), capped at the frame size, so a 10-byte frame sends 6,
        // waits `gap` and then sends 4. A split at the full size leaves the second segment empty.
        const std::size_t split = std::min(frame.size(), static_cast<std::size_t>(bytesOr(*fault, 6)));
        plan.segments.push_back({{}, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split))});
        plan.segments.push_back({fault->gap, Bytes(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end())});
        return plan;
    }
    default:
        break;
    }
    plan.segments.push_back({{}, std::move(frame)});
    return plan;
}

}  // namespace termsim
