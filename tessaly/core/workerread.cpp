#include "core/workerread.h"

#include <QSqlDriver>
#include <QUuid>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "core/database.h"
#include "core/rowcursor.h"

namespace {

// The SQLite handle of Qt's driver ("sqlite3*"), or null on another back end.
sqlite3* SqliteHandle(const QSqlDatabase& connection)
{
    const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
    const char* type = handle.isValid() ? handle.typeName() : nullptr;
    if (!type || qstrcmp(type, "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

WorkerRead::~WorkerRead()
{
    if (thread_.joinable()) {
        Cancel();
        thread_.join();
    }
}

void WorkerRead::Start(const QSqlDatabase& model, Read read, std::function<void()> finished)
{
    cancelled_ = false;
    error_ = nullptr;
    finished_ = std::move(finished);
    thread_ = std::thread([this, model, read = std::move(read)] {
        Run(model, read);
        if (finished_)
            finished_();
    });
}

void WorkerRead::Run(const QSqlDatabase& model, const Read& read)
{
    const QString name = QStringLiteral("tessaly_worker_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase connection;
    try {
        connection = OpenDatabaseLike(model, name);
        {
            const std::lock_guard<std::mutex> hold(handleLock_);
            if (PGconn* pg = PgConnection(connection))
                pgCancel_ = PQgetCancel(pg);
            sqlite_ = SqliteHandle(connection);
        }
        if (!cancelled_)
            read(connection, [this] { return cancelled_.load(); });
    } catch (...) {
        error_ = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> hold(handleLock_);
        if (pgCancel_)
            PQfreeCancel(static_cast<PGcancel*>(pgCancel_));
        pgCancel_ = nullptr;
        sqlite_ = nullptr;
    }
    if (connection.isValid())
        CloseDatabase(connection);
}

void WorkerRead::Cancel()
{
    cancelled_ = true;
    const std::lock_guard<std::mutex> hold(handleLock_);
    if (pgCancel_) {
        char reason[256];
        PQcancel(static_cast<PGcancel*>(pgCancel_), reason, int(sizeof reason));
    }
    if (sqlite_)
        sqlite3_interrupt(static_cast<sqlite3*>(sqlite_));
}

bool WorkerRead::Finish()
{
    if (thread_.joinable())
        thread_.join();
    if (cancelled_)
        return false;
    if (error_)
        std::rethrow_exception(error_);
    return true;
}
