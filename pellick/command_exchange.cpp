#include "pellick/command_exchange.h"

namespace pellick {
namespace {

// Listens after one send. True when an accepted reply was taken. A bad frame or a reply with a
// code the command does not accept ends the listening at once; a byte that does not come uses
// up one of the N + 1 attempts.
bool ListenForReply(TerminalLink& link, const Request& request, ReplyHandler& handler) {
  ReplyFrame reply;
  const auto terminal = static_cast<std::uint8_t>(request.terminal);
  int receiveCounter = request.receiveAttempts;
  for (;;) {
    const ReceiveOutcome outcome = FrameReceiver::Receive(link, terminal, reply);
    if (outcome == ReceiveOutcome::kFrame) {
      if (handler.Accepts(reply.code())) {
        handler.Take(reply);
        return true;
      }
      receiveCounter = 0;
    } else if (outcome == ReceiveOutcome::kBadFrame) {
      receiveCounter = 0;
    }
    if (receiveCounter-- == 0) return false;
  }
}

}  // namespace

bool CommandExchange(TerminalLink& link, const LinkSettings& settings, const Request& request,
                     ReplyHandler& handler) {
  if (request.terminal > kHighestTerminal) return false;
  if (!link.Open(settings)) return false;
  RequestFrame frame;
  const bool framed = BuildRequest(static_cast<std::uint8_t>(request.terminal), request.code,
                                   request.payload, request.payloadSize, frame);
  for (int send = 0; send < kSends; ++send) {
    if (!framed || !link.Send(frame.bytes.data(), frame.size)) continue;
    if (ListenForReply(link, request, handler)) {
      link.Close();
      return true;
    }
  }
  link.Close();
  return false;
}

}  // namespace pellick
