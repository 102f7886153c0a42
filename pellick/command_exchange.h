// The request/reply procedure that every terminal command runs: open the link, send the request
// up to three times, after each send listen for up to N + 1 replies, close the link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pellick/link_settings.h"
#include "pellick/term_frame.h"
#include "pellick/terminal_link.h"

namespace pellick {

inline constexpr int kSends = 3;
inline constexpr unsigned kHighestTerminal = 255;

// What a command does with a reply: which reply codes it accepts and what it keeps of one.
class ReplyHandler {
 public:
  virtual bool Accepts(std::uint8_t code) const = 0;
  virtual void Take(const ReplyFrame& reply) = 0;

 protected:
  ~ReplyHandler() = default;
};

struct Request {
  unsigned terminal = 0;
  std::uint8_t code = 0;
  const std::uint8_t* payload = nullptr;
  std::size_t payloadSize = 0;
  int receiveAttempts = 0;  // N
};

// True when a reply the handler accepts came; the handler has then taken it. A terminal above
// 255 fails before the link is opened; a request too long to frame fails without a frame sent.
bool CommandExchange(TerminalLink& link, const LinkSettings& settings, const Request& request,
                     ReplyHandler& handler);

}  // namespace pellick
