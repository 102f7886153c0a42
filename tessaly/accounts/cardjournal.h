#pragma once
// The journal of card money writes. Before a card's money changes (a new account, an issue,
// a deposit, withdrawal, subsidy or refund, a subsidy clearing, a replacement, a cancellation
// with the card) the operation is appended to the journal and flushed to disk; it is marked
// done once the database took it or the card-write failure rule settled it. An operation
// still open at the next start is one whose process died around the card write: the start
// looks it up in the database, appends it to the local error file as already stored or as
// unconfirmed, and lists it to the operator. A start that cannot ask the database lists it
// as not yet looked up and leaves its journal for a start that can.
//
// An operation that puts a card number on a card or wipes one (new account, issue,
// replacement, cancellation with the card) carries an identity of its own, written in its
// begin record and stored with its row in CardOps (accounts/cardoperation.h): the start
// recognises the operation itself, never another workstation's rows. An operation the
// card-write failure rule settled carries its failure line in the journal ("S" record,
// written before the line goes to the local error file), so that a start appends that line
// when the file lacks it and never lists the operation a second time.
//
// Each running program writes a journal file of its own in the program folder
// ("卡片写入日志-<pid>-<random>.txt", owner only), holding an exclusive lock (flock) on it
// while it runs. A start reads only the journals no running program holds, so two programs
// in one folder never list each other's open operations; a journal handed over is removed.
#include "core/reconnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// The prefix of the journal files' names in the program folder.
inline constexpr const char* kCardJournalPrefix = "卡片写入日志-";
// The outcomes appended to an operation left open: the database does not hold it (or could
// not be asked), or it does.
inline constexpr const char* kUnconfirmedOutcome = "未确认";
inline constexpr const char* kStoredOutcome = "已入库，无需补录";
// After an unconfirmed cancellation: its card may have been wiped part of the way, reading
// blank while its purse still holds money.
inline constexpr const char* kBlankCancelledCardHint = "卡片如已读不出信息，请将帐户挂失后无卡注销，退还金额以本记录为准";
// After an issue or a damaged card's replacement not stored, whose hold on its account's own
// number the start released: writing the card again makes a second card of the same number
// and balance.
inline constexpr const char* kTakeCardBackHint =
    "请先收回程序中断时放在本机读卡器上的卡片，再重新操作（重新写入的卡片与该卡卡号、余额相同）";
// After a replacement onto a new number not stored, whose hold on its account the start
// released: the card may carry the account's balance under a number no account carries, and
// a replacement done again writes another card of the same balance.
inline constexpr const char* kTakeNewCardBackHint =
    "请先收回程序中断时放在本机读卡器上的卡片，再重新操作（该卡卡号不再使用）";
// After an operation its program settled and told, whose hold on its account only its next
// start could release: what became of its card is what its line said then.
inline constexpr const char* kReleasedHoldsHeading = "以下卡片操作已在上次运行时处理并告知，其对帐户的写卡占用现已解除：";
// An operation settled without a card carrying its write, and without a line for the file.
inline constexpr const char* kNoCardLeftOutcome = "卡片未写入或已清除";

// One card write in progress: appended (and flushed) on construction, marked done on
// destruction or by Done(). When the journal cannot be written the operator has been told
// ("本机写卡记录文件无法写入，操作不允许") and Begun() is false: the card must then not be written.
class CardJournalEntry {
public:
    // `line` as the local error file would name the operation (CardWriteFailureLine,
    // CancellationFailureLine): card, kind, amount, the counter the card will hold;
    // `operationId` the operation's identity in CardOps, when it has one.
    explicit CardJournalEntry(const QString& line, const QString& operationId = {});
    ~CardJournalEntry();
    CardJournalEntry(const CardJournalEntry&) = delete;
    CardJournalEntry& operator=(const CardJournalEntry&) = delete;

