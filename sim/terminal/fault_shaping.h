// How a scripted fault changes a terminal's answer: its content (reply code, length,
// data) and the bytes put on the wire (terminal byte, CRC, preamble, noise, cuts, gaps).
#pragma once

#include "terminal/terminal_device.h"
#include "terminal/wire_plan.h"

namespace termsim {

// The terminal never hears the request.
bool faultLeavesRequestUnheard(FaultKind kind);
// The fault for a request: the next scripted one that matches the command, else
// perhaps a random one.
std::optional<Fault> takeFault(std::deque<Fault>& script, RandomFaults& random, std::uint8_t command);
// Adds a fault to the script (AnswerOnlyNthSend becomes its unanswered sends).
void scriptFault(std::deque<Fault>& script, const Fault& fault);
// What the device must do differently for the fault before it answers.
BatchOptions batchOptionsFor(const std::optional<Fault>& fault);
// Changes the content of the reply.
void shapeReply(const std::optional<Fault>& fault, const CommandInfo& command, DeviceReply& reply);
// The wire bytes of the reply from `terminal`.
WirePlan wireReply(const std::optional<Fault>& fault, std::uint8_t terminal, const DeviceReply& reply);

}  // namespace termsim
