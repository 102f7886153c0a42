/*
 * Runs one I/O thread per link. The LinkWorker base owns the thread, a stop flag and an eventfd
 * that interrupts its waits; SerialLineWorker and TcpWorker each poll their own descriptors in
 * run(). Received bytes go into a FrameDecoder, and processFrames drains it: each good frame goes
 * to the FrameSink, each damaged one to onBadFrame. sendPlan then writes the returned WirePlan
 * either at once or paced at the plan's baud rate. The serial worker tracks programs opening and
 * closing the pseudo-terminal through inotify and resets the line when the last one leaves, while
 * the TCP worker switches its listener between behaviours requested from other threads, using a
 * mutex and generation counters. Derived constructors call start() last and destructors call
 * stop() before closing descriptors, because the thread uses those descriptors.
 */
#include "terminal/link_workers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace termsim {

namespace {

using Clock = std::chrono::steady_clock;
// A request whose bytes stop arriving for this long is given up with skipPartialFrame, so
// SerialLineWorker::run polls with this timeout only while bytes are buffered.
constexpr auto kPartialFrameTimeout = std::chrono::milliseconds(500);
// At 9600 baud a byte therefore takes 10/9600 s, about 1.04 ms.
constexpr int kBitsPerByte = 10;  // start, 8 data, stop

[[noreturn]] void failSystem(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Rounds up, so a wait never ends before its deadline, and clamps to 0..60000 ms so the value fits
// poll's int argument; a negative duration gives 0.
int pollTimeoutMs(Clock::duration duration)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

Clock::duration byteTime(int baud)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(kBitsPerByte) / baud));
}

// Maps a termios speed code to bits per second; a code not in the table gives 0, which lineBaud
// passes to the sink as no known speed.
int baudOfSpeed(speed_t speed)
{
    static const std::pair<speed_t, int> speeds[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
        {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
        {B921600, 921600},
    };
    for (const auto& [code, baud] : speeds) {
        if (code == speed)
            return baud;
    }
    return 0;
}

}  // namespace

bool isLoopbackAddress(const std::string& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// ---- LinkWorker ----

LinkWorker::LinkWorker(LinkId link, FrameSink& sink) : link_(link), sink_(sink)
{
    // A nonblocking eventfd: wake() adds to its counter, which makes any poll that includes it
    // return, and drainWake resets the counter with one read.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        failSystem("eventfd");
}

LinkWorker::~LinkWorker()
{
    stop();
    ::close(wakeFd_);
}

void LinkWorker::start()
{
    thread_ = std::thread([this] { run(); });
}

void LinkWorker::stop()
{
    // The flag is set before the wake, so the thread sees it once it leaves poll or ppoll. Calling
    // stop a second time, as the base destructor does after a derived one, only finds the thread
    // already joined.
    stopping_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
}

void LinkWorker::wake() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void LinkWorker::drainWake() const
{
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t got = ::read(wakeFd_, &value, sizeof value);
}

// Loops because ppoll returns early on a wake or a signal; each round recomputes the time left,
// returns true once the deadline has passed, and returns false as soon as stopping_ is set.
bool LinkWorker::pause(Clock::duration duration) const
{
    const auto until = Clock::now() + duration;
    while (!stopping_) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        // ppoll takes the wait to the nanosecond: at high baud rates a byte lasts well under a
        // millisecond, and rounding each pause up would make paced replies late.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd wakeOnly{wakeFd_, POLLIN, 0};
        ::ppoll(&wakeOnly, 1, &wait, nullptr);
    }
    return false;
}

void LinkWorker::processFrames(FrameDecoder& decoder, Clock::time_point arrivedAt, int lineBaud,
                               const ByteWriter& write)
{
    // Runs until next() gives neither a frame nor an error, so several frames fed in one read are
    // all answered, and a damaged frame does not stop the search for the frames behind it.
    for (;;) {
        FrameDecoder::Result result = decoder.next();
        if (!result.error.empty()) {
            sink_.onBadFrame(link_, std::move(result.error), std::move(result.errorBytes));
            continue;
        }
        if (!result.frame)
            return;
        // Each frame's answer is fully sent before the next frame is decoded, so replies keep the
        // order of the requests.
        const WirePlan plan = sink_.onFrame(link_, *result.frame, lineBaud);
        sendPlan(plan, arrivedAt, write);
    }
}

