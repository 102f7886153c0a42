// The reader frame, the preamble detector and the reply checks on plain bytes, and the value
// encodings of the card layout.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "corvash/card_encoding.h"
#include "corvash/card_layout.h"
#include "corvash/reader_frame.h"

namespace corvash {
namespace {

// Bytes that have arrived on the line; a read of more than is there times out.
class QueuedBytes : public ByteSource {
 public:
  // The deque keeps arrival order, so Read hands bytes out front first.
  explicit QueuedBytes(std::vector<std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  // Copies one byte at a time; if the queue runs dry partway it returns false, and the bytes
  // already copied stay consumed, which is how a reply cut short looks to ReceiveReply.
  bool Read(std::uint8_t* buffer, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes_.empty()) return false;
      buffer[i] = bytes_.front();
      bytes_.pop_front();
    }
    return true;
  }

 private:
  std::deque<std::uint8_t> bytes_;
};

// Appends the CRC (computed bit by bit) over everything after the preamble.
std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> bytes) {
  // The register starts at all ones and the loop skips the three preamble bytes. Each byte is
  // XORed in and shifted out low bit first, and 0xA001 is folded in whenever a 1 falls out. The
  // low byte of the result is appended first.
  unsigned reg = 0xFFFF;
  for (std::size_t i = 3; i < bytes.size(); ++i) {
    reg ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xA001 : reg >> 1;
  }
  bytes.push_back(static_cast<std::uint8_t>(reg & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(reg >> 8));
  return bytes;
}

TEST(ReaderFrame, KeyLoadRequestBytes) {
  const std::uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  FrameBuffer frame{};
  // Fifteen bytes: preamble FE FE 02, address FF, the length 00 07 counting the code plus six key
  // bytes, the code 0x91, the six key bytes and two CRC bytes.
  ASSERT_EQ(BuildRequest(0x91, key, 6, frame), 15u);
  const std::vector<std::uint8_t> head(frame.begin(), frame.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFE, 0xFE, 0x02, 0xFF, 0x00, 0x07, 0x91}));
  std::uint8_t payload[kMaxFrameL] = {};
  // A payload one byte short of kMaxFrameL still builds, while a payload of exactly kMaxFrameL
  // bytes makes BuildRequest return 0.
  EXPECT_EQ(BuildRequest(0x93, payload, kMaxFrameL - 1, frame), 92u);
  EXPECT_EQ(BuildRequest(0x93, payload, kMaxFrameL, frame), 0u);
}

TEST(ReaderFrame, DetectorNeedsExactlyTwoFeBeforeThe02) {
  // Feeds the detector one value at a time, with -1 standing for a time-out. It matches on the 02
  // only after exactly two FE in a row; a third FE spoils that run, but a later clean FE FE 02
  // still matches.
  auto scan = [](std::vector<int> bytes) {
    PreambleDetector detector;
    for (int byte : bytes)
      if (detector.Step(byte)) return true;
    return false;
  };
  EXPECT_TRUE(scan({0xFE, 0xFE, 0x02}));
  EXPECT_TRUE(scan({0x00, 0xFE, 0xFE, 0x02}));
  EXPECT_FALSE(scan({0xFE, 0xFE, 0xFE, 0x02}));
  EXPECT_FALSE(scan({0xFE, -1, 0xFE, 0x02}));  // a time-out breaks the run
  EXPECT_TRUE(scan({0xFE, 0xFE, 0xFE, 0x02, 0xFE, 0xFE, 0x02}));
}

// The detector is fresh in every transaction: a run of FE that ended the previous one does
// not swallow the next reply's preamble.
TEST(ReaderFrame, ReceiveStartsWithAFreshDetector) {
  const ReplyRule ack{0xFF, 6, 20, 0x81, 0};
  const std::vector<std::uint8_t> reply = WithCrc({0xFE, 0xFE, 0x02, 0xFF, 0x00, 0x01, 0x81});
  std::vector<std::uint8_t> endsInFe{0x00, 0xFE, 0xFE};
  QueuedBytes first(endsInFe);
  // The first source ends on FE FE and then runs dry, so this receive fails; the next call must
  // still find its own FE FE 02.
  EXPECT_FALSE(ReceiveReply(first, ack, nullptr));
  QueuedBytes second(reply);
  EXPECT_TRUE(ReceiveReply(second, ack, nullptr));
}

