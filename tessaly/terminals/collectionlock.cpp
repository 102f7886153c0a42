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

// The first half of the two-part advisory lock key: the terminal collection locks ("TCLK"),
// whose second half is the terminal number; the grey settlement ("GREY", second half 0).
constexpr int CollectionLockSpace = 0x54434C4B;
constexpr int GreySettlementSpace = 0x47524559;
// The lock file's bytes: 0..255 the terminals, then the grey settlement.
constexpr int GreySettlementByte = 256;

// Sets or clears the write lock on one byte of the lock file for the open file description
// (so that two descriptions in one process exclude each other too).
bool LockByte(int file, int byte, short type)
{
    struct flock region{};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = byte;
    region.l_len = 1;
    return ::fcntl(file, F_OFD_SETLK, &region) == 0;
}

DbError LockFileError(const QString& path, int error)
{
    return DbError(QStringLiteral("设备采集锁文件%1无法使用：%2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

}  // namespace

QString DatabaseLock::LockFilePath(const QString& databaseFile)
{
    return QFileInfo(databaseFile).absoluteFilePath() + QStringLiteral("-terminals.lock");
}

std::optional<int> DatabaseLock::Acquire(const QSqlDatabase& connection, int space, int key, int fileByte)
{
    if (BackendOf(connection) == Backend::PostgreSQL) {
        const QString taken = QueryScalar(connection, QStringLiteral("SELECT CAST(pg_try_advisory_lock(?, ?) AS INTEGER)"),
                                          {space, key});
        if (taken != QLatin1String("1"))
            return std::nullopt;
        return -1;
    }
    const QString path = LockFilePath(connection.databaseName());
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        throw LockFileError(path, errno);
    if (!LockByte(file, fileByte, F_WRLCK)) {
        const int error = errno;
        ::close(file);
        if (error == EAGAIN || error == EACCES)
            return std::nullopt;
        throw LockFileError(path, error);
    }
    return file;
}

std::unique_ptr<TerminalCollectionLock> TerminalCollectionLock::TryTake(const QSqlDatabase& connection, int terminal)
{
    const std::optional<int> file = Acquire(connection, CollectionLockSpace, terminal, terminal);
    if (!file) return nullptr;
    return std::unique_ptr<TerminalCollectionLock>(
        new TerminalCollectionLock(*file < 0 ? connection : QSqlDatabase(), CollectionLockSpace, terminal, *file));
}

std::unique_ptr<GreySettlementLock> GreySettlementLock::TryTake(const QSqlDatabase& connection)
{
    const std::optional<int> file = Acquire(connection, GreySettlementSpace, 0, GreySettlementByte);
    if (!file) return nullptr;
    return std::unique_ptr<GreySettlementLock>(
        new GreySettlementLock(*file < 0 ? connection : QSqlDatabase(), GreySettlementSpace, 0, *file));
}

DatabaseLock::DatabaseLock(const QSqlDatabase& connection, int space, int key, int fileDescriptor)
    : FConnection(connection)
    , FSpace(space)
    , FKey(key)
    , FFile(fileDescriptor)
{
}

DatabaseLock::~DatabaseLock()
{
    if (FFile >= 0) {
        ::close(FFile);  // ends the lock of this description
        return;
    }
    try {
        ExecCommand(FConnection, QStringLiteral("SELECT pg_advisory_unlock(?, ?)"), {FSpace, FKey});
    } catch (const DbError&) {
        // the session is gone, and its locks with it
    }
}

bool DatabaseLock::StillHeld() const
{
    if (FFile >= 0)
        return true;
    try {
        return !IsQueryEmpty(FConnection,
                             QStringLiteral("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() "
                                            "AND classid = CAST(? AS INTEGER) AND objid = CAST(? AS INTEGER) "
                                            "AND objsubid = 2 AND granted"),
                             {FSpace, FKey});
    } catch (const DbError&) {
        return false;
    }
}