void LinkWorker::sendPlan(const WirePlan& plan, Clock::time_point arrivedAt, const ByteWriter& write) const
{
    if (plan.silent())
        return;
    // Unpaced: each segment waits its pauseBefore and then writes all its bytes at once, while
    // trickled segments go byte by byte. A failed write or a stop abandons the rest of the plan.
    if (plan.baud <= 0) {
        for (const WireSegment& segment : plan.segments) {
            if (segment.trickled ? !trickle(segment, write) : !pause(segment.pauseBefore) || !write(segment.bytes))
                return;
        }
        return;
    }
    // Paced: the request takes its wire time to arrive, then each reply byte is
    // handed over when its last bit would have crossed the line.
    const Clock::duration perByte = byteTime(plan.baud);
    // The reply cannot start before the request itself has crossed the line: for a 9-byte request
    // at 9600 baud, the first reply byte is due about 9.4 ms after the bytes were read.
    Clock::time_point start = arrivedAt + perByte * static_cast<long>(plan.requestSize);
    for (const WireSegment& segment : plan.segments) {
        if (segment.trickled) {
            // Its pauses are far longer than a byte's wire time.
            if (!trickle(segment, write))
                return;
            // After a trickle, pacing restarts from now, because the trickled pauses have already
            // overrun any wire-time schedule.
            start = Clock::now();
            continue;
        }
        // If the schedule has fallen behind, it restarts from now instead of bursting out the
        // backlog, and the segment's own pause is added on top.
        start = std::max(start, Clock::now()) + segment.pauseBefore;
        std::size_t sent = 0;
        while (sent < segment.bytes.size()) {
            const auto now = Clock::now();
            // due counts the bytes whose full wire time has elapsed since start: 2.5 byte times
            // after start gives 2, so bytes 0 and 1 are written and byte 2 waits.
            const auto due = now < start ? 0 : static_cast<std::size_t>((now - start) / perByte);
            const std::size_t upTo = std::min(segment.bytes.size(), due);
            if (upTo > sent) {
                if (!write(std::span(segment.bytes).subspan(sent, upTo - sent)))
                    return;
                sent = upTo;
                continue;
            }
            // Sleeps until the end time of the next byte, which is start plus (sent + 1) byte
            // times, then recomputes what is due.
            if (!pause(start + perByte * static_cast<long>(sent + 1) - now))
                return;
        }
        // The next segment's schedule begins where this segment's last byte ended, before that
        // segment's own pause is added.
        start += perByte * static_cast<long>(segment.bytes.size());
    }
}

bool LinkWorker::trickle(const WireSegment& segment, const ByteWriter& write) const
{
    for (std::size_t at = 0; at < segment.bytes.size(); ++at) {
        if (!pause(segment.pauseBefore) || !write(std::span(segment.bytes).subspan(at, 1)))
            return false;
    }
    return true;
}

// ---- SerialLineWorker ----

