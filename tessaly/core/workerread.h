#pragma once
// A read that runs on a connection of its own in a thread of its own, so that the window stays
// live while a long statement runs, and that is stopped through the database: PostgreSQL's
// cancel request for the running statement, SQLite's interrupt. The reads of the process run
// one after another on one reading thread, whose connection is opened like the model
// connection on first use, kept for the next read (a new server process costs PostgreSQL
// some 30 ms of set-up and cold caches), opened again when the model names another database
// or the connection broke, and closed by `CloseWorkerConnection` (DisconnectDB calls it).
// A read that must not wait behind the others (a list's totals beside a running summary)
// runs on a `ReadingLane` of its own instead: a reading thread and a connection of its own.
#include <QSqlDatabase>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class ReadingThread;

// How long a cancel waits before it is sent again (a statement that began after the last
// request, or one that a PostgreSQL server received after the cancel).
inline constexpr int kCancelAgainMs = 100;

// How long a lane's connection waits for its next read before it gives back the memory of its
// page cache (ReleaseCacheMemory). A read that follows within it (a refresh, the same search
// again) finds its pages in memory; a lane left idle, such as an open list that stopped
// counting, does not hold up to 64 MiB until its owner ends.
inline constexpr std::chrono::seconds kLaneIdleRelease{30};

// A reading thread with a connection of its own. The connection is opened at the lane's first
// read and kept for the next; once no read has run for kLaneIdleRelease (each read starts the
// wait again) it gives its cache memory back. The lane's end waits for its reads (cancel them
// first) and closes the connection on its thread.
class ReadingLane {
public:
    ReadingLane();
    ~ReadingLane();
    ReadingLane(const ReadingLane&) = delete;
    ReadingLane& operator=(const ReadingLane&) = delete;

    // Ends the idle wait at once (tests): when a read has run since the connection last gave
    // its memory back, it does so now, after the reads queued; returns once it has.
    void ReleaseIdleMemoryNow();

private:
    friend class WorkerRead;
    std::unique_ptr<ReadingThread> thread_;
};

class WorkerRead {
public:
    // `read` runs on the reading thread with its connection; `stopped` answers true once the
    // read was cancelled (for reads of several statements, between them).
    using Read = std::function<void(const QSqlDatabase& connection, const std::function<bool()>& stopped)>;

    WorkerRead() = default;
    WorkerRead(const WorkerRead&) = delete;
    WorkerRead& operator=(const WorkerRead&) = delete;
    ~WorkerRead();  // cancels and waits for a read still running

    // Starts `read` on the reading thread's connection to the database of `model` (the
    // lane's, when one is given). `finished` is called on the reading thread when the read
    // has ended, also when it was cancelled before it began.
    void Start(const QSqlDatabase& model, Read read, std::function<void()> finished, ReadingLane* lane = nullptr);

    // Stops the read: its running statement is cancelled through the database, and `stopped`
    // answers true from now on. From any thread; it may be called again (a statement that
    // began after the last request is cancelled by the next).
    void Cancel();
    bool Cancelled() const;

    // Waits for the read. Then throws the read's error again, unless the read was cancelled;
    // returns false when it was cancelled.
    bool Finish();

    struct Job;

private:
    bool Done() const;

    ReadingThread* thread_ = nullptr;
    std::shared_ptr<Job> job_;
};

// Closes the reading thread's connection (on that thread) and ends the thread; the next read
// starts them again.
void CloseWorkerConnection();
