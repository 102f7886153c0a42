/*
 * Reads a SELECT's rows in order through one interface over two back ends. RowCursor picks a
 * reader by the connection's back end: SqliteReader steps a forward-only Qt query, and
 * PostgresReader declares a server cursor and fetches pages that grow from 256 toward 8192 rows,
 * turning libpq's text values into the types Qt's driver gives. RowReadAhead runs a RowCursor on
 * its own thread and connection and passes batches of 1024 rows through a queue of at most four,
 * shared under one mutex and condition variable. PgBound and PgCopyRows use the same placeholder
 * numbering and value texts to send parameters and COPY rows through libpq.
 */
#include "core/rowcursor.h"

#include "core/dialect.h"
#include "core/reconnection.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUuid>

#include <libpq-fe.h>

#include <optional>
#include <vector>

class RowCursor::Reader {
 public:
  virtual ~Reader() = default;
  virtual const QSqlRecord& Record() const = 0;
  virtual bool Next() = 0;
  virtual QVariant Value(int field) const = 0;
};

namespace {

// SQLite steps through a forward-only statement as it is read.
class SqliteReader final : public RowCursor::Reader {
 public:
  // The record is kept as soon as the statement runs, so Record still answers after Next has
  // finished the query.
  SqliteReader(const QSqlDatabase& connection, const QString& sql, const SqlValues& values)
      : query_(NewQuery(connection)), sql_(sql) {
    query_.setForwardOnly(true);
    RunSQL(query_, sql, true, values);
    record_ = query_.record();
  }

  const QSqlRecord& Record() const override { return record_; }

  // query_.next() answers false both at the end and on an error, and lastError tells them apart;
  // the query is finished either way, so the connection is free once the rows are read.
  bool Next() override {
    if (query_.next()) return true;
    const QSqlError error = query_.lastError();
    query_.finish();
    if (error.isValid()) throw StatementError(error, sql_, query_.driver());
    return false;
  }

  QVariant Value(int field) const override { return query_.value(field); }

 private:
  QSqlQuery query_;
  QString sql_;
  QSqlRecord record_;
};

// PostgreSQL's type numbers of the columns read (pg_type.oid).
enum PgType : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kTimeTz = 1266,
  kNumeric = 1700,
};

// Any type not listed here, text and varchar included, is described as QString.
QMetaType MetaTypeOf(Oid type) {
  switch (type) {
    case kBool: return QMetaType::fromType<bool>();
    case kInt8: return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4:
    case kOid: return QMetaType::fromType<int>();
    case kNumeric:  // read as exact text, described as a number (see NewQuery)
    case kFloat4:
    case kFloat8: return QMetaType::fromType<double>();
    case kDate: return QMetaType::fromType<QDate>();
    case kTime:
    case kTimeTz: return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestampTz: return QMetaType::fromType<QDateTime>();
    case kBytea: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
  }
}

// Digits at text[from, from + count) as a number; -1 when one is no digit.
int Digits(const char* text, int from, int count) {
  int value = 0;
  for (int i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A date-time as the server writes it in the ISO style ("2024-06-01 12:30:05[.fff][+hh]"),
// in local time as the Qt driver gives it. The plain form is read directly (an export reads
// millions); anything else goes to Qt's parser.
QDateTime DateTimeValue(const char* text, int length) {
  if (length == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' && text[16] == ':') {
    const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2));
    if (date.isValid() && time.isValid()) return QDateTime(date, time);
  }
  QString iso = QString::fromLatin1(text, length);
  if (iso.size() > 3 && (iso[iso.size() - 3] == u'+' || iso[iso.size() - 3] == u'-')) iso += QStringLiteral(":00");
  return QDateTime::fromString(iso, Qt::ISODate).toLocalTime();
}

// A NULL gives a null QVariant of the field's own type. Values arrive in libpq's text format: bool
// as 't' or 'f', numbers parsed from their digits, and bytea unescaped into a copy before libpq's
// buffer is freed.
QVariant PgValue(const PGresult* result, int row, int field, Oid type, const QMetaType& metaType) {
  if (PQgetisnull(result, row, field)) return QVariant(metaType, nullptr);
  const char* text = PQgetvalue(result, row, field);
  const int length = PQgetlength(result, row, field);
  switch (type) {
    case kBool: return QVariant(text[0] == 't');
    case kInt8: return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case kInt2:
    case kInt4:
    case kOid: return QVariant(QByteArray::fromRawData(text, length).toInt());
    case kNumeric: return QVariant(QString::fromLatin1(text, length));
    case kFloat4:
    case kFloat8: return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case kDate: return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case kTime:
    case kTimeTz: return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case kTimestamp:
    case kTimestampTz: return QVariant(DateTimeValue(text, length));
    case kBytea: {
      size_t size = 0;
      unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
      QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
      PQfreemem(bytes);
      return QVariant(value);
    }
    default: return QVariant(QString::fromUtf8(text, length));
  }
}