SerialLineWorker::SerialLineWorker(LinkId link, FrameSink& sink, int comPort, const std::string& comDir)
    : LinkWorker(link, sink)
{
    if (comPort <= 0)
        throw std::invalid_argument("COM port numbers start at 1");
    if (comDir.empty())
        throw std::invalid_argument("no folder for the COM port links (set TESSALY_COM_DIR)");
    // The master is this side of the line; the slave is what programs open through the COM link.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        failSystem("pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        failSystem("ptsname");
    slavePath_ = name;
    ownSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (ownSlave_ < 0)
        failSystem("opening " + slavePath_);

    termios settings{};
    // Raw mode passes bytes unchanged, with no echo and no line editing. 9600 is only the starting
    // speed until a program sets another, which lineBaud reads back.
    if (tcgetattr(ownSlave_, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetspeed(&settings, B9600);
        tcsetattr(ownSlave_, TCSANOW, &settings);
    }

    // Watched after our own opening, so only other programs are counted.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || inotify_add_watch(inotify_, slavePath_.c_str(), IN_OPEN | IN_CLOSE) < 0)
        failSystem("inotify on " + slavePath_);

    symlinkPath_ = comDir + "/COM" + std::to_string(comPort);
    struct stat existing{};
    // An existing link at this path is replaced, but a regular file or a directory there is
    // refused rather than deleted.
    if (lstat(symlinkPath_.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode))
            throw std::runtime_error(symlinkPath_ + " exists and is not a link");
        ::unlink(symlinkPath_.c_str());
    }
    if (::symlink(slavePath_.c_str(), symlinkPath_.c_str()) != 0)
        failSystem("symlink " + symlinkPath_);
    // The thread starts only after every descriptor and the link exist, because run() uses them at
    // once.
    start();
}

SerialLineWorker::~SerialLineWorker()
{
    stop();
    ::unlink(symlinkPath_.c_str());
    ::close(inotify_);
    ::close(ownSlave_);
    ::close(master_);
}

// Read on each call, so a speed that a program sets after opening the line paces the replies that
// follow.
int SerialLineWorker::lineBaud() const
{
    termios settings{};
    if (tcgetattr(ownSlave_, &settings) != 0)
        return 0;
    return baudOfSpeed(cfgetospeed(&settings));
}

void SerialLineWorker::countLineUsers()
{
    // Aligned so that the inotify_event headers in the buffer can be read in place.
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(inotify_, events, sizeof events);
        if (got <= 0)
            return;
        // Each event is a fixed header followed by len bytes of name, so the loop steps by both.
        // users_ never drops below zero, and lineLeft_ is set only when a close brings the count
        // to zero.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_OPEN)
                ++users_;
            if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && users_ > 0 && --users_ == 0)
                lineLeft_ = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void SerialLineWorker::forgetLeftUsers(FrameDecoder& decoder)
{
    // Nothing to do until the count has reached zero with no one having reopened the line.
    if (!lineLeft_ || users_ > 0)
        return;
    // The bytes a program wrote just before closing may not be readable yet: the pseudo-terminal
    // hands them to our side through a kernel work item, which poll() does not wait for but a
    // read does. Read them now, so that nothing the program left behind turns up after the
    // release, where it would pass for the start of the next program's request.
    readLine(decoder);
    if (users_ > 0)
        return;  // a program opened the line meanwhile: the release waits for it to go
    lineLeft_ = false;
    // Like a real port: what was on the line while nobody listened is gone, and a
    // program killed mid-frame leaves no half request behind.
    decoder.reset();
    // Discards input still queued on the slave, then clears the exclusive-use flag a program may
    // have set, so the next program's open is not refused.
    tcflush(ownSlave_, TCIFLUSH);
    ::ioctl(ownSlave_, TIOCNXCL);
    ++releases_;
}

bool SerialLineWorker::writeToLine(std::span<const std::uint8_t> bytes)
{
    countLineUsers();
    if (users_ == 0)
        return false;  // nobody has the line open: the bytes go nowhere
    while (!bytes.empty()) {
        // The master is nonblocking: on EAGAIN the loop waits up to 200 ms for room and then
        // reports failure, which abandons the rest of the current plan.
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EAGAIN && errno != EINTR)
                return false;
            pollfd line{master_, POLLOUT, 0};
            if (::poll(&line, 1, 200) <= 0)
                return false;
            continue;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

void SerialLineWorker::readLine(FrameDecoder& decoder)
{
    std::uint8_t buffer[1024];
    for (;;) {
        // Reads until the nonblocking master is empty, answering frames after each chunk; the
        // arrival time is taken per chunk, so pacing counts from when those bytes came in.
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0)
            return;
        const auto arrivedAt = Clock::now();
        decoder.feed(std::span(buffer, static_cast<std::size_t>(got)));
        processFrames(decoder, arrivedAt, lineBaud(),
                      [this](std::span<const std::uint8_t> bytes) { return writeToLine(bytes); });
    }
}

