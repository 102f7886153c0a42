#include "core/workerread.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/connectionmemory.h"
#include "core/database.h"
#include "core/openstatements.h"
#include "core/reconnection.h"
#include "core/rowcursor.h"

struct WorkerRead::Job {
    QSqlDatabase model;
    QString identity;  // the database the model reaches
    Read read;
    std::function<void()> finished;
    std::atomic<bool> cancelled{false};
    bool done = false;  // under the thread's lock
    std::exception_ptr error;
};

namespace {

const QString kWorkerConnectionName = QStringLiteral("tessaly_worker");

// Virtual machine steps of SQLite between two looks at the running job's cancel flag.
constexpr int kProgressSteps = 10000;

QString DatabaseIdentity(const QSqlDatabase& connection)
{
    return QStringList{connection.driverName(), connection.hostName(), QString::number(connection.port()),
                       connection.databaseName(), connection.userName()}
        .join(QLatin1Char('|'));
}

} // namespace

// A reading thread: one job at a time, on its connection. With `idleRelease` the connection
// gives its cache memory back once no job has run for that long.
class ReadingThread {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReadingThread(QString connectionName, std::optional<Clock::duration> idleRelease = std::nullopt)
        : connectionName_(std::move(connectionName))
        , idleRelease_(idleRelease)
    {
    }

    // The process's reading thread, whose connection is closed while Qt still runs, whatever
    // the program's exit.
    static ReadingThread& Instance()
    {
        static ReadingThread thread(kWorkerConnectionName);
        static const bool closedAtExit = [] {
            qAddPostRoutine(CloseWorkerConnection);
            return true;
        }();
        Q_UNUSED(closedAtExit);
        return thread;
    }

    // At the end of the process without CloseWorkerConnection (Qt's connections may be gone
    // by now): the thread is left to the process's end.
    ~ReadingThread()
    {
        if (thread_.joinable())
            thread_.detach();
    }

    void Post(const std::shared_ptr<WorkerRead::Job>& job)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!thread_.joinable()) {
            quit_ = false;
            thread_ = std::thread([this] { Loop(); });
        }
        jobs_.push_back(job);
        changed_.notify_all();
    }

    void Wait(const std::shared_ptr<WorkerRead::Job>& job)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return job->done; });
    }

    // Waits for the job at most `ms` milliseconds; true when it has ended.
    bool WaitFor(const std::shared_ptr<WorkerRead::Job>& job, int ms)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return job->done; });
    }

    bool Done(const std::shared_ptr<WorkerRead::Job>& job)
    {
        std::lock_guard<std::mutex> hold(lock_);
        return job->done;
    }

    // Cancels the running statement when its job is cancelled: `job` itself, or the job ahead
    // of it (a cancel that reached the running statement before it began is sent again, so a
    // job waiting behind a cancelled one never waits for that one's whole statement).
    void Cancel(const std::shared_ptr<WorkerRead::Job>& job)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!running_ || (running_ != job && !running_->cancelled))
            return;
        if (pgCancel_) {
            char reason[256];
            PQcancel(pgCancel_, reason, int(sizeof reason));
        }
        if (sqlite_)
            sqlite3_interrupt(sqlite_);
    }

    // Gives the connection's cache memory back as soon as no job is left, rather than once it
    // is due; returns once it has, at once when nothing is due.
    void ReleaseIdleMemoryNow()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!releaseDue_)
            return;
        releaseAsked_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return !releaseDue_; });
    }

    // Ends the thread after its jobs; its connection is closed on it.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!thread_.joinable())
                return;
            quit_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

