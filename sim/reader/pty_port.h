// Puts a Reader on a pseudo-terminal reachable as <comDir>/COM<n>, the way the
// libraries open "COMn" when TESSALY_COM_DIR is set. A thread reads request
// bytes from the master side, hands complete frames to the reader and writes
// its replies back, optionally paced at a baud rate (10 bits per byte, in both
// directions) so that timings match a real line.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "frame.h"
#include "reader.h"

namespace readersim {

class PtyPort {
public:
    PtyPort(Reader& reader, const std::filesystem::path& comDir, int portNumber);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // 0 turns pacing off (replies are written at once).
    void setPacing(int baud) { pacingBaud_ = baud; }
    const std::filesystem::path& linkPath() const { return link_; }
    // Puts `bytes` on the line towards the library at once, whether or not a library has the
    // port open: what a reader left there (the rest of a reply nobody waits for any more)
    // waits for the library's next open.
    void putOnLine(const Bytes& bytes);
    // Every byte that arrived from the library, frames and stray bytes alike.
    Bytes received() const;
    void clearReceived();

private:
    void run();
    void handleByte(std::uint8_t byte, long long nowNs);
    void sendReply(const Bytes& reply, long long requestStartNs, std::size_t requestBytes);

    Reader& reader_;
    int master_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::filesystem::path link_;
    std::atomic<int> pacingBaud_{0};
    FrameParser parser_;
    long long frameStartNs_ = 0;
    long long lastByteNs_ = 0;
    std::size_t frameBytes_ = 0;
    mutable std::mutex receivedMutex_;
    Bytes received_;
    std::thread thread_;
};

}  // namespace readersim