// The text of "?" placeholders as "$1", "$2", ...; quoted texts and names and comments are
// left as they are. Gives the number of placeholders in `count`.
QString NumberedPlaceholders(const QString& sql, int* count) {
  QString numbered;
  numbered.reserve(sql.size() + 16);
  int placeholders = 0;
  for (qsizetype i = 0; i < sql.size();) {
    const qsizetype skipped = SkipQuotedOrComment(sql, i);
    if (skipped > i) {
      numbered += QStringView(sql).mid(i, skipped - i);
      i = skipped;
    } else {
      if (sql[i] == u'?')
        numbered += u'$' + QString::number(++placeholders);
      else
        numbered += sql[i];
      ++i;
    }
  }
  *count = placeholders;
  return numbered;
}

// A value as the text PostgreSQL reads for a parameter; nullopt for NULL (a null or invalid
// value, a null text).
std::optional<QByteArray> ParameterText(const QVariant& value) {
  const QVariant bound = SqlValue(value, Backend::PostgreSQL);
  if (bound.isNull()) return std::nullopt;
  switch (bound.metaType().id()) {
    case QMetaType::QString: {
      const QString text = bound.toString();
      if (text.isNull()) return std::nullopt;
      return text.toUtf8();
    }
    case QMetaType::Double:
    case QMetaType::Float: return QByteArray::number(bound.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: return bound.toString().toUtf8();
  }
}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A server-side cursor, read a page at a time. It runs in a read-only transaction of its
// own (without JIT compiling, which costs a year's list a sixth of a second before its first
// row); when the connection is already in a transaction, the cursor lives in that one.
class PostgresReader final : public RowCursor::Reader {
 public:
  // A transaction is begun only when the connection is idle; inside a caller's transaction the
  // cursor joins it and End closes the cursor instead of rolling back, so the caller's work is
  // never undone.
  PostgresReader(const QSqlDatabase& connection, const QString& sql, const SqlValues& values)
      : database_(connection), connection_(PgConnection(connection)), session_(PQbackendPID(connection_)),
        sql_(sql), name_(NewCursorName()) {
    ownTransaction_ = PQtransactionStatus(connection_) == PQTRANS_IDLE;
    if (ownTransaction_) Run("BEGIN READ ONLY; SET LOCAL jit = off");
    // Set before the cursor exists so that End, after a failed DECLARE or first FETCH, still rolls
    // back the transaction begun above.
    open_ = true;
    try {
      Declare(values);
      Fetch(RowCursor::kFirstPage);
    } catch (...) {
      End();
      throw;
    }
  }

  ~PostgresReader() override { End(); }

  const QSqlRecord& Record() const override { return record_; }

  // The pages grow as 256, 512, 1024, 2048, 4096, then 8192 each time. A page shorter than asked
  // has already ended the cursor, so when it is used up Next returns false without another round
  // trip; a page of exactly the size asked leads to one more FETCH, which may return no rows.
  bool Next() override {
    if (page_ && ++row_ < rowsInPage_) return true;
    if (!open_) {
      page_.reset();
      return false;
    }
    // After a reconnection the FETCH would name a cursor the new session does not have, so the
    // reading throws DbError instead.
    if (!StillOnItsSession()) {
      open_ = false;
      page_.reset();
      throw DbError::FromDatabase({}, sql_, {}, true);
    }
    Fetch(std::min(pageSize_ * 2, RowCursor::kLargestPage));
    row_ = 0;
    return rowsInPage_ > 0;
  }

  QVariant Value(int field) const override {
    if (!page_ || row_ >= rowsInPage_ || field < 0 || field >= int(types_.size())) return {};
    return PgValue(page_.get(), row_, field, types_[field], metaTypes_[field]);
  }

 private:
  // The counter is atomic and shared by every reader of the process, since RowReadAhead opens
  // cursors on other threads: tessaly_rows_1, tessaly_rows_2, and so on.
  static QByteArray NewCursorName() {
    static QAtomicInteger<quint64> counter;
    return "tessaly_rows_" + QByteArray::number(counter.fetchAndAddRelaxed(1) + 1);
  }

  [[noreturn]] void Throw(const PGresult* result) const { throw PgStatementError(connection_, result, sql_); }

  Result Check(PGresult* raw) const {
    Result result(raw);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Throw(result.get());
    return result;
  }

  void Run(const char* command) { Check(PQexec(connection_, command)); }

  void Declare(const SqlValues& values) {
    PgStatement statement = PgBound(sql_, values);
    statement.sql.prepend("DECLARE " + name_ + " NO SCROLL CURSOR FOR ");
    const std::vector<const char*> parameters = statement.Parameters();
    Check(PQexecParams(connection_, statement.sql.constData(), int(parameters.size()), nullptr, parameters.data(),
                       nullptr, nullptr, 0));
  }

  // Reads the next page; the cursor ends when the page is its last.
  void Fetch(int rows) {
    pageSize_ = rows;
    page_ = Check(PQexec(connection_, "FETCH " + QByteArray::number(rows) + " FROM " + name_));
    rowsInPage_ = PQntuples(page_.get());
    // The fields are described from the first page only, which carries them even when it has no
    // rows.
    if (types_.empty()) Describe();
    if (rowsInPage_ < rows) End();
  }

  void Describe() {
    const int fields = PQnfields(page_.get());
    for (int f = 0; f < fields; ++f) {
      types_.push_back(PQftype(page_.get(), f));
      metaTypes_.push_back(MetaTypeOf(types_.back()));
      record_.append(QSqlField(QString::fromUtf8(PQfname(page_.get(), f)), metaTypes_.back()));
    }
  }

  // Closes the cursor (and its transaction); a failure here only means the server has
  // already ended it.
  void End() {
    if (!open_) return;
    open_ = false;
    // On a new session the cursor and its transaction went with the old one, so nothing is sent
    // there.
    if (StillOnItsSession())
      PQclear(PQexec(connection_, ownTransaction_ ? "ROLLBACK" : ("CLOSE " + name_).constData()));
  }

  // A connection that broke may have been opened again (core/reconnection.h) meanwhile: the
  // cursor went with its session, and its libpq handle with it (the new handle may even lie
  // at the old one's address: the server process tells the sessions apart).
  bool StillOnItsSession() const {
    return PgConnection(database_) == connection_ && PQbackendPID(connection_) == session_;
  }

  QSqlDatabase database_;
  PGconn* connection_;
  int session_;  // the server process of the cursor's session
  QString sql_;
  QByteArray name_;
  bool ownTransaction_ = false;
  bool open_ = false;
  Result page_;
  int rowsInPage_ = 0;
  int row_ = -1;
  // The rows asked by the last FETCH; the next asks for twice as many, up to kLargestPage.
  int pageSize_ = 0;
  std::vector<Oid> types_;
  std::vector<QMetaType> metaTypes_;
  QSqlRecord record_;
};

}  // namespace

