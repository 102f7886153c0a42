// Reads on a connection of their own in a worker: stopped through the database, their errors
// handed back, their connection closed, a lane's cache memory given back once it is idle; on
// both back ends.

#include "core/dberror.h"
#include "core/openstatements.h"
#include "core/query.h"
#include "core/workerread.h"
#include "db_fixture.h"

#include <QSqlQuery>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class WorkerReads : public DbTest {
 protected:
  // A statement that runs for minutes unless it is cancelled.
  QString EndlessStatement() const {
    if (backend() == Backend::PostgreSQL) return "SELECT pg_sleep(600)";
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) SELECT max(i) FROM n";
  }
};

TEST_P(WorkerReads, ACancelStopsTheRunningStatementAndTheReadAnswersStopped) {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  bool statementEnded = false;
  WorkerRead worker;
  worker.Start(
      db(),
      [&](const QSqlDatabase& connection, const std::function<bool()>&) {
        {
          const std::lock_guard<std::mutex> hold(lock);
          started = true;
        }
        changed.notify_all();
        QSqlQuery query = NewQuery(connection);
        RunSQL(query, EndlessStatement(), true);
        statementEnded = true;
      },
      [&] {
        const std::lock_guard<std::mutex> hold(lock);
        finished = true;
        changed.notify_all();
      });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return started; });
  }
  // The statement may not have reached the database yet: the cancel is sent again until the
  // read has ended, as the window's watch does.
  std::unique_lock<std::mutex> hold(lock);
  while (!finished) {
    hold.unlock();
    worker.Cancel();
    hold.lock();
    changed.wait_for(hold, std::chrono::milliseconds(50), [&] { return finished; });
  }
  hold.unlock();
  EXPECT_FALSE(worker.Finish());
  EXPECT_FALSE(statementEnded);
  EXPECT_TRUE(worker.Cancelled());
}

TEST_P(WorkerReads, AReadGivesItsRowsAndItsErrorsToTheCaller) {
  ExecCommand("INSERT INTO zhiwu (code, name) VALUES (?, ?)", {7, QString("厨师")});
  QString name;
  WorkerRead reader;
  reader.Start(db(), [&](const QSqlDatabase& connection, const std::function<bool()>& stopped) {
    EXPECT_FALSE(stopped());
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, "SELECT name FROM zhiwu WHERE code = ?", true, {7});
    if (query.next()) name = query.value(0).toString();
  }, {});
  EXPECT_TRUE(reader.Finish());
  EXPECT_EQ(name, "厨师");

  WorkerRead failing;
  failing.Start(db(), [&](const QSqlDatabase& connection, const std::function<bool()>&) {
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, "SELECT nosuchcolumn FROM zhiwu", true);
  }, {});
  EXPECT_THROW(failing.Finish(), DbError);
}

TEST_P(WorkerReads, ReadsShareOneConnectionUntilItIsClosed) {
  const auto nameOfConnection = [&] {
    QString name;
    WorkerRead reader;
    reader.Start(db(), [&](const QSqlDatabase& connection, const std::function<bool()>&) { name = connection.connectionName(); }, {});
    EXPECT_TRUE(reader.Finish());
    return name;
  };
  const QString first = nameOfConnection();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(nameOfConnection(), first);
  EXPECT_TRUE(QSqlDatabase::contains(first));
  CloseWorkerConnection();
  EXPECT_FALSE(QSqlDatabase::contains(first));
  // A read after a stopped one finds its connection usable.
  WorkerRead stopped;
  stopped.Start(db(), [&](const QSqlDatabase&, const std::function<bool()>& isStopped) {
    while (!isStopped()) std::this_thread::yield();  // a read that runs until it is stopped
  }, {});
  stopped.Cancel();
  EXPECT_FALSE(stopped.Finish());
  EXPECT_EQ(nameOfConnection(), first);
}

// A restart ends the reading connection's session while it waits for its next read: that read
// runs on the connection opened again, for the process's reading thread and for a list's lane.
TEST_P(WorkerReads, AConnectionWhoseSessionTheServerEndedIsOpenedAgainForTheNextRead) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
  ReadingLane lane;
  for (ReadingLane* onLane : {static_cast<ReadingLane*>(nullptr), &lane}) {
    SCOPED_TRACE(onLane ? "a lane" : "the reading thread");
    const auto sessionOfRead = [&] {
      QString pid;
      WorkerRead reader;
      reader.Start(db(), [&](const QSqlDatabase& connection, const std::function<bool()>&) {
        pid = QueryScalar(connection, "SELECT pg_backend_pid()");
      }, {}, onLane);
      EXPECT_NO_THROW(reader.Finish());
      return pid;
    };
    const QString first = sessionOfRead();
    ASSERT_FALSE(first.isEmpty());
    ExecCommand("SELECT pg_terminate_backend(CAST(? AS INTEGER), 10000)", {first.toInt()});
    const QString second = sessionOfRead();
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
  }
}

// A list counts on its lane again and again (a refresh, the same search): the lane's SQLite
// connection keeps the pages of a read for the next one, and gives their memory back once it
// has been idle; a read after that reads them again, whole.
TEST_P(WorkerReads, ALaneKeepsItsPageCacheForTheNextReadAndGivesItBackOnceIdle) {
  if (backend() != Backend::SQLite) GTEST_SKIP() << "SQLite's page cache";
  // Over 4 MB of text: many more pages than a connection holds once it gave its cache back.
  constexpr int kTableBytes = 4'000'000;
  ExecCommand("CREATE TABLE filler (n INTEGER, t VARCHAR(250))");
  ExecCommand("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 20000) "
              "INSERT INTO filler (n, t) SELECT i, ? FROM s",
              {QString(200, QLatin1Char('x'))});
  const QString total = QString::number(20000 * 20001 / 2);
  ReadingLane lane;
  const auto onLane = [&](const std::function<void(const QSqlDatabase&)>& read) {
    WorkerRead reader;
    reader.Start(db(), [&](const QSqlDatabase& connection, const std::function<bool()>&) { read(connection); }, {},
                 &lane);
    EXPECT_TRUE(reader.Finish());
  };
  const auto count = [&] {
    QString sum;
    onLane([&](const QSqlDatabase& connection) { sum = QueryScalar(connection, "SELECT sum(n) FROM filler"); });
    return sum;
  };
  const auto cacheBytes = [&] {
    int used = 0;
    int highest = 0;
    onLane([&](const QSqlDatabase& connection) {
      sqlite3_db_status(SqliteHandleOf(connection), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    });
    return used;
  };

  EXPECT_EQ(count(), total);
  const int afterCount = cacheBytes();
  EXPECT_GT(afterCount, kTableBytes);
  EXPECT_EQ(count(), total);
  EXPECT_GE(cacheBytes(), afterCount) << "a read that follows finds the pages kept";

  lane.ReleaseIdleMemoryNow();
  EXPECT_LT(cacheBytes(), kTableBytes / 10);
  EXPECT_EQ(count(), total);
  EXPECT_GT(cacheBytes(), kTableBytes) << "the count read its pages again";
}

TESSALY_DB_TEST_SUITE(WorkerReads);