void SerialLineWorker::run()
{
    FrameDecoder decoder;
    while (!stopping()) {
        pollfd fds[3] = {{wakeFd(), POLLIN, 0}, {inotify_, POLLIN, 0}, {master_, POLLIN, 0}};
        // Waits forever while the decoder is empty; with part of a frame buffered, poll gives up
        // after 500 ms, and that counts as the request having stopped.
        const int timeout = decoder.hasPartialFrame() ? pollTimeoutMs(kPartialFrameTimeout) : -1;
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready == 0) {
            // A request that stopped half-way: drop it, but keep any whole frame behind it.
            decoder.skipPartialFrame();
            processFrames(decoder, Clock::now(), lineBaud(),
                          [this](std::span<const std::uint8_t> bytes) { return writeToLine(bytes); });
            continue;
        }
        // A wake only interrupts poll, so that stopping() is checked again.
        if (fds[0].revents)
            drainWake();
        if (fds[1].revents)
            countLineUsers();
        if (fds[2].revents & POLLIN)
            readLine(decoder);
        // Called every round after the read, so a release happens only after this round's bytes
        // have been handled.
        forgetLeftUsers(decoder);
    }
}

// ---- TcpWorker ----

TcpWorker::TcpWorker(LinkId link, FrameSink& sink, const std::string& address, std::uint16_t port)
    : LinkWorker(link, sink), address_(address), port_(port)
{
    if (!isLoopbackAddress(address))
        throw std::invalid_argument("the terminal simulator listens on loopback addresses only: " + address);
    // Port 0 lets the kernel choose a port; openListener stores the port that was actually bound.
    openListener(SOMAXCONN);
    start();
}

TcpWorker::~TcpWorker()
{
    stop();
    for (Connection& connection : connections_)
        ::close(connection.fd);
    closeListener();
}

void TcpWorker::openListener(int backlog)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        failSystem("socket");
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port_);
    inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
        failSystem("bind " + address_ + ":" + std::to_string(port_));
    if (::listen(listener_, backlog) != 0)
        failSystem("listen");
    socklen_t size = sizeof where;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
    // Reading back the bound port turns a requested port 0 into the real one, which port() then
    // reports.
    port_ = ntohs(where.sin_port);
    if (backlog == 0) {
        // One connection that is never accepted fills the queue; the kernel then drops
        // every further SYN, so connecting never completes.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            failSystem("filling the black-hole listener");
    }
}

void TcpWorker::closeListener()
{
    if (filler_ >= 0)
        ::close(filler_);
    if (listener_ >= 0)
        ::close(listener_);
    filler_ = listener_ = -1;
}

void TcpWorker::setBehaviour(TcpBehaviour behaviour, int connections)
{
    // Called from another thread: the request is recorded under the mutex and the worker is woken.
    // The caller then blocks until applyBehaviour has reached this generation or the worker stops.
    std::unique_lock lock(mutex_);
    wanted_ = behaviour;
    remaining_ = connections;
    const std::uint64_t generation = ++requestedGeneration_;
    wake();
    applied_.wait(lock, [&] { return appliedGeneration_ >= generation || stopping(); });
}

void TcpWorker::applyBehaviour()
{
    std::lock_guard lock(mutex_);
    // Several setBehaviour calls made before the worker wakes are applied once, using the latest
    // wanted_.
    if (appliedGeneration_ == requestedGeneration_)
        return;
    const bool wantsListener = wanted_ != TcpBehaviour::Refuse;
    const bool wantsBlackHole = wanted_ == TcpBehaviour::BlackHole;
    const bool hasBlackHole = current_ == TcpBehaviour::BlackHole;
    // The listener is rebuilt only when needed: closed for Refuse, reopened with backlog 0 or
    // SOMAXCONN when switching into or out of BlackHole, or opened when it was closed. Other
    // changes keep the existing listener and its queued connections.
    if (!wantsListener || wantsBlackHole != hasBlackHole || listener_ < 0) {
        closeListener();
        if (wantsListener)
            openListener(wantsBlackHole ? 0 : SOMAXCONN);
    }
    current_ = wanted_;
    appliedGeneration_ = requestedGeneration_;
    applied_.notify_all();
}

