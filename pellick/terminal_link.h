// The link to one terminal, open for the length of one command: a serial port or a TCP
// connection, chosen by the link settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pellick/link_settings.h"
#include "pellick/serial/serial_port.h"
#include "pellick/term_frame.h"

namespace pellick {

inline constexpr int kTcpConnectTimeoutMs = 3000;
inline constexpr int kTcpReceiveTimeoutMs = 3000;
inline constexpr int kTcpPauseAfterCloseMs = 100;

class TerminalLink final : public ByteReader {
 public:
  TerminalLink() = default;
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  bool Open(const LinkSettings& settings);
  bool Close();
  // Sends all bytes of one frame.
  bool Send(const std::uint8_t* data, std::size_t size);
  // One byte within the link's wait: 200 ms on serial, 3 s on TCP.
  bool ReadByte(std::uint8_t& byte) override;

 private:
  bool OpenTcp(const LinkSettings& settings);
  bool CloseTcp();
  // Waits for input and moves what has arrived into `input_`. False when nothing came.
  bool FillInput();

  // Bytes taken from the line but not yet read, in arrival order. They belong to the open link
  // just as the line's own input queue does, and are dropped with it at close.
  std::array<std::uint8_t, 256> input_{};
  std::size_t inputStart_ = 0;
  std::size_t inputEnd_ = 0;

  bool tcp_ = false;
  serial::SerialPort port_;
  int socket_ = -1;
};

}  // namespace pellick
