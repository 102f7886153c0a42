// What the operator reads of a database error, on both back ends, and the server connection
// that broke and is opened again (PostgreSQL).

#include "core/dberror.h"
#include "core/query.h"
#include "core/reconnection.h"
#include "core/transaction.h"
#include "db_fixture.h"
#include "server_proxy.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The error `work` throws (nothing when it throws none).
std::optional<DbError> ErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const DbError& error) {
    return error;
  }
  return std::nullopt;
}

QString Lead(const char* text) { return QString::fromUtf8(text) + QStringLiteral("（"); }

// `text` as the operator reads it for `error`: with the error's code, when it has one.
QString WithCodeOf(const char* text, const DbError& error) {
  const QString code = error.NativeCode().trimmed();
  return code.isEmpty() ? QString::fromUtf8(text) : Lead(text) + code + QStringLiteral("）");
}

}  // namespace

// Codes no test database can be brought to give (a full disk or a broken file under
// PostgreSQL, SQLite's I/O errors).
TEST(DbErrorTexts, TheKindComesFromTheBackEndsCode) {
  const struct {
    const char* code;
    DbFault fault;
  } cases[] = {
      {"5", DbFault::Busy},           {"517", DbFault::Busy},        {"6", DbFault::Busy},
      {"10", DbFault::FileIo},        {"266", DbFault::FileIo},      {"3338", DbFault::FileIo},
      {"11", DbFault::FileIo},        {"13", DbFault::DiskFull},     {"2067", DbFault::Conflict},
      {"1555", DbFault::Conflict},    {"1811", DbFault::Other},      {"1299", DbFault::Other},
      {"1", DbFault::Other},          {"55P03", DbFault::Busy},      {"40P01", DbFault::Busy},
      {"57P01", DbFault::ConnectionLost}, {"08006", DbFault::ConnectionLost}, {"53100", DbFault::DiskFull},
      {"58030", DbFault::FileIo},     {"XX001", DbFault::FileIo},    {"23505", DbFault::Conflict},
      {"23503", DbFault::Conflict},   {"42P01", DbFault::MissingTable}, {"25006", DbFault::ReadOnly},
      {"57014", DbFault::Cancelled},  {"9", DbFault::Cancelled},     {"42703", DbFault::Other},
      {"22001", DbFault::ValueTooLong}, {"53300", DbFault::NoFreeConnection},
      {"", DbFault::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultOfCode(QString::fromLatin1(c.code)), c.fault) << c.code;
}

// The operator reads the kind in Chinese and at most the back end's code; the database's own
// text stays in DatabaseText() (and the log).
TEST(DbErrorTexts, TheOperatorReadsTheKindAndTheCodeNeverTheDatabasesTextNorEmptyBrackets) {
  const QString libpqLines = QStringLiteral(
      "FATAL:  terminating connection due to administrator command\n"
      "server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n");
  const struct {
    const char* name;
    DbError error;
    const char* message;
  } cases[] = {
      {"a full disk", DbError::FromDatabase("database or disk is full", "INSERT", "13"), "磁盘空间不足（13）"},
      {"a file error", DbError::FromDatabase("disk I/O error", {}, "522"), "数据库文件读写错误（522）"},
      {"SQLite busy", DbError::FromDatabase("database is locked", {}, "5"), "数据库正忙，其他连接正在写入，请稍后再试（5）"},
      {"a lock time-out without text", DbError::FromDatabase({}, {}, "55P03"),
       "数据库正忙，其他连接正在写入，请稍后再试（55P03）"},
      {"a session ended", DbError::FromDatabase(libpqLines, {}, "57P01", true), "与数据库服务器的连接已断开，请稍后再试（57P01）"},
      {"a lost connection without code", DbError::FromDatabase(libpqLines, {}, {}, true),
       "与数据库服务器的连接已断开，请稍后再试"},
      {"a lost connection with a blank code", DbError::FromDatabase({}, {}, QStringLiteral("  "), true),
       "与数据库服务器的连接已断开，请稍后再试"},
      {"a code that is no word", DbError::FromDatabase("x", {}, QStringLiteral("()"), true),
       "与数据库服务器的连接已断开，请稍后再试"},
      {"a read-only transaction", DbError::FromDatabase("ERROR:  cannot execute INSERT in a read-only transaction", {}, "25006"),
       "数据库当前只读，不能写入数据（25006）"},
      {"a missing table", DbError::FromDatabase("ERROR:  relation \"lssj\" does not exist\nLINE 1: ...", {}, "42P01"),
       "数据库中缺少所需的数据表（42P01）"},
      {"a cancelled statement", DbError::FromDatabase("ERROR:  canceling statement due to user request", {}, "57014"),
       "数据库操作已被取消（57014）"},
      {"SQLite interrupted", DbError::FromDatabase("interrupted", {}, "9"), "数据库操作已被取消（9）"},
      {"a text longer than its column",
       DbError::FromDatabase("ERROR:  value too long for type character varying(200)\n(22001)", {}, "22001"),
       "数据超出字段允许的长度（22001）"},
      {"a server without a free connection",
       DbError::FromDatabase("FATAL:  sorry, too many clients already", {}, "53300"),
       "数据库服务器没有空闲连接，请稍后再试（53300）"},
      {"no server answered", DbError::NoServerAnswered("timeout expired"),
       "无法连接数据库服务器，请检查服务器是否已启动及网络连接"},
      {"a blank text", DbError::FromDatabase("  ", "SELECT 1", {}), "数据库错误（无详细信息）"},
      {"another kind keeps its text", DbError::FromDatabase("no such table: x", {}, "1"), "no such table: x"},
      {"the program's own without text", DbError({}), "数据库错误（无详细信息）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.Message(), QString::fromUtf8(c.message));
  }
  EXPECT_EQ(DbError::FromDatabase(libpqLines, {}, "57P01", true).DatabaseText(), libpqLines.trimmed());
}

// The kind's checks read the database's text, which the message no longer holds.
TEST(DbErrorTexts, ConflictsAndLockTimeOutsAreKnownByTheirCodeOrText) {
  EXPECT_TRUE(DbError::FromDatabase("UNIQUE constraint failed: keyed.k", {}, "19").IsUniqueViolation());
  EXPECT_TRUE(DbError::FromDatabase("ERROR:  duplicate key value violates unique constraint", {}, "23505").IsUniqueViolation());
  EXPECT_FALSE(DbError::FromDatabase("database is locked", {}, "5").IsUniqueViolation());
  EXPECT_TRUE(DbError::FromDatabase("database table is locked", {}, "1").IsLockTimeout());
  EXPECT_TRUE(DbError::FromDatabase("ERROR:  canceling statement due to lock timeout", {}, "55P03").IsLockTimeout());
  EXPECT_FALSE(DbError::FromDatabase("ERROR:  canceling statement due to user request", {}, "57014").IsLockTimeout());
}

class DbErrorCases : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    ExecCommand("CREATE TABLE keyed (k INTEGER NOT NULL, note VARCHAR(200))");
    ExecCommand("CREATE UNIQUE INDEX keyed_k ON keyed (k)");
    ExecCommand("INSERT INTO keyed (k, note) VALUES (1, 'one')");
  }
  void TearDown() override {
    for (QSqlDatabase* connection : {&other_, &probe_})
      if (connection->isValid()) CloseDatabase(*connection);
    DbTest::TearDown();
  }

  // A second workstation, and the connection the failing statement runs on.
  QSqlDatabase& other() {
    if (!other_.isValid()) other_ = OpenDatabaseLike(db(), "other-workstation");
    return other_;
  }
  QSqlDatabase& probe() {
    if (!probe_.isValid()) probe_ = OpenDatabaseLike(db(), "probe");
    return probe_;
  }

  QSqlDatabase other_;
  QSqlDatabase probe_;
};

