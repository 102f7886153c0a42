/*
 * Builds one simulated terminal behind either a serial line or a loopback TCP endpoint, points the
 * library at it and reads back its request log. The constructor freezes the simulator's clocks,
 * creates the link and then the terminal on it. Select rewrites the library's shared connect
 * settings, so it must come before the commands meant for this terminal. A serial link also gets a
 * temporary directory published through TESSALY_COM_DIR, which the destructor removes.
 */
#include "simulated_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "pellick/pellick.h"

namespace pellick_test {

std::string LinkName(LinkKind kind) { return kind == LinkKind::kSerial ? "Serial" : "Tcp"; }

SimulatedTerminal::SimulatedTerminal(LinkKind kind, std::uint8_t number)
    : kind_(kind), number_(number) {
  sim_.stopClocks();
  if (kind == LinkKind::kSerial) {
    std::string pattern = std::filesystem::temp_directory_path() / "pellick-link-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    comDir_ = pattern;
    ::setenv("TESSALY_COM_DIR", comDir_.c_str(), 1);
    link_ = sim_.addSerialLine({.comPort = kSerialPort, .comDir = comDir_});
  } else {
    link_ = sim_.addTcpEndpoint({.address = "127.0.0.1"});
  }
  id_ = sim_.addTerminal(link_, number);
}

SimulatedTerminal::~SimulatedTerminal() {
  if (!comDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(comDir_, ignored);
  }
}

void SimulatedTerminal::Select() const {
  if (kind_ == LinkKind::kSerial) {
    SetConnectInfo(0, kSerialPort, nullptr, kSerialBaud);
  } else {
    SetConnectInfo(1, 0, "127.0.0.1", sim_.port(link_));
  }
}

std::vector<termsim::RequestLogEntry> SimulatedTerminal::Requests() const {
  return sim_.requests(id_);
}

std::size_t SimulatedTerminal::RequestCount(std::uint8_t code) const {
  std::size_t count = 0;
  // Counts over a fresh copy of the log, so requests arriving later are seen by the next call.
  for (const auto& entry : Requests()) count += entry.code == code ? 1 : 0;
  return count;
}

void SimulatedTerminal::Inject(termsim::FaultKind kind, int count, int value) {
  termsim::Fault fault;
  fault.kind = kind;
  fault.count = count;
  fault.value = value;
  sim_.injectFault(id_, fault);
}

}  // namespace pellick_test
