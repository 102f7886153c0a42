/*
 * Serves the simulated reader on a pseudo-terminal. The constructor opens the master side, makes
 * the slave raw, points DIR/COMN at the slave and starts a thread. That thread polls the master
 * and a stop pipe. It records every byte in received_ under receivedMutex_, feeds it to the frame
 * parser, hands each complete frame to the Reader and writes back any non-empty reply. The
 * destructor signals the stop pipe and joins the thread before closing the descriptors.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace readersim {

namespace {

// A frame left unfinished for this long is dropped, as the reader's firmware
// does after a pause inside a frame.
constexpr long long kFrameGapNs = 300'000'000;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Waits for an absolute deadline on the monotonic clock and retries after a signal, so the wait is
// never cut short. clock_nanosleep returns its error instead of setting errno.
void sleepUntil(long long deadlineNs) {
    const timespec until{static_cast<time_t>(deadlineNs / 1'000'000'000LL), static_cast<long>(deadlineNs % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// The master is non-blocking: on EAGAIN it waits up to 10 ms for room and retries, and any other
// error drops the rest.
void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 10);
                continue;
            }
            return;  // the library closed its side; the reply is lost as on a real line
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyPort::PtyPort(Reader& reader, const std::filesystem::path& comDir, int portNumber)
    : reader_(reader), link_(comDir / ("COM" + std::to_string(portNumber))) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) throwErrno("posix_openpt");
    char slaveName[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, slaveName, sizeof slaveName) != 0) {
        ::close(master_);
        throwErrno("pseudo-terminal set-up");
    }
    // Raw line from the start, so that nothing is echoed before the library
    // has set its own line settings.
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios settings{};
        if (::tcgetattr(slave, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(slave, TCSANOW, &settings);
        }
        ::close(slave);
    }
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(master_);
        throwErrno("pipe2");
    }
    // An existing link is removed first because create_symlink fails when the path exists.
    std::filesystem::create_directories(comDir);
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    std::filesystem::create_symlink(slaveName, link_);
    // Started last, once the master, the stop pipe and the link exist.
    thread_ = std::thread([this] { run(); });
}

// The byte wakes the thread's poll. join comes before the descriptors close, so the thread never
// uses a closed one.
PtyPort::~PtyPort() {
    const char stop = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &stop, 1);
    thread_.join();
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::close(master_);
}

void PtyPort::putOnLine(const Bytes& bytes) { writeAll(master_, bytes.data(), bytes.size()); }

Bytes PtyPort::received() const {
    std::lock_guard lock(receivedMutex_);
    return received_;
}

void PtyPort::clearReceived() {
    std::lock_guard lock(receivedMutex_);
    received_.clear();
}

void PtyPort::run() {
    std::uint8_t buffer[512];
    for (;;) {
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {master_, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR) return;
        // Any event on the stop pipe ends the thread.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            const long long now = monotonicNs();
            // All bytes of one read share one timestamp.
            for (ssize_t i = 0; i < n; ++i) handleByte(buffer[i], now);
            if (n > 0) continue;
        }
        // With no process holding the slave open, the master reports a hangup without data; the
        // pause keeps this loop from spinning.
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            // No library has the line open: look again shortly.
            ::usleep(100);
        }
    }
}

void PtyPort::handleByte(std::uint8_t byte, long long nowNs) {
    {
        std::lock_guard lock(receivedMutex_);
        received_.push_back(byte);
    }
    // A frame is dropped when more than 300 ms pass between two of its bytes. For example, FE, a
    // 400 ms pause, then FE 02 restarts the preamble count.
    if (parser_.insideFrame() && nowNs - lastByteNs_ > kFrameGapNs) parser_.reset();
    lastByteNs_ = nowNs;
    // frameStartNs_ and frameBytes_ restart on any byte that arrives while the parser is hunting
    // with no FE counted, so they cover the whole request, preamble included.
    if (!parser_.insideFrame()) {
        frameStartNs_ = nowNs;
        frameBytes_ = 0;
    }
    ++frameBytes_;
    if (parser_.feed(byte) != FrameParser::Outcome::Complete) return;
    const Bytes reply = reader_.handle(parser_.frame());
    if (!reply.empty()) sendReply(reply, frameStartNs_, frameBytes_);
}

void PtyPort::sendReply(const Bytes& reply, long long requestStartNs, std::size_t requestBytes) {
    const int baud = pacingBaud_;
    if (baud <= 0) {
        writeAll(master_, reply.data(), reply.size());
        return;
    }
    // Ten bit times per byte: at 9600 baud one byte takes 1,041,666 ns.
    const long long byteNs = 10'000'000'000LL / baud;
    // The request has fully arrived only once its bytes would have crossed the line.
    long long at = std::max(monotonicNs(), requestStartNs + static_cast<long long>(requestBytes) * byteNs);
    for (std::uint8_t byte : reply) {
        at += byteNs;
        sleepUntil(at);
        writeAll(master_, &byte, 1);
    }
}

}  // namespace readersim