TEST_P(DbErrorCases, CommonFailuresReadInChineseWithTheCodeAfterThem) {
  const bool sqlite = backend() == Backend::SQLite;
  const struct Case {
    const char* name;
    bool applies;
    std::function<void()> fail;
    DbFault fault;
    const char* lead;
  } cases[] = {
      {"a duplicate key", true,
       [&] { ExecCommand(probe(), "INSERT INTO keyed (k, note) VALUES (1, 'again')"); }, DbFault::Conflict,
       kConflictText},
      {"another connection writing", true,
       [&] {
         ExecCommand(other(), sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
         ExecCommand(other(), "UPDATE keyed SET note = 'held' WHERE k = 1");
         // Without waiting out the program's time-out.
         ExecCommand(probe(), sqlite ? "PRAGMA busy_timeout = 0" : "SET lock_timeout = 1");
         const auto release = qScopeGuard([&] { ExecCommand(other(), "ROLLBACK"); });
         Transaction transaction(probe());
         ExecCommand(probe(), "UPDATE keyed SET note = 'mine' WHERE k = 1");
       },
       DbFault::Busy, kBusyText},
      {"a database file that cannot be written", sqlite,
       [&] {
         QSqlDatabase reader = QSqlDatabase::cloneDatabase(db(), "read-only");
         reader.setConnectOptions("QSQLITE_OPEN_READONLY");
         ASSERT_TRUE(reader.open());
         const auto close = qScopeGuard([&] { CloseDatabase(reader); });
         ExecCommand(reader, "INSERT INTO keyed (k, note) VALUES (2, 'two')");
       },
       DbFault::FileIo, kFileIoText},
      {"a full disk", sqlite,
       [&] {
         ExecCommand(probe(), QString("PRAGMA max_page_count = %1").arg(QueryScalar(probe(), "PRAGMA page_count")));
         ExecCommand(probe(), "INSERT INTO keyed (k, note) SELECT k + 10, hex(randomblob(90)) FROM keyed");
         for (int i = 0; i < 20; ++i)
           ExecCommand(probe(), "INSERT INTO keyed (k, note) SELECT k + (SELECT MAX(k) FROM keyed), note FROM keyed");
       },
       DbFault::DiskFull, kDiskFullText},
      {"a session ended by the server", !sqlite,
       [&] {
         const QString pid = QueryScalar(probe(), "SELECT pg_backend_pid()");
         ExecCommand(other(), "SELECT pg_terminate_backend(CAST(? AS INTEGER), 10000)", {pid.toInt()});
         ExecCommand(probe(), "SELECT 1");
       },
       DbFault::ConnectionLost, kConnectionLostText},
      {"a write in a read-only transaction", !sqlite,
       [&] {
         Transaction transaction(probe());
         ExecCommand(probe(), "SET TRANSACTION READ ONLY");
         ExecCommand(probe(), "INSERT INTO keyed (k, note) VALUES (2, 'two')");
       },
       DbFault::ReadOnly, kReadOnlyText},
      {"a missing table", !sqlite, [&] { QueryScalar(probe(), "SELECT COUNT(*) FROM no_such_table"); },
       DbFault::MissingTable, kMissingTableText},
      {"a statement cancelled by its time-out", !sqlite,
       [&] {
         ExecCommand(probe(), "SET statement_timeout = 50");
         QueryScalar(probe(), "SELECT pg_sleep(5)");
       },
       DbFault::Cancelled, kCancelledText},
      {"a text longer than its column", !sqlite,
       [&] { ExecCommand(probe(), "INSERT INTO keyed (k, note) VALUES (2, ?)", {QString(201, QChar(0x98DF))}); },
       DbFault::ValueTooLong, kValueTooLongText},
      {"a database without a free connection", !sqlite,
       [&] {
         const QString limit = QString("ALTER DATABASE \"%1\" CONNECTION LIMIT %2").arg(db().databaseName());
         ExecCommand(other(), limit.arg(0));
         const auto release = qScopeGuard([&] { ExecCommand(other(), limit.arg(-1)); });
         QSqlDatabase oneTooMany = OpenDatabaseLike(db(), "one-too-many");
       },
       DbFault::NoFreeConnection, kNoFreeConnectionText},
  };
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.name);
    const std::optional<DbError> error = ErrorOf(c.fail);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Fault(), c.fault) << error->NativeCode().toStdString();
    EXPECT_FALSE(error->DatabaseText().isEmpty());
    // The database's text is kept for the log, never shown.
    const QString code = error->NativeCode().trimmed();
    EXPECT_EQ(error->Message(), code.isEmpty() ? QString::fromUtf8(c.lead) : Lead(c.lead) + code + QStringLiteral("）"));
    if (probe_.isValid()) CloseDatabase(probe_);
  }
}

