// Real-time collection: one worker thread goes through the collectable terminals of the
// register, pass after pass, fetches their records with GetEvent, writes them to the day
// file, stores them (one transaction per batch), shows them, and only then acknowledges
// the batch with ClrMultiPenData. A batch that could not be stored is not acknowledged:
// the terminal keeps it and offers it again in a later pass. A terminal is collected under
// its TerminalCollectionLock; one that another process (on any workstation) is collecting
// is skipped in this pass.
#pragma once

#include "core/datalink.h"
#include "core/dberror.h"
#include "core/query.h"
#include "terminals/recordstore.h"
#include "terminals/terminallink.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QThread>
#include <atomic>
#include <memory>

// The settings one pass reads, taken as a snapshot at the start of the pass.
struct CollectionSettings
{
    TerminalLinkSettings link;
    RecordStoreSettings store;
};

// The settings as loaded now (read on the user-interface thread).
CollectionSettings CurrentCollectionSettings();

// The terminals that real-time collection polls: main devices on any link and handheld
// devices on TCP, never wireless ones, in number order. Throws DbError.
QList<int> CollectableTerminals(const QSqlDatabase& connection = DM_main().acn);

// What the collection shows and reads; every call runs on the user-interface thread while
// the collection thread waits.
class CollectionMonitor
{
public:
    virtual ~CollectionMonitor() = default;
    virtual CollectionSettings Settings() = 0;
    // The terminal being polled.
    virtual void ShowCurrentTerminal(int terminal) = 0;
    // A record appended to lssj, with the name of the card's holder (empty when none).
    virtual void ShowRecordLine(const StoredRecord& record, const QString& personName) = 0;
    // Something the operator must know: a store that failed, a day file that cannot be
    // written, a record kept aside. Collection goes on.
    virtual void ShowCollectionProblem(const QString& text) = 0;
};

class TDownRecodeThr : public QThread
{
public:
    static constexpr int PollPauseMs = 300;
    static constexpr int FailuresBeforeNextTerminal = 2;
    static constexpr int RetryAfterDatabaseErrorMs = 1000;

    // Starts the thread paused. It opens its own connection to the database `link` names,
    // inside the thread. The monitor must outlive the thread.
    TDownRecodeThr(const DataLink& link, CollectionMonitor* monitor);
    // Stops the thread and waits for it, keeping the user interface alive meanwhile.
    ~TDownRecodeThr() override;

    // 1 paused, 0 polling.
    int GetPaused() const;
    void SetPaused(int paused);

protected:
    void run() override;

private:
    bool Continuing() const { return !isInterruptionRequested() && GetPaused() == 0; }
    bool OpenConnection();
    void CloseConnection();
    void RunPass();
    // Polls the terminal until it has nothing, fails twice or collection pauses. False when
    // it was not asked at all (collected elsewhere, no link, wireless).
    bool PollTerminal(int terminal);
    // Writes the batch to the day file (and its unfit records to the rejects file) and
    // stores it. False when it must stay with the terminal.
    bool StoreBatch(const std::vector<TerminalRecord>& records);
    void Acknowledge(const TerminalLink& link, std::size_t count);
    void ShowStored(const std::vector<StoredRecord>& stored);
    // The names of the accounts of the cards (a card no account has is left out).
    QHash<QString, QString> AccountNames(const QStringList& cards);
    static constexpr qsizetype CardsPerNameLookup = 24;
    void Problem(const QString& text);
    // A database failure: one that says the server is away (no answer, the connection lost, no
    // free connection) is told once until a connection opens again, since the collection goes
    // on by itself once the server is back; any other is told as `text`.
    void DatabaseProblem(const DbError& error, const QString& text);
    void PauseFor(int ms) const;

    // Runs `work` on the user-interface thread and waits for it.
    template <class Work>
    void OnUserInterface(Work work);

    const DataLink FLink;
    CollectionMonitor* const FMonitor;
    QObject FUserInterface;  // lives on the creating (user-interface) thread
    mutable QMutex FLock;
    int FPaused = 1;

    // Used by the thread only.
    QString FConnectionName;
    QSqlDatabase FConnection;
    std::unique_ptr<RecordStore> FStore;  // statements prepared on FConnection
    std::unique_ptr<PreparedStatementsByRows> FNameLookups;  // on FConnection
    bool FConnectionFailed = false;       // closed and opened afresh after the terminal
    bool FServerAwayTold = false;         // since the last connection opened
    CollectionSettings FSettings;
};