TEST(ReaderFrame, ReplyChecks) {
  // The length 05 covers the code 0x97 plus four value bytes. Le32 reads those bytes low byte
  // first, so 01 02 03 04 becomes 0x04030201.
  const std::vector<std::uint8_t> value{0xFE, 0xFE, 0x02, 0xFF, 0x00, 0x05, 0x97, 0x01, 0x02, 0x03, 0x04};
  const ReplyRule valueRule{0xFF, 10, 50, 0x97, 4};
  std::uint8_t data[4] = {};
  QueuedBytes good(WithCrc(value));
  EXPECT_TRUE(ReceiveReply(good, valueRule, data));
  EXPECT_EQ(Le32(data), 0x04030201);

  std::vector<std::uint8_t> shortValue(value.begin(), value.end() - 1);
  // Dropping the last byte and setting the length to 04 keeps the frame well formed, but with only
  // three data bytes.
  shortValue[5] = 0x04;
  QueuedBytes shortFrame(WithCrc(shortValue));
  EXPECT_FALSE(ReceiveReply(shortFrame, valueRule, data)) << "three value bytes are not a value";

  QueuedBytes ack(WithCrc({0xFE, 0xFE, 0x02, 0xFF, 0x00, 0x01, 0x81}));
  EXPECT_FALSE(ReceiveReply(ack, valueRule, data)) << "a complete acknowledgement is judged by its code";

  std::vector<std::uint8_t> longer = value;
  longer[5] = 0x06;
  longer.push_back(0x05);
  QueuedBytes beyondK(WithCrc(longer));
  EXPECT_FALSE(ReceiveReply(beyondK, valueRule, data)) << "more than K bytes";

  std::vector<std::uint8_t> addressed = value;
  // With address 05 instead of FF, a rule expecting FF refuses the reply and a rule expecting 05
  // accepts it.
  addressed[3] = 0x05;
  QueuedBytes other(WithCrc(addressed));
  EXPECT_FALSE(ReceiveReply(other, valueRule, data));
  QueuedBytes expected(WithCrc(addressed));
  EXPECT_TRUE(ReceiveReply(expected, ReplyRule{0x05, 10, 50, 0x97, 4}, data));
}

TEST(CardEncoding, HexDigitsAndBcd) {
  EXPECT_EQ(HexValue('7'), 7);
  EXPECT_EQ(HexValue('b'), 11);
  EXPECT_EQ(HexValue('F'), 15);
  // A non-hex character counts as 0, so the pair "2x" below packs to 0x20.
  EXPECT_EQ(HexValue('g'), 0);
  std::uint8_t bcd[3];
  // Each pair of characters becomes one byte, with the first character in the high nibble.
  // UnpackNibbles turns each byte back into two characters.
  PackHexPairs("250630", 3, bcd);
  EXPECT_EQ(bcd[0], 0x25);
  EXPECT_EQ(bcd[1], 0x06);
  EXPECT_EQ(bcd[2], 0x30);
  char text[6];
  UnpackNibbles(bcd, 3, text);
  EXPECT_EQ(std::string(text, 6), "250630");
  PackHexPairs("2x", 1, bcd);
  EXPECT_EQ(bcd[0], 0x20);
}

TEST(CardEncoding, CardNumberAndValues) {
  std::uint8_t header[kHeaderBytes] = {};
  // 123456 is 0x01E240. The header holds these three bytes big-endian with the top bit of the
  // first byte set, giving 81 E2 40, and HeaderCardNumber returns 123456 without that bit.
  EncodeCardNumber(123456, header);
  EXPECT_EQ(header[0], 0x81);
  EXPECT_EQ(header[1], 0xE2);
  EXPECT_EQ(header[2], 0x40);
  EXPECT_TRUE(HeaderIsIssued(header));
  EXPECT_EQ(HeaderCardNumber(header), 123456);
  std::uint8_t bytes[4];
  // -2 in two's complement is FFFFFFFE, stored low byte first.
  PutLe32(bytes, -2);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[3], 0xFF);
  PutBe32(bytes, 0x01020304);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(Be32(bytes), 0x01020304);
}

}  // namespace
}  // namespace corvash
