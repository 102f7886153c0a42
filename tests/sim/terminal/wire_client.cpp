/*
 * Implements the test peer: a WireClient owns one descriptor, either a serial device in raw mode
 * at a chosen speed or a connected TCP socket. It closes the descriptor on destruction, and a
 * moved-from client holds -1. receive reads until frameEnded sees a whole frame, the peer goes
 * quiet or the stream ends, and exchange is a send followed by a receive. replyTo uses the
 * simulator's frame counter and request log to know that a frame was handled and whether an answer
 * is coming before it listens. ComDir creates and removes a temporary folder, and the last helpers
 * read a frame's length field and check its CRC.
 */
#include "wire_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace termsim::test {

namespace {

speed_t speedOf(int baud)
{
    switch (baud) {
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // Any rate not listed, including the default 9600, maps to B9600.
    default: return B9600;
    }
}

// Whether a whole frame is in, or a header announcing more than any frame carries: nothing more
// of such a frame is waited for, however slowly it comes.
bool frameEnded(const Bytes& bytes)
{
    std::size_t start = 0;
    // Skips bytes until the first FE FE pair. If none is found, start stops two bytes short of the
    // end.
    while (start + 2 < bytes.size() && !(bytes[start] == 0xFE && bytes[start + 1] == 0xFE))
        ++start;
    if (bytes.size() < start + 6)
        return false;
    // L is big-endian in bytes 4 and 5, and a whole frame is 8 bytes plus L. L = 1 needs 9 bytes
    // from the start.
    const std::size_t length = std::size_t{bytes[start + 4]} << 8 | bytes[start + 5];
    return length > kMaxRequestLength || bytes.size() >= start + 8 + length;
}

}  // namespace

WireClient WireClient::serial(const std::string& path, int baud)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    termios settings{};
    tcgetattr(fd, &settings);
    // Raw mode passes every byte unchanged, with no echo or line editing.
    cfmakeraw(&settings);
    cfsetspeed(&settings, speedOf(baud));
    tcsetattr(fd, TCSANOW, &settings);
    return WireClient(fd);
}

WireClient WireClient::tcp(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("connect " + address + ": " + std::strerror(error));
    }
    return WireClient(fd);
}

WireClient::WireClient(WireClient&& other) noexcept : fd_(other.fd_)
{
    // The moved-from client holds -1, so its destructor closes nothing.
    other.fd_ = -1;
}

WireClient::~WireClient()
{
    close();
}

void WireClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void WireClient::send(const Bytes& bytes) const
{
    // send fails on a serial descriptor, which is not a socket, and write is used instead.
    // MSG_NOSIGNAL keeps a closed TCP peer from raising SIGPIPE.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 &&
        ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("send failed");
}

Bytes WireClient::receive(std::chrono::milliseconds quiet, std::chrono::milliseconds firstByte) const
{
    Bytes bytes;
    for (;;) {
        pollfd in{fd_, POLLIN, 0};
        // Only the first byte may take up to firstByte. Every later gap is cut off after quiet.
        const auto wait = bytes.empty() ? firstByte : quiet;
        if (::poll(&in, 1, static_cast<int>(wait.count())) <= 0)
            return bytes;
        std::uint8_t buffer[1024];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // A read of 0 means the peer closed. What has arrived so far is returned.
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (frameEnded(bytes))
            return bytes;
    }
}

Bytes WireClient::exchange(std::uint8_t terminal, std::uint8_t code, const Bytes& payload,
                           std::chrono::milliseconds quiet) const
{
    send(encodeFrame(terminal, code, payload));
    return receive(quiet);
}

ComDir::ComDir()
{
    char pattern[] = "/tmp/termsim-com-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ComDir::~ComDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Bytes replyTo(const WireClient& client, const TerminalSimulator& sim, const Bytes& frame)
{
    const std::uint64_t taken = sim.framesTaken();
    const std::size_t logged = sim.requests().size();
    client.send(frame);
    // Returns nothing if the simulator has not counted one more frame taken within kReplyWait.
    if (!sim.waitForFramesTaken(taken + 1, WireClient::kReplyWait))
        return {};
    // A request is logged with the bytes sent back before they go out.
    const auto log = sim.requests();
    // A new log entry with a reply means bytes are on their way, so the full wait applies.
    // Otherwise a 150 ms look is enough.
    if (log.size() > logged && !log.back().reply.empty())
        return client.receive();
    const std::chrono::milliseconds quiet(150);
    return client.receive(quiet, quiet);
}

bool waitForLineReleases(const TerminalSimulator& sim, LinkId line, std::size_t releases)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Checks every 5 ms for up to 5 s.
    while (sim.lineReleases(line) < releases && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sim.lineReleases(line) >= releases;
}

int frameLength(const Bytes& frame)
{
    // Big-endian L from bytes 4 and 5.
    return frame.size() < 6 ? -1 : (frame[4] << 8 | frame[5]);
}

bool crcChecks(const Bytes& frame)
{
    // The CRC over everything from byte 3 to the end, including the stored CRC, must come out
    // zero.
    return frame.size() > 3 && crc16(std::span(frame).subspan(3)) == 0;
}

}  // namespace termsim::test
