// A reader simulator on a pseudo-terminal at $TESSALY_COM_DIR/COM5, for tests that drive the
// real libcorvash.so against it.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "corvash/corvash.h"
#include "reader/card_text.h"
#include "reader/layout.h"
#include "reader/pty_port.h"
#include "reader/reader.h"

namespace corvash_test {

using readersim::Card;
using readersim::CardAccount;
using readersim::CardType;
using readersim::Fault;
using readersim::FaultPlan;

inline constexpr int kPort = 5;
inline constexpr int kBaud = 9600;
inline constexpr unsigned kAnyAddress = 0xFF;
inline constexpr const char* kFactoryKeyText = "FFFFFFFFFFFF";

// What ReadCardBasic returns and stores (-1: not stored).
struct BasicReading {
  int result = -1;
  int cardNo = -1;
  int cash = -1;
  int subsidy = -1;
  int counter = -1;
  bool operator==(const BasicReading&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BasicReading& r) {
  return out << "result " << r.result << ", card " << r.cardNo << ", cash " << r.cash << ", subsidy " << r.subsidy
             << ", counter " << r.counter;
}

inline BasicReading ReadBasic() {
  BasicReading reading;
  reading.result = ReadCardBasic(kPort, kBaud, &reading.cardNo, &reading.cash, &reading.subsidy, &reading.counter);
  return reading;
}

inline std::filesystem::path UniqueComDir() {
  static int instance = 0;
  return std::filesystem::temp_directory_path() /
         ("corvash-test-" + std::to_string(::getpid()) + "-" + std::to_string(instance++));
}

class ReaderFixture : public ::testing::Test {
 protected:
  ReaderFixture() : comDir_(SetComDir(UniqueComDir())), port_(reader_, comDir_, kPort) {}
  ~ReaderFixture() override { std::filesystem::remove_all(comDir_); }

  static Card BlankCard(CardType type = CardType::Classic1K) { return Card(type, {0x11, 0x22, 0x33, 0x44}); }

  // Loads the factory key through the card library, then forgets what the reader saw so far.
  void LoadKey() {
    ASSERT_EQ(SetMacPW(kPort, kBaud, kFactoryKeyText), 1);
    Forget();
  }
  void Forget() {
    reader_.clearLog();
    port_.clearReceived();
  }
  Card CardInField() const { return reader_.card().value(); }
  readersim::CardView View(int base) const { return readersim::readLayout(CardInField(), base); }
  // True when nothing reached the reader since the last Forget().
  bool NothingSent() const { return port_.received().empty() && reader_.log().empty(); }

  readersim::Reader reader_;

 private:
  static std::filesystem::path SetComDir(const std::filesystem::path& dir) {
    ::setenv("TESSALY_COM_DIR", dir.c_str(), 1);
    return dir;
  }

  std::filesystem::path comDir_;

 protected:
  readersim::PtyPort port_;
};

}  // namespace corvash_test
