// A serial port with the line settings every device of the system uses: raw mode, 8 data bits,
// no parity, 1 stop bit, no flow control, at a standard baud rate.
//
// Port n ("COM" + n) is `$TESSALY_COM_DIR/COMn` when that variable is set (a symlink to a real
// tty or to a pseudo-terminal), else `/dev/ttyS<n-1>`; n <= 0 names no port. The device is
// opened exclusively (TIOCEXCL plus an advisory lock), so a port held elsewhere fails to open.
//
// Reads wait with fixed time-outs on the monotonic clock: at most 200 ms between two bytes and
// 100 ms per requested byte + 100 ms in all, so a one-byte read gives up after 200 ms.
//
// Each user keeps its own SerialPort; an object is not safe for use from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace serial {

inline constexpr int kInterByteTimeoutMs = 200;
inline constexpr int kPerByteTimeoutMs = 100;
inline constexpr int kReadTimeoutExtraMs = 100;

// The device path of port "COM" + portNumber, or "" when the number names no port.
std::string ComDevicePath(int portNumber);

// True when `baud` is a rate the line can be set to (50 .. 4000000, the standard steps).
bool IsSupportedBaud(int baud);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens port "COM" + portNumber at `baud`. On failure nothing stays open.
  bool Open(int portNumber, int baud);
  // Opens a device by path (Open's second half; also used for devices named directly).
  bool OpenDevice(const std::string& path, int baud);
  bool IsOpen() const { return fd_ >= 0; }

  // Re-applies the line settings with `baud`.
  bool SetBaud(int baud);
  // Reads exactly `size` bytes within the read time-outs. False on time-out, error or a closed
  // line; the bytes that did arrive stay at the start of `buffer`.
  bool Read(std::uint8_t* buffer, std::size_t size);
  // Waits up to `timeoutMs` for input and takes what has arrived, at most `capacity` bytes.
  // Returns the number of bytes taken: 0 on time-out, error or a closed line.
  std::size_t ReadAvailable(std::uint8_t* buffer, std::size_t capacity, int timeoutMs);
  // Writes all `size` bytes. False on error.
  bool Write(const std::uint8_t* data, std::size_t size);
  // Drops whatever waits in the input and output queues.
  bool Purge();
  // Drops whatever waits in the input queue only.
  bool DiscardInput();
  // Purges and closes. False when the port was not open or closing failed.
  bool Close();

 private:
  bool ApplyLineSettings(int baud);

  int fd_ = -1;
};

}  // namespace serial
