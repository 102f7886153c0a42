/*
 * Carries frames to one terminal over a serial port or a TCP socket, chosen at each Open through
 * tcp_. Send goes straight to the chosen transport. Receiving goes through ReadByte, which hands
 * out bytes from input_ and calls FillInput to refill the buffer with one chunk when it is empty.
 * Open and Close both reset the buffer, so bytes from an earlier connection never reach a new
 * frame. Each FillInput waits at most one link wait: 100 + 100 = 200 ms on serial, 3 s on TCP.
 */
#include "pellick/terminal_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace pellick {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`. False on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up so that a sub-millisecond remainder still waits. The absolute deadline keeps the
    // original limit across EINTR retries.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // An error or hang-up condition also counts as ready here, so the caller's next call has to
    // detect the failure.
    return ready > 0;
  }
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

// Only the socket is closed here, without the pause that CloseTcp takes; port_ closes itself in
// its own destructor.
TerminalLink::~TerminalLink() {
  if (socket_ >= 0) ::close(socket_);
}

bool TerminalLink::Open(const LinkSettings& settings) {
  // A link of either kind that is still open is closed first, and for TCP that includes the 100 ms
  // pause.
  if (port_.IsOpen() || socket_ >= 0) Close();
  inputStart_ = inputEnd_ = 0;
  tcp_ = !settings.IsSerial();
  if (tcp_) return OpenTcp(settings);
  return port_.Open(settings.portNumber, settings.baudOrPort);
}

bool TerminalLink::OpenTcp(const LinkSettings& settings) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(settings.TcpPort());
  // Strictly a dotted-quad address: no name is ever looked up.
  if (::inet_pton(AF_INET, settings.address, &peer.sin_addr) != 1) return false;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTcpConnectTimeoutMs);
  // The socket is non-blocking, so connect usually reports EINPROGRESS, and completion is awaited
  // for up to 3 s.
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  if (!connected && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
    // A refused connection also shows as writable: only SO_ERROR tells.
    int error = 0;
    socklen_t size = sizeof error;
    connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  const timeval receiveTimeout{kTcpReceiveTimeoutMs / 1000, (kTcpReceiveTimeoutMs % 1000) * 1000};
  // The socket is switched back to blocking after connect. SO_RCVTIMEO bounds blocking receives,
  // while FillInput itself relies on poll and MSG_DONTWAIT.
  if (!connected || !SetBlocking(fd, true) ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) != 0) {
    ::close(fd);
    return false;
  }
  socket_ = fd;
  return true;
}

bool TerminalLink::Close() {
  inputStart_ = inputEnd_ = 0;
  // Uses tcp_ from the last Open; a link that is already closed returns false.
  if (tcp_) return CloseTcp();
  return port_.Close();
}

bool TerminalLink::CloseTcp() {
  if (socket_ < 0) return false;
  ::close(socket_);
  socket_ = -1;
  // Every Close of a TCP link costs this fixed 100 ms sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(kTcpPauseAfterCloseMs));
  return true;
}

bool TerminalLink::Send(const std::uint8_t* data, std::size_t size) {
  if (!tcp_) return port_.Write(data, size);
  if (socket_ < 0) return false;
  std::size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL: a terminal that closed the connection must not end the program.
    const ssize_t put = ::send(socket_, data + sent, size - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    // A return of 0 ends the send as a failure rather than being retried.
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

bool TerminalLink::ReadByte(std::uint8_t& byte) {
  // The buffer is refilled only when every byte in it has been handed out.
  if (inputStart_ == inputEnd_ && !FillInput()) return false;
  byte = input_[inputStart_++];
  return true;
}

bool TerminalLink::FillInput() {
  // Reset first, so a failed refill leaves the buffer empty.
  inputStart_ = inputEnd_ = 0;
  if (!tcp_) {
    // Takes up to 256 bytes at once; later ReadByte calls are served from input_ with no wait.
    inputEnd_ = port_.ReadAvailable(input_.data(), input_.size(), serial::kPerByteTimeoutMs +
                                                                     serial::kReadTimeoutExtraMs);
    return inputEnd_ > 0;
  }
  if (socket_ < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTcpReceiveTimeoutMs);
  for (;;) {
    if (!WaitFor(socket_, POLLIN, deadline)) return false;
    // If recv finds nothing despite poll's report, EAGAIN sends the loop back to wait for the
    // remaining time.
    const ssize_t got = ::recv(socket_, input_.data(), input_.size(), MSG_DONTWAIT);
    if (got > 0) {
      inputEnd_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return false;  // closed by the terminal, or an error
  }
}

}  // namespace pellick
