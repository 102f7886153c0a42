/*
 * Tests request framing and reply receiving against fixed byte sequences. Framed builds a request
 * with BuildRequest and keeps only the used part of the frame buffer. ScriptedBytes plays back
 * wire bytes one at a time and returns false once empty, as a silent link would. ReceiveFrom runs
 * FrameReceiver::Receive over it and can report how many bytes were left unread. Replies are also
 * built with Framed, since the receiver accepts them in that same layout.
 */
#include "pellick/term_frame.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "pellick/serial/crc16.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using pellick::ReceiveOutcome;

Bytes Framed(std::uint8_t terminal, std::uint8_t code, const Bytes& payload) {
  pellick::RequestFrame frame;
  EXPECT_TRUE(pellick::BuildRequest(terminal, code, payload.data(), payload.size(), frame));
  // Only the first frame.size bytes of the buffer belong to the request.
  return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.size);
}

// Bytes as a link would deliver them; runs dry like a silent line.
class ScriptedBytes final : public pellick::ByteReader {
 public:
  explicit ScriptedBytes(const Bytes& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  bool ReadByte(std::uint8_t& byte) override {
    if (bytes_.empty()) return false;
    byte = bytes_.front();
    bytes_.pop_front();
    return true;
  }
  std::size_t left() const { return bytes_.size(); }

 private:
  std::deque<std::uint8_t> bytes_;
};

TEST(BuildRequest, ClockRequestToTerminalOne) {
  // With no payload the length field is 0x0001, counting only the code byte. The frame is the
  // three preamble bytes, the terminal, two length bytes, the code and two CRC bytes, nine in all.
  EXPECT_EQ(Framed(1, 0x21, {}), (Bytes{0xFE, 0xFE, 0x02, 0x01, 0x00, 0x01, 0x21, 0xC0, 0x50}));
}

TEST(BuildRequest, SetTimeToTerminalThree) {
  const Bytes clock = {0x20, 0x14, 0x11, 0x10, 0x01, 0x08, 0x30, 0x00};
  const Bytes frame = Framed(3, 0x50, clock);
  const Bytes head = {0xFE, 0xFE, 0x02, 0x03, 0x00, 0x09, 0x50, 0x20, 0x14,
                      0x11, 0x10, 0x01, 0x08, 0x30, 0x00};
  ASSERT_EQ(frame.size(), head.size() + 2);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), frame.begin()));
  // The CRC check runs from the terminal byte to the end, over the two CRC bytes as well.
  EXPECT_TRUE(serial::CrcCheckPasses(frame.data() + 3, frame.size() - 3));
}

// A 599-byte payload gives L = 600 (payload plus code) and 3 + 1 + 2 + 600 + 2 = 608 bytes. A
// 600-byte payload would give L = 601 and is refused.
TEST(BuildRequest, LengthLimitIs600) {
  const Bytes payload(600, 0xAB);
  pellick::RequestFrame frame;
  EXPECT_TRUE(pellick::BuildRequest(1, 0x61, payload.data(), 599, frame));
  EXPECT_EQ(frame.size, 608u);
  EXPECT_FALSE(pellick::BuildRequest(1, 0x61, payload.data(), 600, frame));
}

// When left is given, it receives the count of scripted bytes that Receive did not consume.
ReceiveOutcome ReceiveFrom(const Bytes& wire, std::uint8_t terminal, pellick::ReplyFrame& reply,
                           std::size_t* left = nullptr) {
  ScriptedBytes source(wire);
  const auto outcome = pellick::FrameReceiver::Receive(source, terminal, reply);
  if (left) *left = source.left();
  return outcome;
}

// Listening for terminal 7, a reply from 7 and one addressed 0xFF are both taken, with the payload
// returned whole.
TEST(FrameReceiver, TakesAReplyFromTheTerminalAskedOrAddressedFF) {
  for (std::uint8_t from : {std::uint8_t{7}, std::uint8_t{0xFF}}) {
    pellick::ReplyFrame reply;
    ASSERT_EQ(ReceiveFrom(Framed(from, 0x24, {0, 0, 0x12, 0x34}), 7, reply), ReceiveOutcome::kFrame);
    EXPECT_EQ(reply.code(), 0x24);
    ASSERT_EQ(reply.payloadSize(), 4u);
    EXPECT_EQ(reply.payload()[3], 0x34);
  }
}

struct DamageCase {
  const char* name;
  Bytes wire;
  ReceiveOutcome expected;
};

