#pragma once
// One transaction on a connection: begun on construction, rolled back on destruction unless
// committed. Every write that spans several statements runs inside one.

#include "core/database.h"

#include "core/dberror.h"
#include "core/openstatements.h"
#include "core/reconnection.h"

#include <QSqlDatabase>
#include <QStringList>

#include <functional>

// A Transaction refuses to begin on SQLite while any statement of its connection is active
// (see core/openstatements.h): that is a fault of the calling code. The operator reads only
// that the operation was not run; the error's detail, which names the statement, is for the log.
class OpenStatementError : public DbError {
 public:
  // `detail`: what the log says of the fault; `sql`: the open statement.
  explicit OpenStatementError(const QString& detail, const QString& sql = {}, const QString& nativeCode = {});

  const QString& Detail() const { return detail_; }

 private:
  QString detail_;
};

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