TEST_P(DbErrorCases, AStatementOnAClosedConnectionIsNeverWithoutText) {
  probe().close();
  const std::optional<DbError> error = ErrorOf([&] { ExecCommand(probe(), "SELECT 1"); });
  ASSERT_TRUE(error);
  // A server connection that is not open is a lost one; SQLite has nothing more to say.
  EXPECT_EQ(error->Message(), backend() == Backend::SQLite ? QStringLiteral("数据库错误（无详细信息）")
                                                           : QStringLiteral("与数据库服务器的连接已断开，请稍后再试"));
}

TESSALY_DB_TEST_SUITE(DbErrorCases);

class Reconnections : public DbErrorCases {
 protected:
  void SetUp() override {
    DbErrorCases::SetUp();
    if (IsSkipped()) return;
    if (backend() == Backend::SQLite) GTEST_SKIP() << "SQLite connections do not break";
  }
  void TearDown() override {
    if (backend() == Backend::PostgreSQL && !IsSkipped()) allowConnections(true);
    DbErrorCases::TearDown();
  }

  // The server ends the program's sessions, as a restart does (and waits until they are gone).
  void endSessions() {
    // The program's own: the server's autovacuum worker, which only a superuser may end, is left.
    ExecCommand(other(), "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                         "WHERE datname = current_database() AND pid <> pg_backend_pid() AND usename = current_user");
  }
  // While false, the server takes no new session to the database (as while it is stopped).
  // Said from a session to another database of the server.
  void allowConnections(bool allow) {
    QSqlDatabase maintenance = QSqlDatabase::cloneDatabase(db(), "maintenance");
    maintenance.setDatabaseName("postgres");
    ASSERT_TRUE(maintenance.open());
    const auto close = qScopeGuard([&] { CloseDatabase(maintenance); });
    ExecCommand(maintenance, QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS %2")
                                 .arg(db().databaseName(), allow ? "true" : "false"));
  }
  DbError failingStatement() {
    const std::optional<DbError> error = ErrorOf([] { ExecCommand("UPDATE keyed SET note = 'x' WHERE k = 1"); });
    if (!error) throw std::runtime_error("the statement did not fail");
    return *error;
  }
};

TEST_P(Reconnections, ALostConnectionIsOpenedAgainAndTheOperatorToldSo) {
  const QString before = QueryScalar("SELECT pg_backend_pid()");
  endSessions();
  const DbError error = failingStatement();
  EXPECT_TRUE(error.IsConnectionLost());
  EXPECT_FALSE(error.DatabaseText().isEmpty());
  EXPECT_EQ(OperatorTextOf(error), WithCodeOf(kReconnectedText, error));
  EXPECT_NE(QueryScalar("SELECT pg_backend_pid()"), before);
  // The connection runs with its settings again, and the statement that failed did nothing.
  EXPECT_EQ(QueryScalar("SHOW lock_timeout"), "10s");
  EXPECT_EQ(QueryScalar("SELECT note FROM keyed WHERE k = 1"), "one");
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::Nothing);
}

