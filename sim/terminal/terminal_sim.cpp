#include "terminal/terminal_sim.h"

#include <stdexcept>

namespace termsim {

struct TerminalSimulator::Impl {};

TerminalSimulator::TerminalSimulator() : impl_(std::make_unique<Impl>()) {}
TerminalSimulator::~TerminalSimulator() = default;

namespace {
[[noreturn]] void notYet()
{
    throw std::runtime_error("terminal simulator: not implemented yet");
}
}  // namespace

LinkId TerminalSimulator::addSerialLine(const SerialLineOptions&) { notYet(); }
LinkId TerminalSimulator::addTcpEndpoint(const TcpOptions&) { notYet(); }
LinkId TerminalSimulator::addWirelessServer(const TcpOptions&) { notYet(); }
std::string TerminalSimulator::serialPath(LinkId) const { notYet(); }
std::uint16_t TerminalSimulator::port(LinkId) const { notYet(); }
std::size_t TerminalSimulator::connectionCount(LinkId) const { notYet(); }
TerminalId TerminalSimulator::addTerminal(LinkId, std::uint8_t) { notYet(); }
std::optional<TerminalId> TerminalSimulator::findTerminal(LinkId, std::uint8_t) const { notYet(); }
void TerminalSimulator::addRecord(TerminalId, const TerminalRecord&) { notYet(); }
void TerminalSimulator::addRecords(TerminalId, const std::vector<RecordBytes>&) { notYet(); }
void TerminalSimulator::setBatchSize(TerminalId, int) { notYet(); }
void TerminalSimulator::setIdentity(TerminalId, const Bytes&) { notYet(); }
void TerminalSimulator::setClock(TerminalId, const std::array<std::uint8_t, 8>&) { notYet(); }
void TerminalSimulator::setMaxRecords(TerminalId, std::uint32_t) { notYet(); }
void TerminalSimulator::setTotal(TerminalId, std::uint8_t, std::uint8_t, std::uint32_t) { notYet(); }
TerminalState TerminalSimulator::state(TerminalId) const { notYet(); }
void TerminalSimulator::injectFault(TerminalId, const Fault&) { notYet(); }
void TerminalSimulator::clearFaults(TerminalId) { notYet(); }
std::size_t TerminalSimulator::pendingFaults(TerminalId) const { notYet(); }
void TerminalSimulator::setTcpBehaviour(LinkId, TcpBehaviour, int) { notYet(); }
void TerminalSimulator::setPacing(LinkId, bool, int) { notYet(); }
std::vector<RequestLogEntry> TerminalSimulator::requests() const { notYet(); }
std::vector<RequestLogEntry> TerminalSimulator::requests(TerminalId) const { notYet(); }
std::vector<BadRequestEntry> TerminalSimulator::badRequests() const { notYet(); }
void TerminalSimulator::clearLogs() { notYet(); }
bool TerminalSimulator::waitForRequests(std::size_t, std::chrono::milliseconds) const { notYet(); }
void TerminalSimulator::setLogListener(std::function<void(const RequestLogEntry&)>) { notYet(); }
std::string describe(const RequestLogEntry&) { notYet(); }
std::string_view faultName(FaultKind) { notYet(); }

}  // namespace termsim
