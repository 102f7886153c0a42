#include "accounts/cardjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "accounts/cardoperation.h"
#include "accounts/cardwritecheck.h"
#include "accounts/cardwritefailure.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "ui/formhelpers.h"

namespace {

const QString kJournalTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString JournalPrefix() { return QString::fromUtf8(kCardJournalPrefix); }

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += n;
    }
    return true;
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// This program's journal: opened on first use in the program folder of that moment.
class Journal {
public:
    ~Journal() { Close(); }

    // The id of the appended operation, 0 with the reason when it could not be written.
    qint64 Begin(const QString& line, const QString& operationId, QString* why)
    {
        if (!Open(why)) return 0;
        const qint64 id = ++lastId_;
        const QString named = operationId.isEmpty() ? line : operationId + QLatin1Char(' ') + line;
        if (!Append(QStringLiteral("B %1 %2 %3\n").arg(id).arg(now().toString(kJournalTimeFormat), named))) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return 0;
        }
        open_.insert(id);
        return id;
    }

    bool Settle(qint64 id, const QString& line, const QDateTime& time)
    {
        return open_.count(id) && fd_ >= 0 &&
               Append(QStringLiteral("S %1 %2 %3\n").arg(id).arg(time.toString(kJournalTimeFormat), line));
    }

    // Only the operation's hold is left to release: "R <id> all" or "R <id> account".
    bool AwaitRelease(qint64 id, bool everything)
    {
        return open_.count(id) && fd_ >= 0 &&
               Append(QStringLiteral("R %1 %2\n").arg(id).arg(everything ? QStringLiteral("all") : QStringLiteral("account")));
    }

    void Done(qint64 id)
    {
        if (!open_.erase(id) || fd_ < 0) return;
        // A mark that does not reach the disk leaves the operation listed as unconfirmed at
        // the next start: the operator checks a card that was in order.
        if (WriteAll(fd_, QStringLiteral("E %1\n").arg(id).toUtf8())) ::fsync(fd_);
    }

    void Close()
    {
        if (fd_ < 0) return;
        if (open_.empty()) ::unlink(QFile::encodeName(path_).constData());
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        open_.clear();
    }

    // Whether the journal at `path` is this program's.
    bool Owns(const QString& path) const { return fd_ >= 0 && path == path_; }

private:
    // Appended and on the disk.
    bool Append(const QString& record) { return WriteAll(fd_, record.toUtf8()) && ::fsync(fd_) == 0; }

    bool Open(QString* why)
    {
        const QString folder = AppDir();
        if (fd_ >= 0 && QFileInfo(path_).absolutePath() + QLatin1Char('/') == folder) return true;
        Close();
        const QString name = JournalPrefix() + QStringLiteral("%1-%2.txt")
                                                   .arg(::getpid())
                                                   .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        // Made under a name no start reads, locked, then given its name: a start never takes
        // a journal whose program has not locked it yet.
        const QString making = folder + QLatin1Char('.') + name;
        const QString path = folder + name;
        const int fd = ::open(QFile::encodeName(making).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(QFile::encodeName(making).constData(), QFile::encodeName(path).constData()) != 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(QFile::encodeName(making).constData());
            return false;
        }
        SyncFolder(folder);
        fd_ = fd;
        path_ = path;
        return true;
    }

    int fd_ = -1;
    QString path_;
    qint64 lastId_ = 0;
    std::set<qint64> open_;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

}  // namespace

namespace {

// A record "<letter> <id> <time> <text>": its id, time and text; nothing for another line.
struct TimedRecord {
    qint64 id = 0;
    QDateTime time;
    QString text;
};

std::optional<TimedRecord> ReadTimedRecord(const QString& line)
{
    const qsizetype idEnd = line.indexOf(QLatin1Char(' '), 2);
    if (idEnd < 0 || line.size() < idEnd + 1 + kJournalTimeFormat.size() + 1) return std::nullopt;
    return TimedRecord{line.mid(2, idEnd - 2).toLongLong(),
                       QDateTime::fromString(line.mid(idEnd + 1, kJournalTimeFormat.size()), kJournalTimeFormat),
                       line.mid(idEnd + 1 + kJournalTimeFormat.size() + 1)};
}

// A begin record's text: the operation's identity (16 hexadecimal digits and a blank; lines
// begin with "卡号", and journals of earlier versions have no identity), then its line.
void SplitIdentity(const QString& text, UnfinishedCardWrite& write)
{
    static const QRegularExpression identity(QStringLiteral("^[0-9a-f]{16} "));
    const bool named = identity.match(text).hasMatch();
    write.operationId = named ? text.left(16) : QString();
    write.line = named ? text.mid(17) : text;
}

}  // namespace