PGconn* PgConnection(const QSqlDatabase& connection) { return PgDriverConnection(connection.driver()); }

// Anything but a handle of Qt's PostgreSQL driver, such as SQLite's or none at all, gives nullptr.
PGconn* PgDriverConnection(const QSqlDriver* driver) {
  const QVariant handle = driver ? driver->handle() : QVariant();
  // The driver names the handle's type after libpq's struct ("pg_conn*").
  const char* type = handle.isValid() ? handle.typeName() : nullptr;
  if (!type || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)) return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

// The pointers stay valid only while this PgStatement lives unchanged; a NULL value is a null
// pointer, which libpq sends as SQL NULL.
std::vector<const char*> PgStatement::Parameters() const {
  std::vector<const char*> parameters;
  parameters.reserve(values.size());
  for (const auto& value : values) parameters.push_back(value ? value->constData() : nullptr);
  return parameters;
}

// Example: "x=? and y=?" with two values gives "x=$1 and y=$2"; with one value it throws before
// anything runs.
PgStatement PgBound(const QString& sql, const SqlValues& values) {
  int placeholders = 0;
  PgStatement statement{NumberedPlaceholders(sql, &placeholders).toUtf8(), {}};
  if (placeholders != values.size())
    throw DbError(QStringLiteral("语句有 %1 个参数，给出的值却有 %2 个").arg(placeholders).arg(values.size()),
                  sql);
  statement.values.reserve(values.size());
  for (const QVariant& value : values) statement.values.push_back(ParameterText(value));
  return statement;
}

// A PostgreSQL connection without a reachable libpq handle throws before any statement is sent.
RowCursor::RowCursor(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  if (BackendOf(connection) == Backend::PostgreSQL) {
    if (!PgConnection(connection)) throw DbError::FromDatabase({}, sql, {}, true);
    reader_ = std::make_unique<PostgresReader>(connection, sql, values);
  } else {
    reader_ = std::make_unique<SqliteReader>(connection, sql, values);
  }
}

// Defined here, where Reader is complete, so the unique_ptr can destroy it; destroying a
// PostgresReader closes its cursor.
RowCursor::~RowCursor() = default;

const QSqlRecord& RowCursor::Record() const { return reader_->Record(); }

bool RowCursor::Next() { return reader_->Next(); }

QVariant RowCursor::Value(int field) const { return reader_->Value(field); }

// thread_ is the last member, so the mutex, queue and flags exist before Read starts on the new
// thread.
RowReadAhead::RowReadAhead(const QSqlDatabase& model, const QString& sql, const SqlValues& values)
    : thread_(&RowReadAhead::Read, this, model, sql, values) {}

