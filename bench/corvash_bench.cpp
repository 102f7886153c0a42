// Time per card operation of libcorvash.so against the reader simulator with its line paced at
// 9600 baud, next to the floor that the wire sets: every byte the operation's transactions
// move in both directions, 10 bits each. The simulator starts a reply only once the request's
// bytes would have crossed the line, so what lies above the floor is the library's own cost
// (port open and close, preamble scan, frame checks).
//
// Counters per operation: transactions, floor_ms (wire time of its bytes) and over_floor_pct.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "corvash/corvash.h"
#include "reader/layout.h"
#include "reader/pty_port.h"
#include "reader/reader.h"

namespace {

// The COM number both the library opens and the simulator serves under TESSALY_COM_DIR; the two
// sides must agree.
constexpr int kPort = 4;
// Used for the library's baud argument, the simulator's pacing and the divisor of the wire floor.
constexpr int kBaud = 9600;
// Passed both to SetSector and to writeIssuedCard, so the library looks where the issued card's
// data was written.
constexpr int kBase = 1;

struct Stand {
  // The folder name carries the process id, so concurrent runs don't share port files.
  // TESSALY_COM_DIR is set before the port is made and before any library call looks there.
  Stand() : dir(std::filesystem::temp_directory_path() / ("corvash-bench-" + std::to_string(::getpid()))) {
    ::setenv("TESSALY_COM_DIR", dir.c_str(), 1);
    port = std::make_unique<readersim::PtyPort>(reader, dir, kPort);
    port->setPacing(kBaud);
    SetSector(kBase);
  }
  // port.reset() comes before remove_all, so the port is closed before the folder it was created
  // in is deleted.
  ~Stand() {
    port.reset();
    std::filesystem::remove_all(dir);
  }
  // Function-local static: built at the first benchmark, shared by all of them, and destroyed at
  // exit.
  static Stand& Get() {
    static Stand stand;
    return stand;
  }
  // Writes a fresh account onto a new card and places it, so every iteration starts from the same
  // balances whatever the previous operation changed.
  void PlaceIssuedCard() {
    readersim::Card card(readersim::CardType::Classic1K, {1, 2, 3, 4});
    readersim::CardAccount account;
    account.cardNo = 1234;
    account.cash = 100000;
    account.subsidy = 100000;
    account.counter = 100;
    readersim::writeIssuedCard(card, kBase, account);
    reader.placeCard(card);
  }

  std::filesystem::path dir;
  readersim::Reader reader;
  std::unique_ptr<readersim::PtyPort> port;
};

// The fixed-width char fields are filled by memcpy without a terminator: the name is padded to 8
// with spaces, and the date fields take 12 digits each.
CardAccountRecord Account() {
  CardAccountRecord record{};
  record.cardNo = 4321;
  std::memcpy(record.name, "Bench   ", 8);
  record.cash = 5000;
  std::memcpy(record.lastSubsidy, "250101000000", 12);
  std::memcpy(record.validity, "301231000000", 12);
  std::memcpy(record.password, "000000", 6);
  record.counter = 1;
  return record;
}

// Runs `operation` on a freshly issued card with the key loaded, timing only the operation.
void TimeOperation(benchmark::State& state, const std::function<int()>& operation) {
  Stand& stand = Stand::Get();
  double floorSeconds = 0;
  double timedSeconds = 0;
  std::size_t transactions = 0;
  // Placing the card and loading the key happen outside the timed span. clearLog then empties the
  // reader's log, so only the operation's own transactions are counted.
  for (auto _ : state) {
    stand.PlaceIssuedCard();
    // SkipWithError does not leave the iteration: the operation still runs, and the benchmark is
    // reported as errored.
    if (SetMacPW(kPort, kBaud, "FFFFFFFFFFFF") != 1) state.SkipWithError("key not loaded");
    stand.reader.clearLog();
    const auto start = std::chrono::steady_clock::now();
    const int result = operation();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 1) state.SkipWithError("operation failed");
    // Because of UseManualTime, this span is the reported time, not the loop's wall time.
    state.SetIterationTime(seconds);
    timedSeconds += seconds;
    const auto log = stand.reader.log();
    std::size_t bytes = 0;
    for (const auto& transaction : log) bytes += transaction.wireBytes();
    // floorSeconds and transactions are overwritten each iteration, so the counters report the
    // last one. Example: 120 wire bytes give 120*10/9600 = 0.125 s, i.e. 125 ms.
    floorSeconds = static_cast<double>(bytes) * 10.0 / kBaud;
    transactions = log.size();
  }
  // iterations() is the fixed 5 from the registration. Example: a mean of 150 ms over a floor of
  // 125 ms gives over_floor_pct = (1.2 - 1) * 100 = 20.
  const double meanSeconds = timedSeconds / static_cast<double>(state.iterations());
  state.counters["transactions"] = static_cast<double>(transactions);
  state.counters["floor_ms"] = floorSeconds * 1000.0;
  state.counters["over_floor_pct"] = (meanSeconds / floorSeconds - 1.0) * 100.0;
}