// A line cut short by the end of the process (no line end) was never completed, and neither
// was its card write (or its settling, which was then never appended either).
QList<UnfinishedCardWrite> OpenCardWrites(const QByteArray& text)
{
    QList<QPair<qint64, UnfinishedCardWrite>> begun;
    std::set<qint64> done;
    std::map<qint64, TimedRecord> settled;
    std::map<qint64, bool> awaitingRelease;  // whether everything it holds goes
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line.startsWith(QLatin1String("E "))) {
            done.insert(line.mid(2).toLongLong());
            continue;
        }
        if (line.startsWith(QLatin1String("R "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 3) awaitingRelease[parts[1].toLongLong()] = parts[2] == QLatin1String("all");
            continue;
        }
        const bool begin = line.startsWith(QLatin1String("B "));
        if (!begin && !line.startsWith(QLatin1String("S "))) continue;
        const std::optional<TimedRecord> record = ReadTimedRecord(line);
        if (!record) continue;
        if (!begin) {
            settled[record->id] = *record;
            continue;
        }
        UnfinishedCardWrite write;
        write.time = record->time;
        SplitIdentity(record->text, write);
        begun.append({record->id, write});
    }
    QList<UnfinishedCardWrite> open;
    for (auto [id, write] : begun) {
        if (done.count(id)) continue;
        if (const auto found = settled.find(id); found != settled.end()) {
            write.time = found->second.time;
            write.line = found->second.text;
            write.found = UnfinishedCardWrite::Found::Settled;
        }
        if (const auto awaiting = awaitingRelease.find(id); awaiting != awaitingRelease.end()) {
            write.releaseEverything = awaiting->second;
            if (write.found != UnfinishedCardWrite::Found::Settled) write.found = UnfinishedCardWrite::Found::Told;
        }
        open.append(write);
    }
    return open;
}

CardJournalEntry::CardJournalEntry(const QString& line, const QString& operationId)
{
    QString why;
    id_ = TheJournal().Begin(line, operationId, &why);
    if (id_ != 0) return;
    qWarning("card-write journal in %s: %s", qUtf8Printable(AppDir()), qUtf8Printable(why));
    ShowWarning(QStringLiteral("本机写卡记录文件无法写入，操作不允许"), QStringLiteral("警告"));
}

CardJournalEntry::~CardJournalEntry() { Done(); }

bool CardJournalEntry::Settle(const QString& line, const QDateTime& time)
{
    return id_ > 0 && TheJournal().Settle(id_, line, time);
}

void CardJournalEntry::Done()
{
    if (id_ > 0) TheJournal().Done(id_);
    id_ = 0;
}

qint64 CardJournalEntry::AwaitRelease(bool everything)
{
    const qint64 entry = id_;
    id_ = 0;
    // Unrecorded, the entry is taken for an operation its program never finished: the next
    // start still looks it up and releases its hold.
    if (entry > 0 && !TheJournal().AwaitRelease(entry, everything))
        qWarning("card-write journal: operation %lld not recorded as settled", entry);
    return entry;
}

void MarkCardWriteDone(qint64 entry)
{
    if (entry > 0) TheJournal().Done(entry);
}

