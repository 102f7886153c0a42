// A terminal of the simulator reached through the library: on a serial line over a
// pseudo-terminal ($TESSALY_COM_DIR/COM1) or at a loopback TCP endpoint. Its clock stands
// still (TerminalSimulator::stopClocks), so that a reading compares to the second however
// long a call takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/terminal_sim.h"

namespace pellick_test {

enum class LinkKind { kSerial, kTcp };

std::string LinkName(LinkKind kind);

inline constexpr int kSerialPort = 1;
inline constexpr int kSerialBaud = 9600;

class SimulatedTerminal {
 public:
  explicit SimulatedTerminal(LinkKind kind, std::uint8_t number = 5);
  ~SimulatedTerminal();
  SimulatedTerminal(const SimulatedTerminal&) = delete;
  SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;

  // Points the library's link settings at this terminal's link.
  void Select() const;

  termsim::TerminalSimulator& sim() { return sim_; }
  termsim::TerminalId id() const { return id_; }
  termsim::LinkId link() const { return link_; }
  std::uint8_t number() const { return number_; }
  LinkKind kind() const { return kind_; }

  // Requests that reached this terminal, and how many carried `code`.
  std::vector<termsim::RequestLogEntry> Requests() const;
  std::size_t RequestCount(std::uint8_t code) const;
  void Inject(termsim::FaultKind kind, int count = 1, int value = -1);

 private:
  LinkKind kind_;
  std::uint8_t number_;
  std::string comDir_;
  termsim::TerminalSimulator sim_;
  termsim::LinkId link_ = -1;
  termsim::TerminalId id_ = -1;
};

}  // namespace pellick_test
