// The raw reader commands and the transaction rules, against the simulator over the line.
#include <dlfcn.h>

#include <array>
#include <vector>

#include "reader_fixture.h"
#include "reader/frame.h"

namespace corvash_test {
namespace {

using readersim::Bytes;

class RawCommands : public ReaderFixture {
 protected:
  // Each raw test starts with a blank card in the field.
  RawCommands() { reader_.placeCard(BlankCard()); }
};

TEST_F(RawCommands, KeyLoadSendsItsFrameAndTakesTheAcknowledgement) {
  unsigned char key[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, kAnyAddress, key), 1);
  // The frame carries address 0xFF, command 0x91 and the six key bytes, compared byte for byte
  // with what the library sent.
  EXPECT_EQ(port_.received(), readersim::encodeFrame({0xFF, 0x91, Bytes(key, key + 6)}));
  EXPECT_EQ(reader_.loadedKey(), (readersim::Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
}

TEST_F(RawCommands, ReplyAddressMustBeTheCallersOr0xFF) {
  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  reader_.setReplyAddress(0x05);
  // With the reader replying from address 5, only a caller that gave 5 accepts the reply. Callers
  // giving 7 or kAnyAddress refuse it.
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, 5, key), 1);
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, 7, key), 0);
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, kAnyAddress, key), 0);
  Forget();
  // 256 does not fit an address byte, so the call fails before sending anything.
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, 256, key), 0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(RawCommands, PreambleRules) {
  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    FaultPlan plan;
    int result;
  };
  const Case cases[] = {
      {"noise within the 21 scanned bytes", {Fault::Noise, 18}, 1},
      {"noise past the 21 scanned bytes", {Fault::Noise, 21}, 0},
      {"FE FE FE 02 is not a preamble", {Fault::DoublePreamble, 30}, 0},
  };
  for (const Case& c : cases) {
    reader_.injectFault(1, c.plan);
    EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, kAnyAddress, key), c.result) << c.what;
  }
  // A failed preamble scan leaves nothing behind that affects the next transaction.
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, kAnyAddress, key), 1) << "the next transaction starts afresh";
}

