#pragma once
// A read that runs on a connection of its own in a thread of its own, so that the window stays
// live while a long statement runs, and that is stopped through the database: PostgreSQL's
// cancel request for the running statement, SQLite's interrupt. The connection is opened like
// the model connection when the read starts and closed when it ends.
#include <QSqlDatabase>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class WorkerRead {
public:
    // `read` runs on the worker's thread with the worker's connection; `stopped` answers true
    // once the read was cancelled (for reads of several statements, between them).
    using Read = std::function<void(const QSqlDatabase& connection, const std::function<bool()>& stopped)>;

    WorkerRead() = default;
    WorkerRead(const WorkerRead&) = delete;
    WorkerRead& operator=(const WorkerRead&) = delete;
    ~WorkerRead();  // waits for the thread

    // Starts `read` on a new connection like `model` (opened on the worker's thread).
    // `finished` is called on the worker's thread when the read has ended and its connection
    // is closed.
    void Start(const QSqlDatabase& model, Read read, std::function<void()> finished);

    // Stops the read: the running statement is cancelled through the database, and `stopped`
    // answers true from now on. From any thread; it may be called again (a statement that
    // began after the last request is cancelled by the next).
    void Cancel();
    bool Cancelled() const { return cancelled_; }

    // Waits for the thread. Then throws the read's error again, unless the read was cancelled;
    // returns false when it was cancelled.
    bool Finish();

private:
    void Run(const QSqlDatabase& model, const Read& read);

    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::mutex handleLock_;
    void* pgCancel_ = nullptr;  // PGcancel of the running connection
    void* sqlite_ = nullptr;    // sqlite3 of the running connection
    std::exception_ptr error_;
    std::function<void()> finished_;
};
