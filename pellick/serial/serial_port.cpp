/*
 * Drives a POSIX tty as a serial port. ComDevicePath turns a port number into a device path,
 * OpenDevice opens that device non-blocking and exclusive, and ApplyLineSettings puts it into raw
 * 8N1 mode at a rate taken from kSpeeds. The descriptor fd_ is the only state: -1 means closed,
 * and every I/O method checks IsOpen first. Read, ReadAvailable and Write loop on poll() against
 * an absolute steady_clock deadline, so retries after EINTR or EAGAIN never stretch the wait.
 * Close discards both queues, lifts exclusive mode, then closes the descriptor.
 */
#include "pellick/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;

struct BaudSpeed {
  int baud;
  speed_t speed;
};

// Only rates listed here are accepted. SpeedOf searches this table linearly, and both
// IsSupportedBaud and ApplyLineSettings go through it, so supporting another rate takes one row.
constexpr BaudSpeed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Leaves *speed untouched when the rate is not listed, so callers use it only after a true return.
bool SpeedOf(int baud, speed_t* speed) {
  for (const BaudSpeed& entry : kSpeeds) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// Milliseconds left until `deadline`, rounded up so that poll() never wakes early.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  // A deadline already passed yields 0, which callers treat as a time-out. Passing 0 to poll would
  // instead mean a check that returns at once.
  if (left <= Clock::duration::zero()) return 0;
  // Example: 1.2 ms left becomes 2 ms. Truncating it to 1 ms would wake poll before the deadline
  // and cost an extra round.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(ms);
}

}  // namespace

std::string ComDevicePath(int portNumber) {
  // Zero and negative numbers give an empty path, which Open treats as failure.
  if (portNumber <= 0) return {};
  const char* dir = std::getenv("TESSALY_COM_DIR");
  // A variable that is set but empty counts as unset. Example: a directory of /tmp/ports and port
  // 3 give /tmp/ports/COM3.
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/COM" + std::to_string(portNumber);
  // Port 1 maps to /dev/ttyS0 and port 3 to /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool IsSupportedBaud(int baud) {
  speed_t speed;
  return SpeedOf(baud, &speed);
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(int portNumber, int baud) {
  const std::string path = ComDevicePath(portNumber);
  if (path.empty()) return false;
  return OpenDevice(path, baud);
}

bool SerialPort::OpenDevice(const std::string& path, int baud) {
  // An open port refuses to reopen, so the first descriptor is never lost. The rate is checked
  // before open(), so a bad rate never touches the device.
  if (IsOpen() || !IsSupportedBaud(baud)) return false;
  // O_NOCTTY keeps the tty from becoming the controlling terminal. O_NONBLOCK makes reads and
  // writes return EAGAIN instead of blocking, and the poll loops below depend on that.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A port that another process holds (by lock or exclusive mode) is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !::isatty(fd) || ::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return false;
  }
  // fd_ is set before ApplyLineSettings because that method checks IsOpen. On failure, Close
  // resets fd_ to -1.
  fd_ = fd;
  if (!ApplyLineSettings(baud)) {
    Close();
    return false;
  }
  return true;
}

bool SerialPort::ApplyLineSettings(int baud) {
  speed_t speed;
  if (!IsOpen() || !SpeedOf(baud, &speed)) return false;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return false;
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL makes the port ignore modem control lines, and CREAD enables the receiver; without
  // CREAD no input arrives.
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With O_NONBLOCK set, read does not wait on these values; the time-outs come from poll instead.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0) return false;
  return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

// On a closed port or an unlisted rate this fails before tcsetattr, so the previous settings stay
// in force.
bool SerialPort::SetBaud(int baud) { return ApplyLineSettings(baud); }

bool SerialPort::Read(std::uint8_t* buffer, std::size_t size) {
  if (!IsOpen()) return false;
  const auto start = Clock::now();
  // Example: a size of 4 gives 4 × 100 + 100 = 500 ms for the whole read. Once the first byte has
  // come, each gap is also capped at 200 ms.
  const auto totalDeadline =
      start + std::chrono::milliseconds(kPerByteTimeoutMs * static_cast<long long>(size) +
                                        kReadTimeoutExtraMs);
  std::size_t received = 0;
  // Has no meaning until the first byte arrives, and is read only once received > 0.
  Clock::time_point lastByte{};
  while (received < size) {
    auto deadline = totalDeadline;
    // The gap between two bytes counts only once a first byte has come.
    if (received > 0) {
      const auto gapDeadline = lastByte + std::chrono::milliseconds(kInterByteTimeoutMs);
      if (gapDeadline < deadline) deadline = gapDeadline;
    }
    const int waitMs = MillisecondsUntil(deadline);
    // One of the two deadlines has passed: the read times out, and any bytes already received stay
    // in the buffer.
    if (waitMs == 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    // A signal restarts the wait with only the remaining time, because the deadline is absolute.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((pfd.revents & POLLIN) == 0) return false;  // hang-up or error without data
    const ssize_t got = ::read(fd_, buffer + received, size - received);
    if (got > 0) {
      received += static_cast<std::size_t>(got);
      // The 200 ms gap restarts from the latest chunk, not from each byte within it.
      lastByte = Clock::now();
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

std::size_t SerialPort::ReadAvailable(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) {
  if (!IsOpen() || capacity == 0) return 0;
  // A timeoutMs of 0 or less makes MillisecondsUntil return 0 at once, so nothing is read even if
  // data is waiting.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int waitMs = MillisecondsUntil(deadline);
    if (waitMs == 0) return 0;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (pfd.revents & POLLIN) == 0) return 0;
    // Takes a single chunk and does not wait for capacity to fill.
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A zero-byte read or any other error ends the call with 0.
    return 0;
  }
}

bool SerialPort::Write(const std::uint8_t* data, std::size_t size) {
  if (!IsOpen()) return false;
  // A frame is small, so the output queue takes it at once; allow a generous second for a
  // line that drains slowly rather than blocking forever.
  const auto deadline = Clock::now() + std::chrono::seconds(1) +
                        std::chrono::milliseconds(kPerByteTimeoutMs * static_cast<long long>(size));
  std::size_t written = 0;
  while (written < size) {
    // Writes first and polls only when the output queue is full (EAGAIN), so the usual case costs
    // a single write.
    const ssize_t put = ::write(fd_, data + written, size - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A return of 0 falls through to the wait, the same as EAGAIN.
    if (put < 0 && errno != EAGAIN) return false;
    const int waitMs = MillisecondsUntil(deadline);
    if (waitMs == 0) return false;
    pollfd pfd{fd_, POLLOUT, 0};
    // Any poll result other than a real error, including poll's own time-out, loops back to write.
    // The deadline check above then ends the loop.
    if (::poll(&pfd, 1, waitMs) < 0 && errno != EINTR) return false;
  }
  return true;
}

bool SerialPort::Purge() { return IsOpen() && ::tcflush(fd_, TCIOFLUSH) == 0; }

bool SerialPort::DiscardInput() { return IsOpen() && ::tcflush(fd_, TCIFLUSH) == 0; }

bool SerialPort::Close() {
  if (!IsOpen()) return false;
  // Input and output still queued are discarded rather than sent.
  Purge();
  ::ioctl(fd_, TIOCNXCL);
  const int fd = fd_;
  // fd_ becomes -1 before close(), so the port reads as closed even when close() reports an error.
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace serial