    bool Begun() const { return id_ > 0; }
    void Done();
    // The operation is settled and told, and only its hold on its account is left, which the
    // database did not let go: recorded, and left open in the journal until the caller
    // releases the hold (MarkCardWriteDone), or, when this program ends first, for the next
    // start, which releases it. `everything`: no card carries the write, so a number it holds
    // goes too. Returns the entry to mark done (0 when none was begun).
    qint64 AwaitRelease(bool everything);
    // The card-write failure rule settles the operation with `line` (its failure line, as
    // the local error file gets it at `time`): recorded and flushed before the line is
    // appended. False when the record could not be written.
    bool Settle(const QString& line, const QDateTime& time);

private:
    qint64 id_ = 0;
    // From before the card write until the operation is settled, a server connection that
    // broke is not reopened: the card-write failure rule settles the operation.
    ReconnectionHold noReopening_;
};

// An operation a program left open.
struct UnfinishedCardWrite {
    // What the database said of it: it holds the operation's rows, it does not (the card
    // may or may not have been written), or it could not be asked (yet). Settled: the
    // card-write failure rule settled it; `line` is its failure line, which a start appends
    // to the local error file only when the file lacks it. Told: its program settled and told
    // it without a card carrying its write and without a line for the file, and only its hold
    // on its account was left.
    enum class Found { Stored, NotStored, NotAsked, Settled, Told };

    QDateTime time;  // when it was begun; for a settled one the time of its failure line
    QString line;
    QString operationId;  // empty for a deposit and in journals of earlier versions
    Found found = Found::NotAsked;
    // Not stored, and the start released its hold on its account: the card that lay on the
    // reader is to be taken back before the operation is done again; a card of the number its
    // account carries, or of a new number that is not used again.
    enum class TakeBack { No, SameNumber, NewNumber };
    TakeBack takeCardBack = TakeBack::No;
    // Its program settled and told it, and the start released the hold on its account that
    // was left: listed as what it was (kReleasedHoldsHeading).
    bool releasedNow = false;
    // Its program recorded that only its hold was left (AwaitRelease) and that no card carries
    // its write: everything it holds goes.
    bool releaseEverything = false;
};

// The operations a journal's text holds begun and not marked done.
QList<UnfinishedCardWrite> OpenCardWrites(const QByteArray& journalText);

// The journals in the program folder that no running program holds, oldest first, taken
// (locked) and read on construction, before the database is opened; hidden journals that a
// program ended in while making them are removed once that program no longer runs. Journals
// not handed over are left as they are, for the next start.
class LeftCardJournals {
public:
    LeftCardJournals();
    ~LeftCardJournals();
    LeftCardJournals(const LeftCardJournals&) = delete;
    LeftCardJournals& operator=(const LeftCardJournals&) = delete;

    // Looks each open operation up in the database, appends it to the local error file with
    // its outcome (once: an operation the file already names, from a start that ended before
    // removing the journal, is not appended again) and removes the journal. A settled one
    // needs no database: its failure line is appended when the file lacks it (and the
    // operation is then returned), else it is passed over. An operation not stored that
    // still holds its account has the hold released once it is in the file, and is returned
    // with takeCardBack. A settled or told one whose hold on its account is left has it
    // released and is returned as releasedNow, without a second line and without a call to
    // take a card back. The journal is kept when the database could not be asked about such a
    // hold or release it. A journal is kept
    // for a later start, and nothing of it appended, when the database could not be asked
    // about one of its operations (all of them are then listed as not asked); it is kept too
    // when the file cannot be written. Returns every operation listed.
    QList<UnfinishedCardWrite> HandOver();

private:
    struct Left {
        int fd = -1;
        QByteArray path;
        QList<UnfinishedCardWrite> open;
    };
    std::vector<Left> journals_;
};

// Takes and hands over the journals at once.
QList<UnfinishedCardWrite> TakeUnfinishedCardWrites();

// Shows the operations handed over, when there are any, in one warning.
void ReportUnfinishedCardWrites(const QList<UnfinishedCardWrite>& unfinished);
// Takes, hands over and shows.
void ReportUnfinishedCardWrites();

// Marks an entry of this program's journal done whose operation awaited the release of its
// hold (CardJournalEntry::AwaitRelease).
void MarkCardWriteDone(qint64 entry);

// Closes this program's journal; it is removed when no operation is open (the end of the run).
void CloseCardJournal();