void BM_SetMacPW(benchmark::State& state) {
  // The timed operation repeats the key load that the iteration already made once before starting
  // the clock.
  TimeOperation(state, [] { return SetMacPW(kPort, kBaud, "FFFFFFFFFFFF"); });
}
void BM_ReadCardBasic(benchmark::State& state) {
  TimeOperation(state, [] {
    int cardNo, cash, subsidy, counter;
    return ReadCardBasic(kPort, kBaud, &cardNo, &cash, &subsidy, &counter);
  });
}
void BM_ReadCardAll(benchmark::State& state) {
  TimeOperation(state, [] {
    CardAccountRecord record{};
    return ReadCardAll(kPort, kBaud, &record);
  });
}
void BM_ReadCardSub(benchmark::State& state) {
  TimeOperation(state, [] {
    CardSubsidyRecord record{};
    return ReadCardSub(kPort, kBaud, &record);
  });
}
// The counter 101 is one above the 100 that PlaceIssuedCard writes onto the card.
void BM_EditSubCard(benchmark::State& state) {
  TimeOperation(state, [] {
    CardSubsidyRecord record{};
    std::memcpy(record.lastSubsidy, "250601000000", 12);
    record.counter = 101;
    return EditSubCard(kPort, kBaud, &record);
  });
}
void BM_AddMoney(benchmark::State& state) {
  TimeOperation(state, [] { return AddMoney(kPort, kBaud, 0, 500, 101); });
}
void BM_AddButie(benchmark::State& state) {
  TimeOperation(state, [] { return AddButie(kPort, kBaud, 1, 500, 101); });
}
void BM_OpenCard(benchmark::State& state) {
  TimeOperation(state, [] {
    const CardAccountRecord record = Account();
    return OpenCard(kPort, kBaud, &record);
  });
}
void BM_EditCard(benchmark::State& state) {
  TimeOperation(state, [] {
    CardEditRecord record{};
    std::memcpy(record.name, "Edited  ", 8);
    std::memcpy(record.validity, "301231000000", 12);
    std::memcpy(record.password, "000000", 6);
    return EditCard(kPort, kBaud, &record);
  });
}
void BM_ClearCard(benchmark::State& state) {
  TimeOperation(state, [] { return ClearCard(kPort, kBaud); });
}

}  // namespace

// Each operation runs exactly five iterations, timed manually and reported in milliseconds.
#define CORVASH_BENCH(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
CORVASH_BENCH(BM_SetMacPW);
CORVASH_BENCH(BM_ReadCardBasic);
CORVASH_BENCH(BM_ReadCardAll);
CORVASH_BENCH(BM_ReadCardSub);
CORVASH_BENCH(BM_EditSubCard);
CORVASH_BENCH(BM_AddMoney);
CORVASH_BENCH(BM_AddButie);
CORVASH_BENCH(BM_OpenCard);
CORVASH_BENCH(BM_EditCard);
CORVASH_BENCH(BM_ClearCard);

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
