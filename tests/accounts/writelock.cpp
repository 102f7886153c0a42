/*
 * Test helper that plays a second workstation: on its own thread it opens another connection,
 * takes the database write lock, writes a log row plus any given statements, and holds the
 * transaction open before committing. The constructor returns only once that lock attempt has
 * succeeded or failed. On SQLite, a busy handler on the program's connection flags when the
 * program waits. On PostgreSQL, the thread polls pg_stat_activity for the program's backend pid
 * instead. When the wait is seen, unfinished card-journal lines are captured; release() joins the
 * thread and restores the busy time-out.
 */
#include "writelock.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

#include <chrono>

#include "accounts/cardjournal.h"
#include "core/appdir.h"
#include "core/database.h"

namespace {

// Past this the holder commits whether or not the program waited (the test then fails on
// programWaited()), so a program that never waits does not hang the test.
constexpr auto kPatience = std::chrono::seconds(20);

// Points at the current holder's programWaited_ so the C callback can reach it; release() clears
// it.
std::atomic<bool>* sqliteWaitFlag = nullptr;

// The program's busy handler while a holder watches it: notes the wait, then waits as the
// connection's busy time-out would.
int NoteBusy(void*, int attempts)
{
    if (sqliteWaitFlag) sqliteWaitFlag->store(true);
    // Each attempt sleeps 2 ms, so a time-out of T ms gives up after T/2 attempts, roughly
    // matching sqlite3_busy_timeout.
    if (attempts * 2 >= kSqliteBusyTimeoutMs) return 0;
    sqlite3_sleep(2);
    return 1;
}

sqlite3* SqliteHandle(const QSqlDatabase& connection)
{
    const QVariant handle = connection.driver()->handle();
    // Returns null when the driver is not Qt's SQLite driver.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    // The variant holds a sqlite3* value, so it reads that pointer out of the variant's storage.
    return *static_cast<sqlite3* const*>(handle.data());
}

bool Exec(QSqlQuery& query, const QString& sql, QString* error)
{
    if (query.exec(sql)) return true;
    *error = sql + QStringLiteral(": ") + query.lastError().text();
    return false;
}

}  // namespace

WriteLockHolder::WriteLockHolder(const DataLink& link, bool untilProgramWaits, const QStringList& writes)
    : backend_(link.backend), untilProgramWaits_(untilProgramWaits), folder_(AppDir())
{
    int waiterPid = 0;
    if (backend_ == Backend::SQLite) {
        sqlite3* db = SqliteHandle(DM_main().acn);
        sqliteHandle_ = db;
        sqliteWaitFlag = &programWaited_;
        // Replaces the connection's busy time-out handler; release() reinstalls the time-out.
        sqlite3_busy_handler(db, NoteBusy, nullptr);
    } else {
        QSqlQuery pid(DM_main().acn);
        if (pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next()) waiterPid = pid.value(0).toInt();
    }
    std::promise<void> locked;
    std::future<void> ready = locked.get_future();
    thread_ = std::thread(&WriteLockHolder::run, this, link, waiterPid, writes, std::move(locked));
    // Blocks until the holder has the lock or has failed, so the program's next write meets the
    // lock.
    ready.wait();
}

WriteLockHolder::~WriteLockHolder()
{
    release();
}

bool WriteLockHolder::release()
{
    // Read by the holder's loop, which then stops waiting and commits at once.
    releaseAsked_ = true;
    if (thread_.joinable()) thread_.join();
    if (sqliteHandle_) {
        sqlite3_busy_timeout(static_cast<sqlite3*>(sqliteHandle_), kSqliteBusyTimeoutMs);
        sqliteHandle_ = nullptr;
        sqliteWaitFlag = nullptr;
    }
    // False when the lock, a write or the commit failed; error() then gives the message.
    return committed_;
}

QString WriteLockHolder::error() const
{
    return error_;
}

void WriteLockHolder::run(const DataLink& link, int waiterPid, const QStringList& writes, std::promise<void> locked)
{
    // A fresh unique name keeps this connection apart from the program's own named connections.
    const QString name = QStringLiteral("other-workstation-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase connection;
        try {
            connection = OpenDatabase(link, name);
        } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
            // Signals even on failure, so the waiting constructor does not hang.
            locked.set_value();
            return;
        }
        QSqlQuery query(connection);
        const bool sqlite = backend_ == Backend::SQLite;
        // BEGIN IMMEDIATE takes SQLite's write lock at once; on PostgreSQL the exclusive lock on
        // ryxx blocks other writers of that table.
        const bool held = sqlite ? Exec(query, QStringLiteral("BEGIN IMMEDIATE"), &error_)
                                 : Exec(query, QStringLiteral("BEGIN"), &error_) &&
                                       Exec(query, QStringLiteral("LOCK TABLE ryxx IN EXCLUSIVE MODE"), &error_);
        bool wrote = held && Exec(query,
                                  QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES "
                                                 "('别的工作站', '2026-01-01 00:00:00', '别的工作站写入', '系统', '乙')"),
                                  &error_);
        // After the first failure the rest are skipped, so error_ keeps that first message.
        for (const QString& write : writes) wrote = wrote && Exec(query, write, &error_);
        locked.set_value();
        if (wrote) {
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            QSqlQuery watch(connection);
            while (!releaseAsked_ && std::chrono::steady_clock::now() < deadline) {
                // A waiterPid of 0 means the pid query failed, so there is no polling.
                if (untilProgramWaits_ && !sqlite && waiterPid != 0) {
                    watch.prepare(QStringLiteral("SELECT wait_event_type FROM pg_stat_activity WHERE pid = ?"));
                    watch.addBindValue(waiterPid);
                    // A wait_event_type of Lock means the program's backend is blocked on a lock.
                    if (watch.exec() && watch.next() && watch.value(0).toString() == QStringLiteral("Lock"))
                        programWaited_ = true;
                    watch.finish();
                }
                if (untilProgramWaits_ && programWaited_) {
                    const QString prefix = QString::fromUtf8(kCardJournalPrefix);
                    // Records the card writes the journals show as open while the program is
                    // blocked.
                    for (const QString& name : QDir(folder_).entryList({prefix + QStringLiteral("*")}, QDir::Files)) {
                        QFile journal(folder_ + name);
                        if (!journal.open(QIODevice::ReadOnly)) continue;
                        for (const UnfinishedCardWrite& write : OpenCardWrites(journal.readAll()))
                            journalWhileWaiting_ << write.line;
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Committing frees the lock, letting the program's blocked write go on.
            committed_ = Exec(query, QStringLiteral("COMMIT"), &error_);
        }
        query.finish();
        CloseDatabase(connection);
    }
}
