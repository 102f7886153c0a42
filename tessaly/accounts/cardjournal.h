#pragma once
// The journal of card money writes. Before a card's money changes (a new account, an issue,
// a deposit, withdrawal, subsidy or refund, a subsidy clearing, a replacement, a cancellation
// with the card) the operation is appended to the journal and flushed to disk; it is marked
// done once the database took it or the card-write failure rule settled it. An operation
// still open at the next start is one whose process died between card and database: the
// start lists it to the operator and appends it to the local error file as unconfirmed.
//
// Each running program writes a journal file of its own in the program folder
// ("卡片写入日志-<pid>-<random>.txt", owner only), holding an exclusive lock (flock) on it
// while it runs. A start reads only the journals no running program holds, so two programs
// in one folder never list each other's open operations; a journal read is removed.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/reconnection.h"

// The prefix of the journal files' names in the program folder.
inline constexpr const char* kCardJournalPrefix = "卡片写入日志-";
// The outcome appended to an operation left open.
inline constexpr const char* kUnconfirmedOutcome = "未确认";

// One card write in progress: appended (and flushed) on construction, marked done on
// destruction or by Done(). When the journal cannot be written the operator has been told
// ("卡片写入日志无法写入，操作不允许") and Begun() is false: the card must then not be written.
class CardJournalEntry {
public:
    // `line` as the local error file would name the operation (CardWriteFailureLine,
    // CancellationFailureLine): card, kind, amount, the counter the card will hold.
    explicit CardJournalEntry(const QString& line);
    ~CardJournalEntry();
    CardJournalEntry(const CardJournalEntry&) = delete;
    CardJournalEntry& operator=(const CardJournalEntry&) = delete;

    bool Begun() const { return id_ > 0; }
    void Done();

private:
    qint64 id_ = 0;
    // From before the card write until the operation is settled, a server connection that
    // broke is not reopened: the card-write failure rule settles the operation.
    ReconnectionHold noReopening_;
};

// An operation a program left open.
struct UnfinishedCardWrite {
    QDateTime time;  // when it was begun
    QString line;
};

// The operations a journal's text holds begun and not marked done.
QList<UnfinishedCardWrite> OpenCardWrites(const QByteArray& journalText);

// The open operations of the journals in the program folder that no running program holds,
// oldest journal first; each is appended to the local error file with the outcome "未确认"
// and the journal is removed (kept when the error file cannot be written).
QList<UnfinishedCardWrite> TakeUnfinishedCardWrites();

// At start: takes the unfinished operations and, when there are any, shows them to the
// operator in one warning.
void ReportUnfinishedCardWrites();

// Closes this program's journal; it is removed when no operation is open (the end of the run).
void CloseCardJournal();
