#pragma once
// The rows of a SELECT read a page at a time: what the lists and their exports read through,
// so that a year of records shows its first rows at once and never sits whole in memory.
//
// On PostgreSQL the statement becomes a server-side cursor (DECLARE ... CURSOR in a read
// transaction of its own, FETCH page by page, the values bound as parameters of the
// protocol): the server plans for the first rows and produces only the pages asked for, and
// closing the cursor early costs nothing. (The PostgreSQL driver of Qt 6.4 reads the whole
// result of a statement with bound values before it returns its first row.) On SQLite the
// statement runs forward-only and SQLite steps through it row by row.
//
// The connection belongs to the cursor while it lives: no other statement may run on it
// meanwhile. Values are read as the Qt drivers read them (NUMERIC as exact text, date-times
// as QDateTime), so the code that shows them treats both back ends alike.
#include "core/query.h"

#include <QSqlDatabase>

#include <functional>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

typedef struct pg_conn PGconn;
class QSqlDriver;

class RowCursor {
 public:
  // Rows read in the first page; later pages grow to `kLargestPage`, since a reader that
  // goes on past the first pages usually reads to the end (an export).
  static constexpr int kFirstPage = 256;
  static constexpr int kLargestPage = 8192;

  // Runs the statement (SQL with "?" placeholders and its values). A database error throws
  // DbError and leaves nothing open.
  RowCursor(const QSqlDatabase& connection, const QString& sql, const SqlValues& values);
  ~RowCursor();
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

  // The statement's fields: names and types (NUMERIC and floating point as Double).
  const QSqlRecord& Record() const;
  // Moves to the next row; false after the last one, when the statement has ended and
  // released the connection. A failure while reading throws DbError.
  bool Next();
  // A field of the current row.
  QVariant Value(int field) const;

  class Reader;  // the back end's way of reading

 private:
  std::unique_ptr<Reader> reader_;
};

// Every row of a statement, read ahead on a thread of its own through a connection of its
// own (opened like `model`), while the caller works through the rows already read: an
// export writes its workbook while the database delivers the next rows. At most a few
// batches wait; the reading stops when the reader is destroyed.
class RowReadAhead {
 public:
  static constexpr int kBatchRows = 1024;
  static constexpr int kWaitingBatches = 4;

  RowReadAhead(const QSqlDatabase& model, const QString& sql, const SqlValues& values);
  ~RowReadAhead();
  RowReadAhead(const RowReadAhead&) = delete;
  RowReadAhead& operator=(const RowReadAhead&) = delete;

  // The statement's fields; waits for the statement to run and throws its DbError.
  QSqlRecord Record();
  // The next rows in order (each the values of the fields); empty after the last. A failure
  // of the reading throws its DbError.
  std::vector<QList<QVariant>> NextRows();

 private:
  void Read(QSqlDatabase model, QString sql, SqlValues values);
  bool Hand(std::vector<QList<QVariant>>&& rows);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<QList<QVariant>>> waiting_;
  QSqlRecord record_;
  bool running_ = false;  // the statement runs (record_ is set)
  bool finished_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// The libpq connection under a PostgreSQL connection of Qt's driver; nullptr for another
// back end or a closed connection.
PGconn* PgConnection(const QSqlDatabase& connection);
// The same under a driver of Qt's.
PGconn* PgDriverConnection(const QSqlDriver* driver);

// A statement as PostgreSQL's protocol takes it: the "?" placeholders numbered "$1", "$2",
// ... (quoted texts and comments left alone) and each value as its parameter's text, nullopt
// for NULL. Throws DbError when the numbers of placeholders and values differ.
struct PgStatement {
  QByteArray sql;
  std::vector<std::optional<QByteArray>> values;
  // The values as libpq takes them (pointers into `values`).
  std::vector<const char*> Parameters() const;
};
PgStatement PgBound(const QString& sql, const SqlValues& values);

// Rows into a table of a PostgreSQL connection by COPY (one message stream instead of a
// statement per batch): `copy` is "COPY table (columns) FROM STDIN", each row's values in
// the columns' order, as PgBound gives them. Throws DbError when the server refuses.
void PgCopyRows(const QSqlDatabase& connection, const QString& copy, const QList<QVariantList>& rows,
                const std::function<QVariant(qsizetype row)>& first);
