/*
 * Tests serial::SerialPort and ComDevicePath against a pseudo-terminal. The fixture links the
 * pty's slave side as COM3 in a temporary folder and points TESSALY_COM_DIR at it, so Open(3, …)
 * reaches the pty. The test plays the device through master_ and inspects line settings and queued
 * input through slave_. The cases cover raw line setup, refused ports and rates, exclusive
 * holding, writes and reads, both read timeouts, ReadAvailable, and the purge on close.
 */
#include "pellick/serial/serial_port.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A pseudo-terminal whose slave side is reachable as $TESSALY_COM_DIR/COM<n>.
class PtyPort : public ::testing::Test {
 protected:
  // openpty fills name with the slave device path. The folder name carries the process id so
  // parallel runs do not collide.
  void SetUp() override {
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    dir_ = fs::temp_directory_path() / ("pellick-serial-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::create_symlink(name, dir_ / "COM3");
    ::setenv("TESSALY_COM_DIR", dir_.c_str(), 1);
  }
  // Unsetting the variable afterwards makes later tests resolve the system ports again.
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
    fs::remove_all(dir_);
    ::unsetenv("TESSALY_COM_DIR");
  }

  // Sends bytes as the device and waits until they are in the port's input: a pseudo-terminal
  // hands them over through a kernel work item after the write has returned.
  void FromDevice(const std::string& bytes) {
    // Bytes already waiting are counted first, so the wait also works when earlier input is still
    // unread.
    const int before = InputQueued();
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int expected = before + static_cast<int>(bytes.size());
    // A 30 s ceiling stops the loop; the assert below then fails if the bytes never arrived.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (InputQueued() < expected && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(InputQueued(), expected);
  }
  // FIONREAD on the slave gives the bytes waiting to be read; -1 stays if the ioctl fails.
  int InputQueued() const {
    int queued = -1;
    ::ioctl(slave_, FIONREAD, &queued);
    return queued;
  }

  int master_ = -1;
  int slave_ = -1;
  fs::path dir_;
};

// Without the variable, COMn maps to /dev/ttyS(n−1): COM1 is ttyS0 and COM12 is ttyS11. Numbers 0
// or below give an empty path.
TEST(ComDevicePath, NamesTheConfiguredFolderOrTheSystemPorts) {
  ::unsetenv("TESSALY_COM_DIR");
  EXPECT_EQ(serial::ComDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(serial::ComDevicePath(12), "/dev/ttyS11");
  EXPECT_EQ(serial::ComDevicePath(0), "");
  EXPECT_EQ(serial::ComDevicePath(-4), "");
  ::setenv("TESSALY_COM_DIR", "/run/ports", 1);
  EXPECT_EQ(serial::ComDevicePath(2), "/run/ports/COM2");
  ::unsetenv("TESSALY_COM_DIR");
}

// The attributes are read through slave_, the same pty device the port opened. SetBaud changes the
// rate on the open line.
TEST_F(PtyPort, OpensRaw8N1AtTheGivenBaud) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  termios settings{};
  ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // No parity, one stop bit and no hardware flow control; CS8 above gives eight data bits.
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_TRUE(port.SetBaud(115200));
  ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.IsOpen());
}

// Port 0 has no path and COM4 has no link in the folder. After each refusal the port stays closed.
TEST_F(PtyPort, RefusesMissingPortsAndRates) {
  serial::SerialPort port;
  EXPECT_FALSE(port.Open(0, 9600));
  EXPECT_FALSE(port.Open(4, 9600));     // no such device in the folder
  EXPECT_FALSE(port.Open(3, 12345));    // not a line rate
  EXPECT_FALSE(port.IsOpen());
}

// The second Open fails while the first port holds the line. Once the first closes, the same
// object opens, so the failed attempt kept nothing open.
TEST_F(PtyPort, AHeldPortFailsToOpenWithoutKeepingAHandle) {
  serial::SerialPort first;
  ASSERT_TRUE(first.Open(3, 9600));
  serial::SerialPort second;
  EXPECT_FALSE(second.Open(3, 9600));
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(3, 9600));
}

TEST_F(PtyPort, WritesReachTheDeviceAndRepliesAreRead) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  const std::uint8_t request[] = {0xFE, 0xFE, 0x02, 0x01, 0x00, 0x01, 0x21, 0xC0, 0x50};
  ASSERT_TRUE(port.Write(request, sizeof request));
  std::uint8_t seen[sizeof request] = {};
  ASSERT_EQ(::read(master_, seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  EXPECT_EQ(0, std::memcmp(seen, request, sizeof request));

  // Device bytes are queued before Read, so Read finds them at once.
  FromDevice(std::string("\x81\x00\x0A", 3));
  std::uint8_t reply[3] = {};
  ASSERT_TRUE(port.Read(reply, 3));
  EXPECT_EQ(reply[0], 0x81);
  EXPECT_EQ(reply[2], 0x0A);
}

// Two of four bytes arrive: Read returns false, keeps 'A' and 'B', and leaves the rest untouched.
TEST_F(PtyPort, ShortReadKeepsWhatArrivedAndGivesUp) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  FromDevice("AB");
  std::uint8_t buffer[4] = {0, 0, 0, 0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.Read(buffer, 4));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(buffer[1], 'B');
  EXPECT_EQ(buffer[2], 0);
  // The gap after the last byte ends the read, not the 500 ms total.
  EXPECT_GE(waited, std::chrono::milliseconds(serial::kInterByteTimeoutMs));
}

// On a silent line a one-byte read lasts at least kPerByteTimeoutMs + kReadTimeoutExtraMs and
// leaves the byte unchanged.
TEST_F(PtyPort, OneByteReadOnASilentLineGivesUpAfterTheTotal) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  std::uint8_t byte = 0x55;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.Read(&byte, 1));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(serial::kPerByteTimeoutMs + serial::kReadTimeoutExtraMs));
  EXPECT_EQ(byte, 0x55);
}

// ReadAvailable returns how many bytes it read, up to the limit. "frame" gives 3, then the
// remaining 2 even though 16 were allowed, then 0 once 50 ms pass with nothing.
TEST_F(PtyPort, ReadAvailableTakesWhatHasArrivedOrTimesOut) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  FromDevice("frame");
  std::uint8_t buffer[16] = {};
  ASSERT_EQ(port.ReadAvailable(buffer, 3, 200), 3u);
  EXPECT_EQ(std::string(buffer, buffer + 3), "fra");
  ASSERT_EQ(port.ReadAvailable(buffer, sizeof buffer, 200), 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "me");
  EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer, 50), 0u);
}

// "stale" is queued before Close, and Read after reopening gets nothing.
TEST_F(PtyPort, ClosingPurgesUnreadInput) {
  serial::SerialPort port;
  ASSERT_TRUE(port.Open(3, 9600));
  FromDevice("stale");
  port.Close();
  ASSERT_TRUE(port.Open(3, 9600));
  std::uint8_t byte = 0;
  EXPECT_FALSE(port.Read(&byte, 1));
}

}  // namespace