// stop_ makes a Read waiting in Hand return false and end its loop; join then waits for the cursor
// and connection to close, and batches still waiting are dropped unread.
RowReadAhead::~RowReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RowReadAhead::Read(QSqlDatabase model, QString sql, SqlValues values) {
  QSqlDatabase connection;
  try {
    connection = OpenDatabaseLike(model, QStringLiteral("read-ahead-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The cursor lives only inside the try, so it has ended before its connection is closed below.
    RowCursor cursor(connection, sql, values);
    const int fields = cursor.Record().count();
    {
      std::lock_guard lock(mutex_);
      record_ = cursor.Record();
      running_ = true;
    }
    changed_.notify_all();
    std::vector<QList<QVariant>> rows;
    bool wanted = true;
    while (wanted && cursor.Next()) {
      QList<QVariant> row;
      row.reserve(fields);
      for (int f = 0; f < fields; ++f) row.append(cursor.Value(f));
      rows.push_back(std::move(row));
      // A full batch is handed over and rows starts empty again; false means the reader is being
      // destroyed, so reading stops.
      if (int(rows.size()) == kBatchRows) wanted = Hand(std::exchange(rows, {}));
    }
    if (wanted && !rows.empty()) Hand(std::move(rows));
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  if (connection.isValid()) CloseDatabase(connection);
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

// Blocks while four batches wait unread, so at most about 4 × 1024 rows wait besides the batch
// being filled.
bool RowReadAhead::Hand(std::vector<QList<QVariant>>&& rows) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || int(waiting_.size()) < kWaitingBatches; });
  if (stop_) return false;
  waiting_.push_back(std::move(rows));
  lock.unlock();
  changed_.notify_all();
  return true;
}

QSqlRecord RowReadAhead::Record() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ || finished_; });
  // An error that came after the statement ran is left to NextRows, so the fields are still
  // returned.
  if (!running_ && error_) std::rethrow_exception(error_);
  return record_;
}

std::vector<QList<QVariant>> RowReadAhead::NextRows() {
  std::unique_lock lock(mutex_);
  // Batches read before a failure still come out in order; the error is thrown only once none
  // wait, and again on every later call, since error_ is kept.
  changed_.wait(lock, [&] { return !waiting_.empty() || finished_; });
  if (waiting_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return {};
  }
  std::vector<QList<QVariant>> rows = std::move(waiting_.front());
  waiting_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return rows;
}

// Each row's first field comes from first(r), then its own values follow, joined by tabs.
void PgCopyRows(const QSqlDatabase& connection, const QString& copy, const QList<QVariantList>& rows,
                const std::function<QVariant(qsizetype row)>& first) {
  PGconn* pg = PgConnection(connection);
  if (!pg) throw DbError(QStringLiteral("COPY needs a PostgreSQL connection"), copy);
  {
    Result start(PQexec(pg, copy.toUtf8().constData()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) throw PgStatementError(pg, start.get(), copy);
  }
  // COPY's text format: tab between fields, a line a row, \N for NULL, backslash escapes.
  const auto field = [](QByteArray& line, const QVariant& value) {
    const std::optional<QByteArray> text = ParameterText(value);
    if (!text) {
      line += "\\N";
      return;
    }
    // The backslash is doubled in the same pass, so a text holding a backslash followed by 't'
    // arrives as those two characters, not a tab.
    for (const char c : *text) {
      switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
      }
    }
  };
  QByteArray buffer;
  bool sent = true;
  for (qsizetype r = 0; r < rows.size() && sent; ++r) {
    field(buffer, first(r));
    for (const QVariant& value : rows[r]) {
      buffer += '\t';
      field(buffer, value);
    }
    buffer += '\n';
    // Rows go out in chunks of at least 64 KiB (1 << 16 bytes) instead of one message each; a
    // failed send stops the loop.
    if (buffer.size() >= 1 << 16) {
      sent = PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
      buffer.clear();
    }
  }
  if (sent && !buffer.isEmpty()) sent = PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
  // A failed send ends the COPY with an error message so the server discards the rows; the final
  // result says whether the table took them.
  const bool ended = PQputCopyEnd(pg, sent ? nullptr : "the rows could not be sent") == 1;
  Result end(PQgetResult(pg));
  const bool done = ended && sent && end && PQresultStatus(end.get()) == PGRES_COMMAND_OK;
  // The error is built before the remaining results are drained and thrown after, so the
  // connection is idle again when the caller sees it.
  std::optional<DbError> error;
  if (!done) error = PgStatementError(pg, end.get(), copy);
  while (PGresult* rest = PQgetResult(pg)) PQclear(rest);
  if (error) throw *error;
}