TEST_P(Reconnections, WhileTheServerIsAwayTheOperatorIsToldToTryLater) {
  other();  // its session stays
  allowConnections(false);
  endSessions();
  const DbError error = failingStatement();
  EXPECT_EQ(OperatorTextOf(error), WithCodeOf(kConnectionLostText, error));
  // The end of an operation does not try again what has just failed; the next failure does.
  EXPECT_EQ(ReopenLostConnections(WhichConnections::NotYetTried), Reconnection::Nothing);
  const DbError next = failingStatement();
  EXPECT_TRUE(next.IsConnectionLost());
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
  allowConnections(true);
  // Closed since the failed try, the connection has no code of the server's to add.
  const DbError again = failingStatement();
  EXPECT_TRUE(again.NativeCode().isEmpty()) << again.NativeCode().toStdString();
  EXPECT_EQ(OperatorTextOf(again), QStringLiteral("与数据库服务器的连接已断开，已重新连接，请重新操作"));
  EXPECT_EQ(ExecCommand("UPDATE keyed SET note = 'back' WHERE k = 1"), 1);
}

TEST_P(Reconnections, NoConnectionIsReopenedInsideATransactionOrAMoneyOperation) {
  {
    Transaction transaction;
    ExecCommand("UPDATE keyed SET note = 'first' WHERE k = 1");
    endSessions();
    EXPECT_TRUE(failingStatement().IsConnectionLost());
    // Its later statements fail with it, never run on a new session outside it.
    EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::Held);
    EXPECT_TRUE(failingStatement().IsConnectionLost());
  }
  {
    ReconnectionHold moneyOperation;
    EXPECT_EQ(ReopenLostConnections(WhichConnections::NotYetTried), Reconnection::Held);
  }
  // Once the operation has ended.
  EXPECT_EQ(ReopenLostConnections(WhichConnections::NotYetTried), Reconnection::Reconnected);
  EXPECT_EQ(QueryScalar("SELECT note FROM keyed WHERE k = 1"), "one");
}

