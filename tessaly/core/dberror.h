#pragma once
// Database errors travel as exceptions of one type; callers catch DbError.
//
// An error of the database itself (DbError::FromDatabase) reaches the operator in Chinese when
// it is one of the common failures, followed by the back end's code alone in brackets
// ("数据库正忙，其他连接正在写入，请稍后再试（5）", "…（57P01）"; nothing when there is no code);
// the database's own text, often several English lines, goes to the log (category
// "tessaly.dberror") and stays in DatabaseText(). Any other error keeps the database's text, and
// one without any text reads "数据库错误（无详细信息）". The kind is told by the back end's own
// code (SQLite's extended result code, PostgreSQL's SQLSTATE).

#include <QString>
#include <stdexcept>

// The common failures the operator is told about in words of their own.
enum class DbFault {
  Other,
  Busy,            // another connection holds the lock (SQLite busy or locked, a lock time-out)
  ConnectionLost,  // the server's connection is gone
  FileIo,          // the database file cannot be read or written
  DiskFull,
  Conflict,        // a unique or foreign key refused the row
  ReadOnly,        // the database takes no writes (a read-only transaction or server)
  MissingTable,    // a table the statement names does not exist
  Cancelled,       // the statement was cancelled (a stop, a time-out, the server's administrator)
  ValueTooLong,    // a text longer than its column
  NoFreeConnection,  // the server takes no further connection (its max_connections, or the limit
                     // of the role or the database, is used up)
  NoServer,        // no server answered a new connection (nothing listens, the host is silent)
};

// What the operator reads for each kind (none for DbFault::Other).
inline constexpr const char* kBusyText = "数据库正忙，其他连接正在写入，请稍后再试";
inline constexpr const char* kConnectionLostText = "与数据库服务器的连接已断开，请稍后再试";
inline constexpr const char* kReconnectedText = "与数据库服务器的连接已断开，已重新连接，请重新操作";
inline constexpr const char* kFileIoText = "数据库文件读写错误";
inline constexpr const char* kDiskFullText = "磁盘空间不足";
inline constexpr const char* kConflictText = "数据与已有记录冲突";
inline constexpr const char* kReadOnlyText = "数据库当前只读，不能写入数据";
inline constexpr const char* kMissingTableText = "数据库中缺少所需的数据表";
inline constexpr const char* kCancelledText = "数据库操作已被取消";
inline constexpr const char* kValueTooLongText = "数据超出字段允许的长度";
inline constexpr const char* kNoFreeConnectionText = "数据库服务器没有空闲连接，请稍后再试";
inline constexpr const char* kNoServerText = "无法连接数据库服务器，请检查服务器是否已启动及网络连接";
inline constexpr const char* kNoDetailText = "数据库错误（无详细信息）";

class DbError : public std::runtime_error {
 public:
  // An error the program words itself (Chinese): shown as it stands.
  explicit DbError(const QString& message, const QString& sql = {}, const QString& nativeCode = {});

  // An error the database reported: its own text, the statement, its code, and whether the
  // connection it ran on is gone (which no code tells reliably).
  static DbError FromDatabase(const QString& databaseText, const QString& sql, const QString& nativeCode,
                              bool connectionLost = false);
  // A new connection that no server answered (DbFault::NoServer), with the client library's
  // own text.
  static DbError NoServerAnswered(const QString& databaseText);

  // What the operator reads (what() holds the same text in UTF-8): never the database's own
  // text for one of the common kinds.
  const QString& Message() const { return message_; }
  // The database's own text (empty for an error the program words itself), for the log.
  const QString& DatabaseText() const { return databaseText_; }
  // The statement that failed, when there was one (values are bound, so it holds no data).
  const QString& Sql() const { return sql_; }
  // The back end's own error code (SQLite extended result code, PostgreSQL SQLSTATE).
  const QString& NativeCode() const { return nativeCode_; }
  DbFault Fault() const { return fault_; }
  bool IsConnectionLost() const { return fault_ == DbFault::ConnectionLost; }
  // True when a UNIQUE index refused a duplicate (for example one stored meanwhile by a
  // second workstation).
  bool IsUniqueViolation() const;
  // True when the statement gave up waiting for a lock that another connection holds (the
  // lock time-out of the connection ran out).
  bool IsLockTimeout() const;

 private:
  DbError(const QString& message, const QString& databaseText, const QString& sql, const QString& nativeCode,
          DbFault fault);

  QString message_;
  QString databaseText_;
  QString sql_;
  QString nativeCode_;
  DbFault fault_ = DbFault::Other;
};

// What the operator reads for a kind of failure; nullptr for DbFault::Other.
const char* TextOfFault(DbFault fault);

// The kind of a failure from the back end's code: an SQLite result code (primary or
// extended, as a number) or a PostgreSQL SQLSTATE (five characters).
DbFault FaultOfCode(const QString& nativeCode);

// The operator's text of a kind of failure followed by the back end's code in brackets
// ("（57P01）"), left out when there is no code.
QString FaultMessage(const char* faultText, const QString& nativeCode);

// The error of a column the table does not have.
DbError MissingColumnError(const QString& table, const QString& column);
