#pragma once
// One transaction on a connection: begun on construction, rolled back on destruction unless
// committed. Every write that spans several statements runs inside one.

#include "core/database.h"

#include <QSqlDatabase>

class Transaction {
 public:
  explicit Transaction(const QSqlDatabase& connection = DM_main().acn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits; throws DbError when the commit fails (the transaction is then rolled back).
  void Commit();

 private:
  QSqlDatabase connection_;
  bool open_ = false;
};
