#include "core/dberror.h"

#include <QLoggingCategory>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcDbError, "tessaly.dberror")

// SQLite: the primary result code is the low byte of the extended one.
DbFault SqliteFault(int code) {
  switch (code) {
    case 2067:  // SQLITE_CONSTRAINT_UNIQUE
    case 1555:  // SQLITE_CONSTRAINT_PRIMARYKEY
    case 787:   // SQLITE_CONSTRAINT_FOREIGNKEY
      return DbFault::Conflict;
    default:
      break;
  }
  switch (code & 0xFF) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
      return DbFault::Busy;
    case 8:   // SQLITE_READONLY (the file cannot be written)
    case 10:  // SQLITE_IOERR
    case 11:  // SQLITE_CORRUPT
    case 14:  // SQLITE_CANTOPEN
    case 26:  // SQLITE_NOTADB
      return DbFault::FileIo;
    case 13:  // SQLITE_FULL
      return DbFault::DiskFull;
    case 9:  // SQLITE_INTERRUPT
      return DbFault::Cancelled;
    default:
      return DbFault::Other;
  }
}

DbFault PostgresFault(const QString& state) {
  static const QStringList busy = {"55P03", "40P01", "40001"};  // lock not available, deadlock, serialization
  static const QStringList lost = {"57P01", "57P02", "57P03"};  // shut down by the administrator, crash, starting
  static const QStringList conflict = {"23505", "23503", "23P01"};  // unique, foreign key, exclusion
  if (busy.contains(state)) return DbFault::Busy;
  if (state.startsWith(QLatin1String("08")) || lost.contains(state)) return DbFault::ConnectionLost;
  if (conflict.contains(state)) return DbFault::Conflict;
  if (state == QLatin1String("53100")) return DbFault::DiskFull;
  if (state == QLatin1String("58030") || state.startsWith(QLatin1String("XX00"))) return DbFault::FileIo;
  if (state == QLatin1String("25006")) return DbFault::ReadOnly;      // read-only SQL transaction
  if (state == QLatin1String("42P01")) return DbFault::MissingTable;  // undefined table
  if (state == QLatin1String("57014")) return DbFault::Cancelled;     // query cancelled
  if (state == QLatin1String("22001")) return DbFault::ValueTooLong;  // string data right truncation
  if (state == QLatin1String("53300")) return DbFault::NoFreeConnection;  // too many connections
  return DbFault::Other;
}

}  // namespace

const char* TextOfFault(DbFault fault) {
  switch (fault) {
    case DbFault::Busy:
      return kBusyText;
    case DbFault::ConnectionLost:
      return kConnectionLostText;
    case DbFault::FileIo:
      return kFileIoText;
    case DbFault::DiskFull:
      return kDiskFullText;
    case DbFault::Conflict:
      return kConflictText;
    case DbFault::ReadOnly:
      return kReadOnlyText;
    case DbFault::MissingTable:
      return kMissingTableText;
    case DbFault::Cancelled:
      return kCancelledText;
    case DbFault::ValueTooLong:
      return kValueTooLongText;
    case DbFault::NoFreeConnection:
      return kNoFreeConnectionText;
    case DbFault::NoServer:
      return kNoServerText;
    case DbFault::Other:
      break;
  }
  return nullptr;
}

DbFault FaultOfCode(const QString& nativeCode) {
  const QString code = nativeCode.trimmed();
  if (code.isEmpty()) return DbFault::Other;
  bool number = false;
  const int value = code.toInt(&number);
  if (number && code.size() != 5) return SqliteFault(value);
  // Five characters: an SQLSTATE (some are all digits, as 23505).
  return code.size() == 5 ? PostgresFault(code.toUpper()) : DbFault::Other;
}

namespace {

// A code as the operator may read it: one word of letters and digits ("57P01", "517").
bool IsShowableCode(const QString& code) {
  if (code.isEmpty()) return false;
  for (const QChar c : code)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80)) return false;
  return true;
}

}  // namespace

QString FaultMessage(const char* faultText, const QString& nativeCode) {
  const QString text = QString::fromUtf8(faultText);
  const QString code = nativeCode.trimmed();
  return IsShowableCode(code) ? text + QStringLiteral("（") + code + QStringLiteral("）") : text;
}

DbError::DbError(const QString& message, const QString& sql, const QString& nativeCode)
    : DbError(message.trimmed().isEmpty() ? QString::fromUtf8(kNoDetailText) : message, {}, sql, nativeCode,
              DbFault::Other) {}

DbError::DbError(const QString& message, const QString& databaseText, const QString& sql, const QString& nativeCode,
                 DbFault fault)
    : std::runtime_error(message.toStdString()),
      message_(message),
      databaseText_(databaseText),
      sql_(sql),
      nativeCode_(nativeCode),
      fault_(fault) {}

DbError DbError::FromDatabase(const QString& databaseText, const QString& sql, const QString& nativeCode,
                              bool connectionLost) {
  const QString text = databaseText.trimmed();
  const DbFault fault = connectionLost ? DbFault::ConnectionLost : FaultOfCode(nativeCode);
  const char* faultText = TextOfFault(fault);
  const QString message = faultText ? FaultMessage(faultText, nativeCode)
                          : text.isEmpty() ? QString::fromUtf8(kNoDetailText)
                                           : text;
  // The operator reads the kind; what the database said is kept for whoever reads the log.
  qCInfo(lcDbError).noquote() << "database error" << nativeCode << ":" << (text.isEmpty() ? QStringLiteral("(no text)") : text)
                                 << "|" << sql;
  return DbError(message, text, sql, nativeCode, fault);
}

DbError DbError::NoServerAnswered(const QString& databaseText) {
  const QString text = databaseText.trimmed();
  qCInfo(lcDbError).noquote() << "no server answered:" << (text.isEmpty() ? QStringLiteral("(no text)") : text);
  return DbError(QString::fromUtf8(kNoServerText), text, {}, {}, DbFault::NoServer);
}

bool DbError::IsUniqueViolation() const {
  // PostgreSQL SQLSTATE 23505; SQLite extended code 2067 or its text.
  return nativeCode_ == "23505" || nativeCode_ == "2067" ||
         databaseText_.contains("UNIQUE constraint failed", Qt::CaseInsensitive) ||
         databaseText_.contains("duplicate key value", Qt::CaseInsensitive);
}

bool DbError::IsLockTimeout() const {
  // PostgreSQL SQLSTATE 55P03 (lock_not_available); SQLite SQLITE_BUSY (5) or SQLITE_LOCKED (6)
  // with their extended codes, or their text.
  static const QStringList sqliteCodes = {"5", "6", "261", "262", "517", "773"};
  return nativeCode_ == "55P03" || sqliteCodes.contains(nativeCode_) ||
         databaseText_.contains("database is locked", Qt::CaseInsensitive) ||
         databaseText_.contains("database table is locked", Qt::CaseInsensitive) ||
         databaseText_.contains("lock timeout", Qt::CaseInsensitive);
}

DbError MissingColumnError(const QString& table, const QString& column) {
  return DbError(QStringLiteral("表 %1 缺少字段 %2").arg(table, column));
}
