/*
 * Tests the 16-bit CRC helpers: the byte order of the two result bytes, two known values, and
 * detection of any one-bit change by checking the residue. Feeding bytes one at a time gives the
 * same result as a whole run.
 */
#include "pellick/serial/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Crc16, CheckValueIsSentLowByteFirst) {
  const char* text = "123456789";
  const auto bytes = serial::CrcOf(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
  // The result 0x4B37 comes out low byte first: 0x37, then 0x4B.
  EXPECT_EQ(bytes.first, 0x37);
  EXPECT_EQ(bytes.second, 0x4B);
}

TEST(Crc16, ClockRequestToTerminalOne) {
  // These four bytes follow the preamble of the clock request FE FE 02 01 00 01 21, so its
  // checksum is C0 50.
  const std::uint8_t body[] = {0x01, 0x00, 0x01, 0x21};
  const auto bytes = serial::CrcOf(body, sizeof body);
  EXPECT_EQ(bytes.first, 0xC0);
  EXPECT_EQ(bytes.second, 0x50);
}

TEST(Crc16, ResidueOverDataAndChecksumIsZeroOnlyWhenRight) {
  std::vector<std::uint8_t> frame = {0x03, 0x00, 0x09, 0x50, 0x20, 0x14, 0x11,
                                     0x10, 0x01, 0x08, 0x30, 0x00};
  const auto bytes = serial::CrcOf(frame.data(), frame.size());
  frame.push_back(bytes.first);
  frame.push_back(bytes.second);
  EXPECT_TRUE(serial::CrcCheckPasses(frame.data(), frame.size()));
  // Flipping bit 0 of any byte, checksum bytes included, must make the check fail.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    auto damaged = frame;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(serial::CrcCheckPasses(damaged.data(), damaged.size())) << "byte " << i;
  }
  // A single byte is too short to hold a checksum and never passes.
  EXPECT_FALSE(serial::CrcCheckPasses(frame.data(), 1));
}

TEST(Crc16, StepByStepEqualsWholeRun) {
  const std::uint8_t data[] = {0xFE, 0x00, 0x12, 0x7F, 0x80};
  unsigned state = serial::kCrcInit;
  for (std::uint8_t byte : data) serial::CrcUpdate(state, byte);
  EXPECT_EQ(state, serial::CrcOver(data, sizeof data));
}

}  // namespace
