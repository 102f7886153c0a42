#pragma once
// One transaction on a connection: begun on construction, rolled back on destruction unless
// committed. Every write that spans several statements runs inside one.

#include "core/database.h"

#include "core/dberror.h"
#include "core/reconnection.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// On SQLite a connection that still has a statement stepping (a query that has not read its
// last row, a grid that has fetched only its first rows) holds a read snapshot, and a write
// lock asked for on top of it is refused at once ("database is locked") instead of waiting
// the busy time-out for the other writer. A Transaction therefore refuses to begin on SQLite
// while any statement of its connection is active: that is a fault of the calling code, and
// the error names the statement. Finish the reader (read it to its end, or finish() it) or
// give it a connection of its own.
class OpenStatementError : public DbError {
 public:
  using DbError::DbError;
};

// Called with the error's text each time a Transaction refuses to begin for an open statement
// (the tests fail on it even where the caller handles the error); nothing by default.
void SetOpenStatementObserver(std::function<void(const QString&)> observer);

// The SQL of the statements of an SQLite connection that are still stepping (empty on other
// back ends).
QStringList ActiveStatements(const QSqlDatabase& connection);

class Transaction {
 public:
  // Begins; throws OpenStatementError (SQLite) while a statement of the connection is
  // active, DbError when BEGIN fails.
  explicit Transaction(const QSqlDatabase& connection = DM_main().acn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits; throws DbError when the commit fails (the transaction is then rolled back).
  void Commit();

 private:
  QSqlDatabase connection_;
  bool open_ = false;
  // A connection that broke inside the transaction is not reopened before it ends: its
  // later statements fail with it.
  ReconnectionHold noReopening_;
};

// Kinds of edit that workstations take turns on: a check for a name and the write that
// depends on it run under the lock of their kind.
// Accounts: a new account takes the next ryid under it.
enum class EditLock { Departments = 1, CodeTables = 2, Accounts = 3 };
// The first key of the PostgreSQL advisory locks of the edits (the second is the EditLock).
inline constexpr int kEditLockClass = 0x5444;

// Inside a Transaction: waits until no other workstation holds the lock of this kind and
// holds it until the transaction ends. SQLite transactions already hold the database's
// write lock; PostgreSQL takes a transaction-scoped advisory lock.
void LockEdits(EditLock lock, const QSqlDatabase& connection = DM_main().acn);