TEST_F(RawCommands, ThreeBlockReadCopiesFortyEightBytes) {
  reader_.changeCard([](Card& card) {
    for (int block = 8; block <= 10; ++block) card.setBlock(block, readersim::Block{static_cast<std::uint8_t>(block), 1, 2});
  });
  LoadKey();
  std::array<unsigned char, 64> data;
  data.fill(0xEE);
  // data[0] is the first block and data[1] the block count. The reply's blocks are copied from
  // data[0] on.
  data[0] = 8;
  data[1] = 3;
  EXPECT_EQ(DirectRreadCard(kPort, kBaud, kAnyAddress, data.data()), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(data[16 * i], 8 + i);
    EXPECT_EQ(data[16 * i + 1], 1);
  }
  // Three blocks fill exactly 48 bytes, and the bytes after them keep their 0xEE.
  for (std::size_t i = 48; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
}

// What the reader sent after the library closed the port (a program ended mid-transaction)
// waits on the line; the next transaction reads only its own reply.
TEST_F(RawCommands, BytesLeftOnTheLineBeforeTheOpenAreDiscarded) {
  reader_.changeCard([](Card& card) { card.setBlock(8, readersim::Block{8, 1, 2}); });
  LoadKey();
  const Bytes reading = readersim::encodeFrame({0xFF, 0x92, Bytes(16, 0x55)});
  const struct {
    const char* what;
    Bytes left;
  } cases[] = {
      {"the first half of a reading reply", Bytes(reading.begin(), reading.begin() + 12)},
      {"a whole reading reply", reading},
      {"an acknowledgement", readersim::encodeFrame({0xFF, 0x81, {}})},
  };
  for (const auto& c : cases) {
    port_.putOnLine(c.left);
    unsigned char data[16] = {8, 1};
    // Each case leaves stale bytes on the line before the port opens. The data must still be block
    // 8's own 8, 1 and not the stale reply's 0x55 bytes.
    EXPECT_EQ(DirectRreadCard(kPort, kBaud, kAnyAddress, data), 1) << c.what;
    EXPECT_EQ(data[0], 8) << c.what;
    EXPECT_EQ(data[1], 1) << c.what;
  }
}

TEST_F(RawCommands, BlockCountsOutsideOneToFiveSendNothing) {
  LoadKey();
  std::array<unsigned char, 2 + 6 * 16> data{};
  // Counts 0 and 6 fall outside 1..5, so both the write and the read refuse them without sending
  // anything.
  for (unsigned char count : {0, 6}) {
    data[0] = 8;
    data[1] = count;
    EXPECT_EQ(DirectWriteCard(kPort, kBaud, kAnyAddress, data.data()), 0);
    data[1] = count;
    EXPECT_EQ(DirectRreadCard(kPort, kBaud, kAnyAddress, data.data()), 0);
  }
  // A null value buffer is refused before any I/O.
  EXPECT_EQ(DirectReadValue(kPort, kBaud, kAnyAddress, nullptr), 0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(RawCommands, ValueCommandsAndSerialNumber) {
  LoadKey();
  // Values are little-endian, so 0xB0, 0x04 is 1200. The block ends at 1200 - 500 + 10 = 710.
  unsigned char init[5] = {5, 0xB0, 0x04, 0, 0};  // 1200
  unsigned char sub[5] = {5, 0xF4, 0x01, 0, 0};   // 500
  unsigned char plus[5] = {5, 0x0A, 0, 0, 0};     // 10
  unsigned char value[4] = {5};
  EXPECT_EQ(DirectInitValue(kPort, kBaud, kAnyAddress, init), 1);
  EXPECT_EQ(DirectSubValue(kPort, kBaud, kAnyAddress, sub), 1);
  EXPECT_EQ(DirectPlusValue(kPort, kBaud, kAnyAddress, plus), 1);
  EXPECT_EQ(DirectReadValue(kPort, kBaud, kAnyAddress, value), 1);
  EXPECT_EQ(value[0] | value[1] << 8, 710);
  unsigned char serial[5] = {};
  EXPECT_EQ(CardSerialNumber(kPort, kBaud, kAnyAddress, serial), 1);
  // The serial is four bytes followed by their XOR.
  EXPECT_EQ(Bytes(serial, serial + 5), (Bytes{0x11, 0x22, 0x33, 0x44, 0x11 ^ 0x22 ^ 0x33 ^ 0x44}));
  EXPECT_EQ(reader_.summaries(), (std::vector<std::string>{"init 5", "sub 5", "add 5", "value 5", "serial"}));
}

TEST_F(RawCommands, CardInitialisationsSendTheirTabledBytes) {
  std::array<unsigned char, 18> data;
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(CardInitialization(kPort, kBaud, kAnyAddress, data.data()), 1);
  EXPECT_EQ(CardInitOneFour(kPort, kBaud, kAnyAddress, data.data()), 1);
  EXPECT_EQ(CardInitFreeSerion(kPort, kBaud, kAnyAddress, data.data()), 1);
  const auto log = reader_.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].code, 0x98);
  // The initialisations read the data array at different offsets. 0x98 sends bytes 1..16. 0x99
  // sends a 0x00 followed by bytes 1..16. The third sends byte 0 followed by bytes 2..17.
  EXPECT_EQ(log[0].payload, Bytes(data.begin() + 1, data.begin() + 17));
  EXPECT_EQ(log[1].code, 0x99);
  Bytes oneFour{0x00};
  oneFour.insert(oneFour.end(), data.begin() + 1, data.begin() + 17);
  EXPECT_EQ(log[1].payload, oneFour);
  Bytes freeSerion{data[0]};
  freeSerion.insert(freeSerion.end(), data.begin() + 2, data.begin() + 18);
  EXPECT_EQ(log[2].payload, freeSerion);
}

// Every broken or refused reply fails the command once, without a second request, and leaves
// the caller's buffer as it was.
TEST_F(RawCommands, BadRepliesFailWithoutTouchingTheBuffer) {
  LoadKey();
  unsigned char init[5] = {5, 0xB0, 0x04, 0, 0};
  ASSERT_EQ(DirectInitValue(kPort, kBaud, kAnyAddress, init), 1);
  struct Case {
    const char* what;
    FaultPlan plan;
  };
  const Case cases[] = {
      {"0x82 refusal", {Fault::ErrorReply}},
      {"wrong key", {Fault::WrongKey}},
      {"bad CRC", {Fault::BadCrc}},
      {"wrong address", {Fault::WrongAddress}},
      {"value reply without its value", {Fault::ShortFrame}},
      {"value reply two bytes short", {Fault::ShortFrame, 2}},
      {"L beyond 84", {Fault::OversizeLength}},
      {"truncated reply", {Fault::Truncated, 8}},
  };
  for (const Case& c : cases) {
    Forget();
    reader_.injectFault(1, c.plan);
    // The prefill shows that a failed reply leaves the caller's buffer untouched.
    unsigned char value[4] = {5, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(DirectReadValue(kPort, kBaud, kAnyAddress, value), 0) << c.what;
    EXPECT_EQ(Bytes(value, value + 4), (Bytes{5, 0xEE, 0xEE, 0xEE})) << c.what;
    // There is exactly one transaction, so a bad reply is never followed by a retry.
    EXPECT_EQ(reader_.log().size(), 1u) << c.what;
  }
}

TEST_F(RawCommands, AcknowledgementWhereDataWasAwaitedFails) {
  LoadKey();
  // A value read of a block that holds no value is refused by the reader (0x82); an 0x81 where
  // 0x92 data were due comes from a reply short by all its data.
  unsigned char data[16] = {8, 1};
  reader_.injectFault(1, {Fault::ShortFrame});
  // A reply missing its data fails the read instead of leaving the buffer partly filled.
  EXPECT_EQ(DirectRreadCard(kPort, kBaud, kAnyAddress, data), 0);
  unsigned char value[4] = {8};
  EXPECT_EQ(DirectReadValue(kPort, kBaud, kAnyAddress, value), 0);
}

TEST_F(RawCommands, NoCardOrNoReaderFails) {
  LoadKey();
  reader_.removeCard();
  unsigned char data[16] = {8, 1};
  EXPECT_EQ(DirectRreadCard(kPort, kBaud, kAnyAddress, data), 0);
  unsigned char key[6] = {};
  // Port kPort + 1 has no reader behind it, and port 0 is refused.
  EXPECT_EQ(CorvashSetCwPass(kPort + 1, kBaud, kAnyAddress, key), 0);  // no COM6
  EXPECT_EQ(CorvashSetCwPass(0, kBaud, kAnyAddress, key), 0);
}

TEST(CorvashSymbols, ExportsCarryTheirOwnVersion) {
  // RTLD_NOLOAD only finds the library if it is already loaded. It returns null rather than
  // loading it.
  void* library = ::dlopen("libcorvash.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(::dlvsym(library, "SetCwPass", "CORVASH_1.0"), nullptr);
  EXPECT_EQ(::dlvsym(library, "SetCwPass", "PELLICK_1.0"), nullptr);
  EXPECT_NE(::dlvsym(library, "OpenCard", "CORVASH_1.0"), nullptr);
  // An internal C++ symbol of the library must not be exported.
  EXPECT_EQ(::dlsym(library, "_ZN6serial10SerialPort4ReadEPhm"), nullptr);
  ::dlclose(library);
}

}  // namespace
}  // namespace corvash_test
