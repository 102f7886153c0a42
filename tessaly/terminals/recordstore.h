// Storing terminal records: the account's balances follow the record with the newest card
// counter, and the record becomes a row of lssj (a grey record a row of lssjtemp).
//
// Storing is idempotent: every row carries the identity of its record (RecordKey, see
// RecordIdentity) under a unique index, and a record whose row is already there is not
// stored again, so a batch offered twice by its terminal (a lost acknowledgement, a crash
// before the acknowledgement, a download of records collected earlier) or stored by two
// workstations at once doubles nothing. A row stored before rows carried the identity is
// known by its values (terminal, card, counter, time, kind and amount). One look-up per
// batch finds the rows already there; when another workstation stores one of the records
// between that look-up and the insert, the unique index refuses it and the batch is stored
// once more, that record counting as already stored. The counter guard and the balance
// update are one statement, and a whole batch is one transaction.
#pragma once

#include "core/database.h"
#include "core/money.h"
#include "terminals/terminalrecord.h"

#include <QList>
#include <QSqlDatabase>
#include <memory>
#include <optional>
#include <vector>

// The settings that storing reads (a snapshot taken by the caller).
struct RecordStoreSettings
{
    QString operatorName;  // lssj.sky
    int moneyScale = 100;  // fen per yuan on the terminals
};

enum class StoreOutcome {
    Stored,         // the row was appended
    AlreadyStored,  // the same row was there already; nothing changed
    NoRow,          // the kind yields no row (the account may still have been updated)
};

// One record as it was stored: the values that the main window shows.
struct StoredRecord
{
    StoreOutcome outcome = StoreOutcome::NoRow;
    RecordTable table = RecordTable::None;
    int terminal = 0;
    QString cardNo;
    QDateTime time;  // the record's time, or the time of storing when it had none
    int kind = 0;
    Money amount;          // yuan; whole uses for kinds 16 and 18
    Money balance;         // yuan; uses left for kinds 16 and 18
    Money subsidyBalance;  // yuan
    int counter = 0;

    // A row appended to lssj (what the collection shows and counts).
    bool PostedToLssj() const { return outcome == StoreOutcome::Stored && table == RecordTable::Lssj; }
};

// Stores terminal records on one connection. Its statements are prepared once, so a store
// kept for a connection serves batch after batch cheaply; destroy it before the connection
// is closed.
class RecordStore
{
public:
    explicit RecordStore(const QSqlDatabase& connection);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Stores the lines of one batch in one transaction, in order. Throws DbError, and then
    // nothing of the batch is stored. Lines that are not record lines, or whose record is
    // forged (IsForgedRecordLine), are skipped.
    std::vector<StoredRecord> StoreBatch(const QList<RecordTextLine>& lines, const RecordStoreSettings& settings);

private:
    struct Statements;
    std::unique_ptr<Statements> FStatements;
};

// A record line whose values no card holds (IsRecordInRange: a counter above 65 535, a balance
// of either purse outside 0 .. 9 999 999.99 yuan, an amount beyond 9 999 999.99 yuan), with
// the terminals' `moneyScale`: it is never stored, and goes to the rejects as a record that
// cannot be read.
bool IsForgedRecordLine(const RecordTextLine& line, int moneyScale);

// Stores one line in a transaction of its own; true when a row was appended to lssj.
// Throws DbError (then nothing of the record is stored).
bool StoreRecordLine(const RecordTextLine& line, const RecordStoreSettings& settings,
                     const QSqlDatabase& connection = DM_main().acn);

// StoreBatch on a store of its own (a one-off batch).
std::vector<StoredRecord> StoreRecordBatch(const QSqlDatabase& connection, const QList<RecordTextLine>& lines,
                                           const RecordStoreSettings& settings);