void TcpWorker::acceptConnection()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ++accepted_;
    TcpBehaviour behaviour;
    {
        std::lock_guard lock(mutex_);
        behaviour = current_;
        // remaining_ counts connections for AcceptThenClose and AcceptSilent, and when it reaches
        // zero the behaviour returns to Normal. A count of zero or less keeps the behaviour for
        // every connection.
        if ((behaviour == TcpBehaviour::AcceptThenClose || behaviour == TcpBehaviour::AcceptSilent) &&
            remaining_ > 0 && --remaining_ == 0) {
            current_ = wanted_ = TcpBehaviour::Normal;
        }
    }
    if (behaviour == TcpBehaviour::AcceptThenClose) {
        ::close(fd);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection connection;
    connection.fd = fd;
    // A silent connection is read and drained but never answered.
    connection.silent = behaviour == TcpBehaviour::AcceptSilent;
    connections_.push_back(std::move(connection));
}

bool TcpWorker::serveConnection(Connection& connection)
{
    std::uint8_t buffer[1024];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed. EAGAIN ends this round and keeps the connection, while any
        // other error closes it.
        if (got == 0)
            return false;
        if (got < 0)
            return errno == EAGAIN || errno == EINTR;
        if (connection.silent)
            continue;
        connection.decoder.feed(std::span(buffer, static_cast<std::size_t>(got)));
        const int fd = connection.fd;
        bool open = true;
        // TCP has no line speed, so lineBaud is 0 here.
        processFrames(connection.decoder, Clock::now(), 0, [&](std::span<const std::uint8_t> bytes) {
            while (open && !bytes.empty()) {
                const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno == EAGAIN || errno == EINTR) {
                        pollfd out{fd, POLLOUT, 0};
                        ::poll(&out, 1, 100);
                        continue;
                    }
                    // Any other send error marks the connection closed; the writer returns false,
                    // which ends the plan, and serveConnection then reports the connection for
                    // closing.
                    open = false;
                    break;
                }
                bytes = bytes.subspan(static_cast<std::size_t>(sent));
            }
            return open;
        });
        if (!open)
            return false;
    }
}

void TcpWorker::run()
{
    while (!stopping()) {
        // The poll set is rebuilt each round because the listener and the connections change.
        // Index 0 is always the wake descriptor, index 1 is the listener when listening, and then
        // comes one entry per connection in order.
        std::vector<pollfd> fds{{wakeFd(), POLLIN, 0}};
        // A black-hole listener is never accepted from: its queue must stay full.
        const bool listening = listener_ >= 0 && current_ != TcpBehaviour::BlackHole;
        if (listening)
            fds.push_back({listener_, POLLIN, 0});
        for (const Connection& connection : connections_)
            fds.push_back({connection.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            drainWake();
            applyBehaviour();
            // Connections are not served this round; their readiness will show again at the next
            // poll.
            continue;  // the listener may have changed
        }
        const std::size_t first = listening ? 2 : 1;
        if (listening && fds[1].revents)
            acceptConnection();
        // Walks backwards, so erasing a closed connection does not shift the connections still to
        // visit. A connection accepted this round has no poll entry, and the bound check skips it.
        for (std::size_t i = connections_.size(); i-- > 0;) {
            if (first + i >= fds.size() || !fds[first + i].revents)
                continue;
            if (!serveConnection(connections_[i])) {
                ::close(connections_[i].fd);
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // After the loop ends, this wakes any setBehaviour caller still waiting, since its predicate
    // also accepts stopping().
    std::lock_guard lock(mutex_);
    applied_.notify_all();
}

}  // namespace termsim