Bytes Damaged(Bytes frame, std::size_t at, std::uint8_t value) {
  frame[at] = value;
  return frame;
}

TEST(FrameReceiver, RefusesDamagedOrForeignFrames) {
  const Bytes good = Framed(7, 0x81, {});
  // A length of 0 leaves no room for a code byte. Its CRC is computed correctly over the terminal
  // and the two length bytes, so the missing code alone is what fails it.
  Bytes emptyLength = {0xFE, 0xFE, 0x02, 0x07, 0x00, 0x00};
  const auto crc = serial::CrcOf(emptyLength.data() + 3, 3);
  emptyLength.push_back(crc.first);
  emptyLength.push_back(crc.second);
  // Frames that arrive whole but wrong give kBadFrame; frames the reader runs dry on before their
  // end give kReadFailed.
  const DamageCase cases[] = {
      {"other terminal", Framed(8, 0x81, {}), ReceiveOutcome::kBadFrame},
      {"bad preamble", Damaged(good, 2, 0x03), ReceiveOutcome::kBadFrame},
      {"bad CRC", Damaged(good, good.size() - 1, good.back() ^ 0x40), ReceiveOutcome::kBadFrame},
      {"damaged code", Damaged(good, 6, 0x82), ReceiveOutcome::kBadFrame},
      {"no code byte", emptyLength, ReceiveOutcome::kBadFrame},
      {"short header", Bytes(good.begin(), good.begin() + 4), ReceiveOutcome::kReadFailed},
      {"truncated", Bytes(good.begin(), good.end() - 1), ReceiveOutcome::kReadFailed},
      {"nothing", {}, ReceiveOutcome::kReadFailed},
  };
  for (const auto& c : cases) {
    pellick::ReplyFrame reply;
    EXPECT_EQ(ReceiveFrom(c.wire, 7, reply), c.expected) << c.name;
  }
}

TEST(FrameReceiver, AFrameAnnouncingMoreThanAReplyHoldsIsRefusedAfterItsHeader) {
  // L = 593 is one byte more than a reply may hold; FFFF is the most a header can announce.
  for (const std::size_t length : {std::size_t{593}, std::size_t{0xFFFF}}) {
    SCOPED_TRACE(length);
    Bytes wire = {0xFE, 0xFE, 0x02, 0x07, static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length & 0xFF), 0x27};
    // The wire always holds 6 + 593 + 2 bytes, so each announced length has bytes behind its
    // header. A left count of the size minus kHeaderSize shows Receive stopped at the header.
    wire.resize(6 + 593 + 2, 0x5A);
    pellick::ReplyFrame reply;
    std::size_t left = 0;
    EXPECT_EQ(ReceiveFrom(wire, 7, reply, &left), ReceiveOutcome::kBadFrame);
    // Nothing past the header is waited for: the rest stays for the next attempt.
    EXPECT_EQ(left, wire.size() - pellick::kHeaderSize);
  }

  // The largest reply that fits is taken whole.
  pellick::ReplyFrame reply;
  // 591 payload bytes plus the code give L = 592, one below the refused 593.
  const Bytes largest = Framed(7, 0x27, Bytes(591, 0x11));
  EXPECT_EQ(ReceiveFrom(largest, 7, reply), ReceiveOutcome::kFrame);
  EXPECT_EQ(reply.payloadSize(), 591u);
}

// FrameCrc takes the length from the frame itself. Without the preamble it returns false and
// leaves both outputs untouched, which is checked through the 0x99 values.
TEST(FrameCrc, ComputesTheCrcWithinTheFramesOwnLength) {
  const Bytes frame = Framed(1, 0x21, {});
  std::uint8_t first = 0, second = 0;
  ASSERT_TRUE(pellick::FrameCrc(frame.data(), first, second));
  EXPECT_EQ(first, 0xC0);
  EXPECT_EQ(second, 0x50);

  Bytes noPreamble = frame;
  noPreamble[1] = 0x00;
  first = second = 0x99;
  EXPECT_FALSE(pellick::FrameCrc(noPreamble.data(), first, second));
  EXPECT_EQ(first, 0x99);
  EXPECT_EQ(second, 0x99);

  // An L that would run past 608 bytes is refused before anything is read.
  const std::uint8_t tooLong[] = {0xFE, 0xFE, 0x02, 0x01, 0x02, 0x59};
  EXPECT_FALSE(pellick::FrameCrc(tooLong, first, second));
}

}  // namespace
