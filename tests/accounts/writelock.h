#pragma once
// Another workstation's write in progress: a connection of its own, on a thread of its own,
// holds the database's write lock (SQLite: BEGIN IMMEDIATE; PostgreSQL: an EXCLUSIVE lock on
// ryxx, which every account write needs) with a log row and its `writes` written, and
// commits when it is released. With `untilProgramWaits`, it releases itself as soon as the
// program's connection (DM_main().acn) is seen waiting for the lock (or, on PostgreSQL, for a
// row its writes changed), so the program's write really meets it; the operations then open
// in the card-write journals of the program folder are noted.
#include <QString>
#include <QStringList>

#include <atomic>
#include <future>
#include <thread>

#include "core/datalink.h"

class WriteLockHolder {
public:
    // Returns once the lock is held.
    WriteLockHolder(const DataLink& link, bool untilProgramWaits, const QStringList& writes = {});
    ~WriteLockHolder();  // releases and waits for the commit
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    // Commits the holder's transaction and waits for it; true when it committed.
    bool release();
    // Whether the program's connection was seen waiting for the lock.
    bool programWaited() const { return programWaited_; }
    // The open operations of the card-write journals when the program was seen waiting.
    QStringList journalWhileWaiting() const { return journalWhileWaiting_; }
    // The holder's failure, if it had one.
    QString error() const;

private:
    void run(const DataLink& link, int waiterPid, const QStringList& writes, std::promise<void> locked);

    Backend backend_;
    bool untilProgramWaits_;
    std::atomic<bool> releaseAsked_{false};
    std::atomic<bool> programWaited_{false};
    std::atomic<bool> committed_{false};
    QString error_;
    QString folder_;
    QStringList journalWhileWaiting_;
    std::thread thread_;
    void* sqliteHandle_ = nullptr;  // the program's connection (SQLite), whose waits are watched
};
