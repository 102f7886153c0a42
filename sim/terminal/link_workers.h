// The links' I/O threads: a pseudo-terminal serial line and a TCP listener. Each
// worker decodes the frames arriving on its link, asks the simulator for the answer
// and writes it back, paced and shaped as the answer's wire plan says.
#pragma once

#include "terminal/terminal_sim.h"
#include "terminal/wire_plan.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

namespace termsim {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // A well-formed frame arrived; `lineBaud` is the speed the line runs at (0: none).
    virtual WirePlan onFrame(LinkId link, const Frame& frame, int lineBaud) = 0;
    virtual void onBadFrame(LinkId link, std::string reason, Bytes bytes) = 0;
};

class LinkWorker {
public:
    LinkWorker(LinkId link, FrameSink& sink);
    virtual ~LinkWorker();
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

protected:
    using ByteWriter = std::function<bool(std::span<const std::uint8_t>)>;

    void start();
    void stop();  // derived destructors call it before closing their descriptors
    virtual void run() = 0;
    bool stopping() const { return stopping_; }
    int wakeFd() const { return wakeFd_; }
    void wake() const;
    void drainWake() const;
    // Waits for `duration`; false when the simulator stops meanwhile.
    bool pause(std::chrono::steady_clock::duration duration) const;
    // Hands every complete frame of the decoder to the sink and writes the answers.
    void processFrames(FrameDecoder& decoder, std::chrono::steady_clock::time_point arrivedAt, int lineBaud,
                       const ByteWriter& write);
    void sendPlan(const WirePlan& plan, std::chrono::steady_clock::time_point arrivedAt, const ByteWriter& write) const;
    // Writes the segment byte by byte, each after its pause. False when the simulator stops or
    // the peer is gone.
    bool trickle(const WireSegment& segment, const ByteWriter& write) const;

    const LinkId link_;
    FrameSink& sink_;

private:
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A pseudo-terminal whose slave side is reachable as <comDir>/COM<n>. The worker
// keeps a slave descriptor of its own, so the line never hangs up between the
// library's commands; inotify tells it when programs open and close the line.
class SerialLineWorker : public LinkWorker {
public:
    SerialLineWorker(LinkId link, FrameSink& sink, int comPort, const std::string& comDir);
    ~SerialLineWorker() override;
    const std::string& symlinkPath() const { return symlinkPath_; }
    // How often the last user has closed the line and the line was reset since.
    std::size_t lineReleases() const { return releases_; }

private:
    void run() override;
    int lineBaud() const;
    bool writeToLine(std::span<const std::uint8_t> bytes);
    void readLine(FrameDecoder& decoder);
    // Counts the openings and closings of the line from the inotify events.
    void countLineUsers();
    // After the last user has closed the line: drops what is left of its requests and
    // lets the next program open the line exclusively.
    void forgetLeftUsers(FrameDecoder& decoder);

    int master_ = -1;
    int ownSlave_ = -1;
    int inotify_ = -1;
    int users_ = 0;
    bool lineLeft_ = false;  // the last user closed the line since forgetLeftUsers
    std::atomic<std::size_t> releases_ = 0;
    std::string slavePath_;
    std::string symlinkPath_;
};

// A TCP listener on one loopback address and port.
class TcpWorker : public LinkWorker {
public:
    TcpWorker(LinkId link, FrameSink& sink, const std::string& address, std::uint16_t port);
    ~TcpWorker() override;
    std::uint16_t port() const { return port_; }
    std::size_t connectionCount() const { return accepted_; }
    // Returns once the listener has taken the new behaviour.
    void setBehaviour(TcpBehaviour behaviour, int connections);

private:
    struct Connection {
        int fd = -1;
        bool silent = false;
        FrameDecoder decoder;
    };

    void run() override;
    void applyBehaviour();
    void openListener(int backlog);
    void closeListener();
    void acceptConnection();
    bool serveConnection(Connection& connection);  // false when it is to be closed

    std::string address_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int filler_ = -1;  // fills the queue of a black-hole listener
    std::vector<Connection> connections_;
    std::atomic<std::size_t> accepted_{0};

    std::mutex mutex_;
    std::condition_variable applied_;
    TcpBehaviour wanted_ = TcpBehaviour::Normal;
    TcpBehaviour current_ = TcpBehaviour::Normal;
    int remaining_ = 0;
    std::uint64_t requestedGeneration_ = 0;
    std::uint64_t appliedGeneration_ = 0;
};

// Whether the address is a dotted IPv4 loopback address (127.0.0.0/8).
bool isLoopbackAddress(const std::string& address);

}  // namespace termsim