TEST_P(Reconnections, EveryBrokenConnectionOfTheThreadIsReopened) {
  QSqlDatabase list = OpenDatabaseLike(db(), "a-list");
  const auto close = qScopeGuard([&] { CloseDatabase(list); });
  endSessions();
  const DbError error = failingStatement();
  EXPECT_EQ(OperatorTextOf(error), WithCodeOf(kReconnectedText, error));
  // The list's connection broke as well: it is open again before a statement of its own fails.
  EXPECT_EQ(QueryScalar(list, "SELECT note FROM keyed WHERE k = 1"), "one");
}

// Before an operation or a timer's work: a connection whose session the server ended while
// nothing ran on it is open again without a statement failing. One that the server does not
// take yet is tried again before the next operation, never before a timer's work.
TEST_P(Reconnections, ASessionEndedWhileIdleIsOpenedAgainBeforeTheNextOperation) {
  const QString before = QueryScalar("SELECT pg_backend_pid()");
  endSessions();
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::Reconnected);
  EXPECT_NE(QueryScalar("SELECT pg_backend_pid()"), before);
  EXPECT_EQ(QueryScalar("SHOW lock_timeout"), "10s");
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::Nothing);

  other();
  allowConnections(false);
  endSessions();
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::StillAway);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::Nothing);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
  allowConnections(true);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::Nothing);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::Reconnected);
  EXPECT_EQ(ExecCommand("UPDATE keyed SET note = 'back' WHERE k = 1"), 1);
}

// A restart within one operation: the server said why it ended the session (57P01), so the
// operation opens it again; statements that Qt refused on the broken connection do not count
// as a server that stopped answering.
TEST_P(Reconnections, ASessionTheServerEndedIsOpenedAgainInTheSameOperation) {
  const OneOperation operation;
  endSessions();
  const DbError error = failingStatement();
  EXPECT_FALSE(error.NativeCode().isEmpty());
  EXPECT_TRUE(failingStatement().IsConnectionLost());
  EXPECT_EQ(OperatorTextOf(error), WithCodeOf(kReconnectedText, error));
  EXPECT_EQ(ExecCommand("UPDATE keyed SET note = 'back' WHERE k = 1"), 1);
}

// The server has no free connection for the reopening: the operator reads that, not only that
// the connection was lost.
TEST_P(Reconnections, AReopeningThatFindsNoFreeConnectionSaysSo) {
  const QString limit = QString("ALTER DATABASE \"%1\" CONNECTION LIMIT %2").arg(db().databaseName());
  ExecCommand(other(), limit.arg(0));  // its session stays
  const auto release = qScopeGuard([&] { ExecCommand(other(), limit.arg(-1)); });
  endSessions();
  EXPECT_EQ(OperatorTextOf(failingStatement()), QStringLiteral("数据库服务器没有空闲连接，请稍后再试（53300）"));
}

TESSALY_DB_TEST_SUITE(Reconnections);

// The program's connection and two more (a list's) reach the test server through a proxy that
// can stop answering.
class SilentServer : public Reconnections {
 protected:
  static constexpr int kConnectTimeoutS = 3;
  // What one operation may take against a server that does not answer: one connect time-out,
  // with a margin that no load reaches.
  static constexpr int kOneOperationMs = (kConnectTimeoutS + 10) * 1000;

  void SetUp() override {
    SetConnectTimeoutForTesting(kConnectTimeoutS);
    Reconnections::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    proxy_ = std::make_unique<ServerProxy>(db().port());
    db().setPort(proxy_->Port());
    ASSERT_TRUE(ReopenDatabase(kMainConnectionName));
    for (const char* name : {"a-list", "another-list"}) lists_.push_back(OpenDatabaseLike(db(), name));
  }
  void TearDown() override {
    for (QSqlDatabase& list : lists_) CloseDatabase(list);
    if (proxy_) proxy_->SetSilent(false);
    Reconnections::TearDown();
    proxy_.reset();
    SetConnectTimeoutForTesting(0);
  }

