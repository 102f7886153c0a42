#pragma once
// The two kinds of rows that many forms write: the operation-log row and the
// card record row (lssj, and lssjtemp for grey records).
#include "core/database.h"
#include "core/money.h"
#include "core/query.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <vector>

// Log categories.
inline constexpr const char* kLogSystem = "系统";
inline constexpr const char* kLogAccount = "帐户";
inline constexpr const char* kLogUser = "用户";

// The characters the log row's text (log.nr) holds.
inline constexpr int kLogTextCharacters = 200;

// Appends one log row: the workstation (WorkstationText), now, the action, the
// category and the current operator. An action longer than kLogTextCharacters is logged
// by its start (a character outside the BMP counts one, as both back ends count it), so
// that the length of a text never fails the row. A database error passes to the caller.
void WriteLog(const QString& action, const QString& category, const QSqlDatabase& connection = DM_main().acn);

// The values of one record row.
struct LssjRow {
    QString cardNo;        // rfkh
    int terminal = 0;      // xfjh, 0 for the workstation
    int count = 0;         // ExecCnt
    QString operatorName;  // sky
    QString group;         // xfzl: "消费", "增款", "减款"
    QString kind;          // xffs
    int hjl = 0;
    int counter = 0;       // bs
    QDateTime time;        // xfsj
    Money balance;         // rfye, after the transaction
    Money amount;          // xfje
    // RecordKey: the identity of the terminal record the row was made from (unique in its
    // table); empty (NULL) for rows that operators make.
    QString recordKey;
};

// The condition that finds the lssj row of a record identity (bind the identity twice).
// lssj's unique index leads with the time the identity holds (characters 10 to 21), so a
// plain "RecordKey = ?" would read the whole table. The casts keep SQLite from putting the
// bound value in place of RecordKey inside substr(), which no longer matches the index.
inline constexpr const char* kLssjRowOfIdentity =
    "substr(RecordKey, 10, 12) = substr(CAST(? AS VARCHAR(40)), 10, 12) AND RecordKey = CAST(? AS VARCHAR(40))";

// Appends the row to lssj with the account of its card number (0 when no account
// has it). Returns whether the row was stored and sets
// FRMfuncpub().LssjInsertFailed to 0 or 1 accordingly; a failed insert is
// reported as a warning on the program's log channel, not raised. A database
// error while looking up the account passes to the caller.
bool InsertLssj(const LssjRow& row, const QSqlDatabase& connection = DM_main().acn);

// The same for a grey record, into lssjtemp. LssjInsertFailed is left alone;
// the result and the log warning tell about a failed insert.
bool InsertLssjTemp(const LssjRow& row, const QSqlDatabase& connection = DM_main().acn);

// Appends record rows to lssj or lssjtemp with few statements, each prepared once, which
// also find the account of each card (0 when no account has it): the path for storing many
// rows on one connection, inside the caller's transaction. Rows that cannot be stored throw
// DbError. Destroy it before the connection is closed.
class RecordRowAppender {
 public:
  // Rows carried by one statement.
  static constexpr std::size_t kRowsPerStatement = 24;

  RecordRowAppender(const QSqlDatabase& connection, const char* table);
  void Append(const std::vector<LssjRow>& rows);

 private:
  PreparedStatementsByRows inserts_;
};

// The account of a card and its settled transaction counter; both 0 when no
// account has the card.
struct PersonOfCard {
    int ryid = 0;
    int counter = 0;  // ryxx.LssjCount
};
PersonOfCard GetPersonByCard(const QString& cardNo, const QSqlDatabase& connection = DM_main().acn);
