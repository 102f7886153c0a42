// A minimal peer for the simulator's tests: opens the serial line or a TCP connection,
// sends raw bytes and collects what comes back.
#pragma once

#include "terminal/terminal_sim.h"

#include <chrono>
#include <string>

namespace termsim::test {

class WireClient {
public:
    static WireClient serial(const std::string& path, int baud = 9600);
    static WireClient tcp(const std::string& address, std::uint16_t port);
    WireClient(WireClient&& other) noexcept;
    ~WireClient();

    void send(const Bytes& bytes) const;
    // Bytes that arrive until a whole frame is in (or the header of one announcing more than
    // 600 bytes), or until nothing came for `quiet` once a first byte is in. The first byte is
    // waited for up to `firstByte`: a reply is expected, and a busy machine may be slow to answer.
    Bytes receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
                  std::chrono::milliseconds firstByte = kReplyWait) const;
    // One request and its reply.
    Bytes exchange(std::uint8_t terminal, std::uint8_t code, const Bytes& payload = {},
                   std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) const;

    static constexpr std::chrono::milliseconds kReplyWait{5000};
    void close();

private:
    explicit WireClient(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A scratch folder for COMn links, removed with the object.
class ComDir {
public:
    ComDir();
    ~ComDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sends a request frame and returns what comes back. Waits until the simulator has handled the
// frame (logged as a request or refused as bad); when it logged no answer to send, a short look
// shows that nothing comes, else the answer is waited for as by WireClient::receive.
Bytes replyTo(const WireClient& client, const TerminalSimulator& sim, const Bytes& frame);
inline bool goesUnanswered(const WireClient& client, const TerminalSimulator& sim, const Bytes& frame)
{
    return replyTo(client, sim, frame).empty();
}

// Waits up to 5 s until the simulator has seen the last program leave the serial line
// `releases` times in all; whether it has.
bool waitForLineReleases(const TerminalSimulator& sim, LinkId line, std::size_t releases);

// L of a received frame (bytes 4 and 5); -1 when too short.
int frameLength(const Bytes& frame);
// Whether the frame's CRC checks out.
bool crcChecks(const Bytes& frame);

}  // namespace termsim::test

namespace termsim::test {
inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}
}  // namespace termsim::test