  std::unique_ptr<ServerProxy> proxy_;
  std::vector<QSqlDatabase> lists_;
};

// The server stops answering: its sessions end and new connections wait unanswered. Each
// operation waits for it once, whatever it does: no other connection is tried, nor the failed
// one again, nor a new one. A timer's tick tries none of them; once the server answers, the
// next operation opens them all again.
TEST_P(SilentServer, AnOperationWaitsForAServerThatDoesNotAnswerOnce) {
  proxy_->SetSilent(true);
  for (int operation = 1; operation <= 2; ++operation) {
    SCOPED_TRACE(operation);
    const int before = proxy_->UnansweredConnections();
    QElapsedTimer waited;
    waited.start();
    {
      const OneOperation one;
      EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
      EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
      const std::optional<DbError> opening = ErrorOf([&] { OpenDatabaseLike(db(), "a-new-list"); });
      ASSERT_TRUE(opening);
      EXPECT_TRUE(opening->IsConnectionLost());
      EXPECT_EQ(OperatorTextOf(failingStatement()), QString::fromUtf8(kConnectionLostText));
    }
    EXPECT_LT(waited.elapsed(), kOneOperationMs);
    const int tries = proxy_->UnansweredConnections() - before;
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 2) << "the first opening and the question why it failed";
  }
  const int tried = proxy_->UnansweredConnections();
  EXPECT_EQ(ReopenLostConnections(WhichConnections::Dropped), Reconnection::Nothing);
  EXPECT_EQ(proxy_->UnansweredConnections(), tried);

  proxy_->SetSilent(false);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::Reconnected);
  for (QSqlDatabase& list : lists_) EXPECT_EQ(QueryScalar(list, "SELECT note FROM keyed WHERE k = 1"), "one");
  EXPECT_EQ(QueryScalar("SELECT note FROM keyed WHERE k = 1"), "one");
}

// A connection that broke under a statement without a word from the server ends the
// operation's attempts: the server is not asked for it again before the next operation.
TEST_P(SilentServer, AConnectionThatBrokeUnansweredEndsTheOperationsAttempts) {
  {
    const OneOperation operation;
    proxy_->SetSilent(true);
    const DbError broke = failingStatement();
    EXPECT_TRUE(broke.IsConnectionLost());
    EXPECT_TRUE(broke.NativeCode().isEmpty()) << broke.NativeCode().toStdString();
    EXPECT_EQ(OperatorTextOf(broke), QString::fromUtf8(kConnectionLostText));
    EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
  }
  EXPECT_EQ(proxy_->UnansweredConnections(), 0);
  proxy_->SetSilent(false);
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::Reconnected);
}

// An operation begun in an event loop entered inside another's run (a modal form, a box) is an
// action of its own: it tries the server afresh, and once it ends the operation around it goes
// on with its own failure. A handler the running operation calls itself joins it.
TEST_P(SilentServer, AnOperationInAnEventLoopEnteredInsideAnotherTriesAfresh) {
  proxy_->SetSilent(true);
  const OneOperation opener;
  EXPECT_EQ(ReopenLostConnections(WhichConnections::All), Reconnection::StillAway);
  ASSERT_TRUE(FailedConnectionOfThisOperation());
  {
    const OneOperation calledByIt;
    EXPECT_TRUE(FailedConnectionOfThisOperation());
  }
  proxy_->SetSilent(false);
  QEventLoop formsOwn;
  std::optional<Reconnection> clickInTheForm;
  QTimer::singleShot(0, &formsOwn, [&] {
    const OneOperation click;
    EXPECT_FALSE(FailedConnectionOfThisOperation());
    clickInTheForm = ReopenLostConnections(WhichConnections::All);
    formsOwn.quit();
  });
  formsOwn.exec();
  EXPECT_EQ(clickInTheForm, Reconnection::Reconnected);
  EXPECT_TRUE(FailedConnectionOfThisOperation()) << "the opener's own failure";
}

TESSALY_DB_TEST_SUITE(SilentServer);