namespace {

// A program ended while making its journal leaves it under the hidden name; it is removed
// once that program (its id is in the name) no longer runs. Its lock tells nothing: a running
// program makes the file before it locks it.
void RemoveJournalsBeingMade(const QString& folder)
{
    const QString hidden = QLatin1Char('.') + JournalPrefix();
    for (const QString& name : QDir(folder).entryList({hidden + QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden)) {
        bool isId = false;
        const pid_t pid = pid_t(name.mid(hidden.size()).section(QLatin1Char('-'), 0, 0).toInt(&isId));
        if (!isId || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink(QFile::encodeName(folder + name).constData());
    }
}

// The journal's file still under its name once locked: another start may have handed it
// over and removed it in between.
bool StillNamed(int fd, const QByteArray& path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino &&
           opened.st_dev == named.st_dev;
}

QByteArray ReadAll(int fd)
{
    QFile file;
    QByteArray text;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) text = file.readAll();
    file.close();
    return text;
}

// The lines of the local error file, the counter named as new lines name it.
QStringList NamedInFailureFile()
{
    QFile file(AppDir() + QString::fromUtf8(kCardWriteFailureFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) line = WithCurrentCounterName(line);
    return lines;
}

bool AlreadyNamed(const QStringList& named, const QString& prefix)
{
    return std::any_of(named.cbegin(), named.cend(), [&](const QString& line) { return line.startsWith(prefix); });
}

bool IsCancellation(const UnfinishedCardWrite& write)
{
    const std::optional<CardWriteNamed> named = ParseCardWriteLine(write.line);
    return named && named->kind == QStringLiteral("注销");
}

// What a start says of an operation not stored beside its line: how to settle its card.
QString HintFor(const UnfinishedCardWrite& write)
{
    using TakeBack = UnfinishedCardWrite::TakeBack;
    if (write.found == UnfinishedCardWrite::Found::NotStored && IsCancellation(write))
        return QStringLiteral("，") + QString::fromUtf8(kBlankCancelledCardHint);
    if (write.takeCardBack == TakeBack::SameNumber) return QStringLiteral("，") + QString::fromUtf8(kTakeCardBackHint);
    if (write.takeCardBack == TakeBack::NewNumber) return QStringLiteral("，") + QString::fromUtf8(kTakeNewCardBackHint);
    return {};
}

// The card an operation not stored may have left, once the start released its hold on the
// account: a cancellation's card is settled as its own hint says.
UnfinishedCardWrite::TakeBack CardToTakeBack(const UnfinishedCardWrite& write, HoldOnAccount hold)
{
    using TakeBack = UnfinishedCardWrite::TakeBack;
    if (hold == HoldOnAccount::OwnNumber) return TakeBack::SameNumber;
    if (hold == HoldOnAccount::Account && !IsCancellation(write)) return TakeBack::NewNumber;
    return TakeBack::No;
}

// What the start releases of an operation left open: everything, when its program recorded
// that no card carries its write; else its hold on its account.
ReleaseOf ReleaseFor(const UnfinishedCardWrite& write)
{
    return write.releaseEverything ? ReleaseOf::Everything : ReleaseOf::Account;
}

// What a start appends after an operation it looked up.
QString OutcomeOf(const UnfinishedCardWrite& write)
{
    if (write.found == UnfinishedCardWrite::Found::Stored) return QString::fromUtf8(kStoredOutcome);
    return QString::fromUtf8(kUnconfirmedOutcome) + HintFor(write);
}

}  // namespace

LeftCardJournals::LeftCardJournals()
{
    const QString folder = AppDir();
    RemoveJournalsBeingMade(folder);
    const QFileInfoList journals =
        QDir(folder).entryInfoList({JournalPrefix() + QStringLiteral("*.txt")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : journals) {
        const QString path = info.absoluteFilePath();
        if (TheJournal().Owns(path)) continue;
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // A running program holds its journal locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, name)) {
            ::close(fd);
            continue;
        }
        journals_.push_back({fd, name, OpenCardWrites(ReadAll(fd))});
    }
}

LeftCardJournals::~LeftCardJournals()
{
    for (const Left& journal : journals_) ::close(journal.fd);
}

QList<UnfinishedCardWrite> LeftCardJournals::HandOver()
{
    using Found = UnfinishedCardWrite::Found;
    using TakeBack = UnfinishedCardWrite::TakeBack;
    const QStringList named = NamedInFailureFile();
    QList<UnfinishedCardWrite> unfinished;
    for (Left& journal : journals_) {
        bool allAsked = true;
        bool kept = false;
        // What each operation still holds of its account, released below once it is named in
        // the file.
        std::vector<HoldOnAccount> holds(size_t(journal.open.size()), HoldOnAccount::None);
        for (qsizetype i = 0; i < journal.open.size(); ++i) {
            UnfinishedCardWrite& write = journal.open[i];
            const bool settled = write.found == Found::Settled || write.found == Found::Told;
            if (!settled) {
                write.line = WithCurrentCounterName(write.line);
                const std::optional<bool> stored = DatabaseHoldsCardWrite(write.line, write.time, write.operationId);
                write.found = !stored ? Found::NotAsked : *stored ? Found::Stored : Found::NotStored;
                allAsked = allAsked && stored.has_value();
            }
            // A told one is released below whatever it holds.
            if (write.found == Found::Stored || write.found == Found::Told || write.operationId.isEmpty()) continue;
            const std::optional<HoldOnAccount> hold = HoldOnItsAccountNow(write.operationId);
            holds[size_t(i)] = hold.value_or(HoldOnAccount::None);
            if (!hold) {
                kept = true;
                if (!settled) allAsked = false;
            }
        }
        kept = kept || !allAsked;
        QList<UnfinishedCardWrite> listed;
        for (qsizetype i = 0; i < journal.open.size(); ++i) {
            UnfinishedCardWrite& write = journal.open[i];
            const HoldOnAccount hold = holds[size_t(i)];
            const QDateTime time = write.time.isValid() ? write.time : now();
            const QString stamped = time.toString(kJournalTimeFormat) + QLatin1Char(' ') + write.line;
            bool inFile = true;
            if (write.found == Found::Settled || write.found == Found::Told) {
                // Its program settled it: its own failure line, once; it needs no database.
                // Listed when that line is appended now, or as what it was when the hold its
                // program could not release is released now.
                const bool appendedNow = write.found == Found::Settled && !named.contains(stamped);
                if (appendedNow) inFile = AppendCardWriteFailure(write.line, time);
                if (write.found == Found::Told || hold != HoldOnAccount::None) {
                    if (inFile && ReleasedHolds(write.operationId, ReleaseFor(write)))
                        write.releasedNow = !appendedNow;
                    else
                        kept = true;
                }
                kept = kept || !inFile;
                if (appendedNow || write.releasedNow) listed.append(write);
                continue;
            }
            if (!allAsked) {
                // Settled together by the next start that reaches the database.
                write.found = Found::NotAsked;
            } else {
                if (write.found == Found::NotStored) write.takeCardBack = CardToTakeBack(write, hold);
                if (!AlreadyNamed(named, stamped + QStringLiteral("，")))
                    inFile = AppendCardWriteFailure(write.line + QStringLiteral("，") + OutcomeOf(write), time);
            }
            kept = kept || !inFile;
            if (allAsked && hold != HoldOnAccount::None &&
                !(inFile && ReleasedHolds(write.operationId, ReleaseOf::Account))) {
                write.takeCardBack = TakeBack::No;
                kept = true;
            }
            listed.append(write);
        }
        if (!kept) ::unlink(journal.path.constData());
        ::close(journal.fd);
        journal.fd = -1;
        unfinished.append(listed);
    }
    journals_.clear();
    return unfinished;
}

QList<UnfinishedCardWrite> TakeUnfinishedCardWrites() { return LeftCardJournals().HandOver(); }

// The warning's heading says what its lines say: a call to check cards only when one
// operation may have been written on its card without its rows. Operations settled and told
// by their program, whose hold on the account was released now, follow under a heading of
// their own, as what they were.
void ReportUnfinishedCardWrites(const QList<UnfinishedCardWrite>& all)
{
    using Found = UnfinishedCardWrite::Found;
    if (all.isEmpty()) return;
    QList<UnfinishedCardWrite> unfinished, released;
    for (const UnfinishedCardWrite& write : all) (write.releasedNow ? released : unfinished).append(write);
    const auto any = [&](Found found) {
        return std::any_of(unfinished.cbegin(), unfinished.cend(), [&](const UnfinishedCardWrite& write) { return write.found == found; });
    };
    const QString file = QString::fromUtf8(kCardWriteFailureFile);
    QStringList sections;
    if (!unfinished.isEmpty()) {
        QStringList lines;
        for (const UnfinishedCardWrite& write : unfinished) {
            QString line = write.time.toString(kJournalTimeFormat) + QLatin1Char(' ') + write.line;
            if (write.found == Found::Stored) line += QStringLiteral("，") + QString::fromUtf8(kStoredOutcome);
            line += HintFor(write);
            if (write.found == Found::NotAsked) line += QStringLiteral("，数据库暂时无法查询");
            lines << line;
        }
        QString heading;
        // A settled operation's line says what became of its card: it calls for checking too.
        if (any(Found::NotStored) || any(Found::Settled))
            heading = QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：");
        else if (any(Found::NotAsked))
            heading = QStringLiteral("以下卡片操作在程序中断时未完成，是否已入库尚待核对：");
        else
            heading = QStringLiteral("以下卡片操作在程序中断时未完成，均已入库，无需补录：");
        sections << heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    if (!released.isEmpty()) {
        QStringList lines;
        for (const UnfinishedCardWrite& write : released)
            lines << write.time.toString(kJournalTimeFormat) + QLatin1Char(' ') + write.line +
                         (write.found == Found::Told ? QStringLiteral("，") + QString::fromUtf8(kNoCardLeftOutcome) : QString());
        sections << QString::fromUtf8(kReleasedHoldsHeading) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    QStringList closing;
    if (any(Found::Stored) || any(Found::NotStored) || any(Found::Settled)) closing << QStringLiteral("已记入本机文件%1。").arg(file);
    if (any(Found::NotAsked))
        closing << QStringLiteral("数据库暂时无法查询的操作将在下次启动连接数据库后核对，并记入本机文件%1，在此之前请勿补录。").arg(file);
    const QString text = sections.join(QLatin1Char('\n')) + (closing.isEmpty() ? QString() : QLatin1Char('\n') + closing.join(QLatin1Char('\n')));
    if (any(Found::NotStored) || any(Found::NotAsked) || any(Found::Settled))
        ShowWarning(text, QStringLiteral("警告"));
    else
        ShowInfo(text);
}

void ReportUnfinishedCardWrites() { ReportUnfinishedCardWrites(TakeUnfinishedCardWrites()); }

void CloseCardJournal() { TheJournal().Close(); }
