#include "terminals/collectionlock.h"

#include "core/dberror.h"
#include "core/dialect.h"
#include "core/query.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first half of the two-part advisory lock key: the terminal collection locks ("TCLK").
// The second half is the terminal number.
constexpr int CollectionLockSpace = 0x54434C4B;

// Sets or clears the write lock on the terminal's byte of the lock file for the open file
// description (so that two descriptions in one process exclude each other too).
bool LockByte(int file, int terminal, short type)
{
    struct flock region{};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = terminal;
    region.l_len = 1;
    return ::fcntl(file, F_OFD_SETLK, &region) == 0;
}

DbError LockFileError(const QString& path, int error)
{
    return DbError(QStringLiteral("设备采集锁文件%1无法使用：%2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

}  // namespace

QString TerminalCollectionLock::LockFilePath(const QString& databaseFile)
{
    return QFileInfo(databaseFile).absoluteFilePath() + QStringLiteral("-terminals.lock");
}

std::unique_ptr<TerminalCollectionLock> TerminalCollectionLock::TryTake(const QSqlDatabase& connection, int terminal)
{
    if (BackendOf(connection) == Backend::PostgreSQL) {
        const QString taken = QueryScalar(connection, QStringLiteral("SELECT CAST(pg_try_advisory_lock(?, ?) AS INTEGER)"),
                                          {CollectionLockSpace, terminal});
        if (taken != QLatin1String("1"))
            return nullptr;
        return std::unique_ptr<TerminalCollectionLock>(new TerminalCollectionLock(connection, terminal, -1));
    }
    const QString path = LockFilePath(connection.databaseName());
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        throw LockFileError(path, errno);
    if (!LockByte(file, terminal, F_WRLCK)) {
        const int error = errno;
        ::close(file);
        if (error == EAGAIN || error == EACCES)
            return nullptr;
        throw LockFileError(path, error);
    }
    return std::unique_ptr<TerminalCollectionLock>(new TerminalCollectionLock(QSqlDatabase(), terminal, file));
}

TerminalCollectionLock::TerminalCollectionLock(const QSqlDatabase& connection, int terminal, int fileDescriptor)
    : FConnection(connection)
    , FTerminal(terminal)
    , FFile(fileDescriptor)
{
}

TerminalCollectionLock::~TerminalCollectionLock()
{
    if (FFile >= 0) {
        ::close(FFile);  // ends the lock of this description
        return;
    }
    try {
        ExecCommand(FConnection, QStringLiteral("SELECT pg_advisory_unlock(?, ?)"), {CollectionLockSpace, FTerminal});
    } catch (const DbError&) {
        // the session is gone, and its locks with it
    }
}

bool TerminalCollectionLock::StillHeld() const
{
    if (FFile >= 0)
        return true;
    try {
        return !IsQueryEmpty(FConnection,
                             QStringLiteral("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() "
                                            "AND classid = CAST(? AS INTEGER) AND objid = CAST(? AS INTEGER) "
                                            "AND objsubid = 2 AND granted"),
                             {CollectionLockSpace, FTerminal});
    } catch (const DbError&) {
        return false;
    }
}