private:
    void Loop()
    {
        while (const std::shared_ptr<WorkerRead::Job> job = NextJob()) {
            Run(*job, job);
            if (job->finished)
                job->finished();
            std::lock_guard<std::mutex> hold(lock_);
            job->done = true;
            if (idleRelease_)
                releaseDue_ = Clock::now() + *idleRelease_;
            changed_.notify_all();
        }
        Close();
    }

    // The next job, waited for; null once the thread is to end. While it waits, the connection
    // gives its cache memory back when that is due.
    std::shared_ptr<WorkerRead::Job> NextJob()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            if (!jobs_.empty()) {
                std::shared_ptr<WorkerRead::Job> job = jobs_.front();
                jobs_.pop_front();
                return job;
            }
            if (quit_)
                return nullptr;
            if (!releaseDue_) {
                changed_.wait(hold);
            } else if (!releaseAsked_ && Clock::now() < *releaseDue_) {
                changed_.wait_until(hold, *releaseDue_);
            } else {
                hold.unlock();
                ReleaseCacheMemory(connection_);
                hold.lock();
                releaseDue_.reset();
                releaseAsked_ = false;
                changed_.notify_all();
            }
        }
    }

    void Run(WorkerRead::Job& job, const std::shared_ptr<WorkerRead::Job>& shared)
    {
        try {
            Connect(job);
            {
                std::lock_guard<std::mutex> hold(lock_);
                running_ = shared;
            }
            runningCancelled_ = &job.cancelled;
            if (!job.cancelled)
                job.read(connection_, [&job] { return job.cancelled.load(); });
        } catch (...) {
            job.error = std::current_exception();
        }
        runningCancelled_ = nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        running_.reset();
    }

    // The connection for the job's database: the open one when it still serves it. One whose
    // session the server ended while it waited for its next read (a restart) is opened again.
    void Connect(const WorkerRead::Job& job)
    {
        if (connection_.isValid() && connection_.isOpen() && identity_ == job.identity && !SessionEnded(connection_))
            return;
        Close();
        connection_ = OpenDatabaseLike(job.model, connectionName_);
        identity_ = job.identity;
        std::lock_guard<std::mutex> hold(lock_);
        if (PGconn* pg = PgConnection(connection_))
            pgCancel_ = PQgetCancel(pg);
        sqlite_ = SqliteHandleOf(connection_);
        // SQLite forgets an interrupt that comes before a statement's first step: the engine
        // also asks the job itself now and then while a statement runs.
        if (sqlite_)
            sqlite3_progress_handler(sqlite_, kProgressSteps, &ReadingThread::StopWhenCancelled, this);
    }

    static int StopWhenCancelled(void* self)
    {
        const std::atomic<bool>* cancelled = static_cast<ReadingThread*>(self)->runningCancelled_.load();
        return cancelled && cancelled->load() ? 1 : 0;
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (pgCancel_)
                PQfreeCancel(pgCancel_);
            pgCancel_ = nullptr;
            sqlite_ = nullptr;
            releaseDue_.reset();
            releaseAsked_ = false;
            changed_.notify_all();
        }
        if (connection_.isValid())
            CloseDatabase(connection_);
        identity_.clear();
    }

    const QString connectionName_;
    const std::optional<Clock::duration> idleRelease_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<WorkerRead::Job>> jobs_;
    bool quit_ = false;
    std::shared_ptr<WorkerRead::Job> running_;
    PGcancel* pgCancel_ = nullptr;
    sqlite3* sqlite_ = nullptr;
    std::atomic<const std::atomic<bool>*> runningCancelled_{nullptr};  // the running job's flag
    std::optional<Clock::time_point> releaseDue_;  // when the idle connection gives its memory back
    bool releaseAsked_ = false;                    // at once (ReleaseIdleMemoryNow)
    // Used on the reading thread only.
    QSqlDatabase connection_;
    QString identity_;
};

ReadingLane::ReadingLane()
    : thread_(std::make_unique<ReadingThread>(
          kWorkerConnectionName + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces), kLaneIdleRelease))
{
}

ReadingLane::~ReadingLane()
{
    thread_->Stop();
}

void ReadingLane::ReleaseIdleMemoryNow()
{
    thread_->ReleaseIdleMemoryNow();
}

WorkerRead::~WorkerRead()
{
    if (!job_)
        return;
    while (!Done()) {
        Cancel();
        thread_->WaitFor(job_, kCancelAgainMs);
    }
}

bool WorkerRead::Done() const
{
    return thread_->Done(job_);
}

void WorkerRead::Start(const QSqlDatabase& model, Read read, std::function<void()> finished, ReadingLane* lane)
{
    thread_ = lane ? lane->thread_.get() : &ReadingThread::Instance();
    job_ = std::make_shared<Job>();
    job_->model = model;
    job_->identity = DatabaseIdentity(model);
    job_->read = std::move(read);
    job_->finished = std::move(finished);
    thread_->Post(job_);
}

void WorkerRead::Cancel()
{
    if (!job_ || Done())
        return;
    job_->cancelled = true;
    thread_->Cancel(job_);
}

bool WorkerRead::Cancelled() const
{
    return job_ && job_->cancelled;
}

bool WorkerRead::Finish()
{
    if (!job_)
        return false;
    thread_->Wait(job_);
    if (job_->cancelled)
        return false;
    if (job_->error)
        std::rethrow_exception(std::exchange(job_->error, nullptr));
    return true;
}

void CloseWorkerConnection()
{
    ReadingThread::Instance().Stop();
}
