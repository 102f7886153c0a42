// Record collection over the wire: GetEvent + ClrMultiPenData cycles against the paced
// terminal simulator, at 9600 and 115200 baud on a serial line and over loopback TCP.
//
// Prints records per second next to the wire-limited rate: on a serial line the time the
// four frames of a cycle take at the baud rate (10 bits a byte), on TCP the 100 ms pause
// after closing each of the cycle's two connections. The library's own overhead is what
// separates the two. An unpaced run shows that overhead alone.
//
// Usage: pellick_collect_bench [cycles scale, default 1]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pellick/pellick.h"
#include "terminal/records.h"
#include "terminal/terminal_sim.h"

namespace {

constexpr int kBitsPerByte = 10;
constexpr std::size_t kFrameOverhead = 8;
constexpr std::size_t kRecordSize = 25;
constexpr int kBatchSize = 12;
constexpr double kTcpPauseAfterClose = 0.100;
constexpr std::uint8_t kTerminal = 1;

struct Scenario {
  const char* name;
  bool serial;
  int baud;  // serial only
  int cycles;
  bool paced = true;  // serial only: unpaced, a cycle costs only the library and the simulator
};

// A frame on the wire: preamble, terminal, L, CRC (8 bytes), the code and the payload.
std::size_t FrameBytes(std::size_t payloadBytes) { return kFrameOverhead + 1 + payloadBytes; }

// Bytes on the wire for one cycle that collects `records` records: the GetEvent request, the
// batch, the acknowledgement request with its 4-byte count, and the 0x81 reply.
std::size_t CycleBytes(int records) {
  return FrameBytes(0) + FrameBytes(1 + kRecordSize * records) + FrameBytes(4) + FrameBytes(0);
}

// The folder of the simulated COM port, removed at the end of a run.
struct TempComFolder {
  std::string path;
  ~TempComFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

double WireLimitedRecordsPerSecond(const Scenario& scenario) {
  const double cycleSeconds =
      scenario.serial ? static_cast<double>(CycleBytes(kBatchSize) * kBitsPerByte) / scenario.baud
                      : 2 * kTcpPauseAfterClose;
  return kBatchSize / cycleSeconds;
}

bool CollectOneBatch(int* collected) {
  std::vector<std::uint8_t> batch(600);
  if (GetEvent(kTerminal, batch.data()) != 1) return false;
  const std::uint8_t count[4] = {0, 0, 0, batch[0]};
  if (ClrMultiPenData(kTerminal, count) != 1) return false;
  *collected += batch[0];
  return true;
}

void Report(const Scenario& scenario, int collected, double seconds) {
  const double rate = collected / seconds;
  if (!scenario.paced) {
    std::printf("%-16s %6d records %8.3f s %9.1f rec/s   %.3f ms a cycle of library and simulator\n",
                scenario.name, collected, seconds, collected / seconds,
                1000.0 * seconds / scenario.cycles);
    return;
  }
  const double limit = WireLimitedRecordsPerSecond(scenario);
  std::printf("%-16s %6d records %8.3f s %9.1f rec/s   wire limit %9.1f rec/s   %5.1f%%\n",
              scenario.name, collected, seconds, rate, limit, 100.0 * rate / limit);
}

void Run(const Scenario& scenario) {
  TempComFolder comFolder;
  termsim::TerminalSimulator sim;
  termsim::LinkId link;
  if (scenario.serial) {
    std::string pattern = std::filesystem::temp_directory_path() / "pellick-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
    comFolder.path = pattern;
    ::setenv("TESSALY_COM_DIR", comFolder.path.c_str(), 1);
    link = sim.addSerialLine({.comPort = 1, .comDir = comFolder.path, .pace = scenario.paced});
    SetConnectInfo(0, 1, nullptr, scenario.baud);
  } else {
    link = sim.addTcpEndpoint({.address = "127.0.0.1"});
    SetConnectInfo(1, 0, "127.0.0.1", sim.port(link));
  }
  const auto terminal = sim.addTerminal(link, kTerminal);
  sim.setBatchSize(terminal, kBatchSize);
  sim.addRecords(terminal, termsim::RecordGenerator(kTerminal).make(
                               static_cast<std::size_t>(scenario.cycles + 1) * kBatchSize));

  int collected = 0;
  if (!CollectOneBatch(&collected)) {  // warm-up: first open of the line
    std::printf("%-16s failed\n", scenario.name);
    return;
  }
  collected = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < scenario.cycles; ++cycle) {
    if (!CollectOneBatch(&collected)) {
      std::printf("%-16s failed at cycle %d\n", scenario.name, cycle);
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(scenario, collected, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const Scenario scenarios[] = {
      {"serial 9600", true, 9600, 10 * scale},
      {"serial 115200", true, 115200, 60 * scale},
      {"tcp", false, 0, 20 * scale},
      {"serial unpaced", true, 115200, 500 * scale, false},
  };
  std::printf("GetEvent + ClrMultiPenData, %d records a batch (%zu bytes on the wire a cycle)\n",
              kBatchSize, CycleBytes(kBatchSize));
  for (const Scenario& scenario : scenarios) Run(scenario);
  return 0;
}
