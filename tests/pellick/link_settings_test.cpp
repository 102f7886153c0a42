/*
 * Tests LinkSettings: it starts in serial mode with zeroed fields and an empty address.
 * Update(mode, port number, address, baud or port) writes only the fields of the mode it names,
 * and keeps an address only if it fits.
 */
#include "pellick/link_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LinkSettings, StartAllZero) {
  const pellick::LinkSettings settings;
  EXPECT_TRUE(settings.IsSerial());
  EXPECT_EQ(settings.portNumber, 0);
  EXPECT_EQ(settings.baudOrPort, 0);
  EXPECT_STREQ(settings.address, "");
}

TEST(LinkSettings, EachModeKeepsTheOthersField) {
  pellick::LinkSettings settings;
  // Mode 1 sets the address and TCP port but keeps the port number, which is still 0.
  settings.Update(1, 9, "127.0.0.5", 8000);
  EXPECT_EQ(settings.portNumber, 0);  // a TCP call leaves the port number alone
  settings.Update(0, 2, "10.9.9.9", 9600);
  EXPECT_STREQ(settings.address, "127.0.0.5");  // a serial call leaves the address alone
  EXPECT_EQ(settings.portNumber, 2);
  EXPECT_EQ(settings.baudOrPort, 9600);
  // Mode 3 counts as not serial, like mode 1. TcpPort keeps the low 16 bits, so 0x12345 becomes
  // 0x2345.
  settings.Update(3, 4, "127.0.0.6", 0x12345);
  EXPECT_FALSE(settings.IsSerial());
  EXPECT_EQ(settings.portNumber, 2);
  EXPECT_EQ(settings.TcpPort(), 0x2345);
}

TEST(LinkSettings, AMissingOrOverlongAddressIsStoredAsNone) {
  pellick::LinkSettings settings;
  const std::string longest(31, '1');
  // 31 characters is the longest address kept; 32 clears it.
  settings.Update(1, 0, longest.c_str(), 8000);
  EXPECT_EQ(std::string(settings.address), longest);
  const std::string tooLong(32, '2');
  settings.Update(1, 0, tooLong.c_str(), 8000);
  EXPECT_STREQ(settings.address, "");
  settings.Update(1, 0, "127.0.0.1", 8000);
  settings.Update(1, 0, nullptr, 8000);
  EXPECT_STREQ(settings.address, "");
}

}  // namespace
