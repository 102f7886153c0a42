#include "ui/listmodel.h"

#include "core/dialect.h"

#include <QCoreApplication>
#include "grid_fixture.h"

class ListModelTest : public GridRowsTest {
 protected:
  // Two of the table's columns; the statement brings more fields.
  ListQueryModel model{{{"卡号", "rfkh"}, {"金额", "AMOUNT", 80, Qt::AlignRight, ListFormat::Money}}};

  void OpenAll() { model.Open({"SELECT id, rfkh, name, amount FROM gridrows WHERE id >= ? ORDER BY id", {1}}); }
};

TEST_P(ListModelTest, ReadsAPageAtATimeAndKeepsEveryFieldOfItsStatement) {
  OpenAll();
  ASSERT_EQ(model.rowCount(), ListQueryModel::BatchSize);
  EXPECT_EQ(model.Text(0, 0), "000007");
  EXPECT_EQ(model.Text(1, 1), "0.5");  // found without regard to case
  EXPECT_EQ(model.Value(2, "RFKH").toString(), "000021");
  EXPECT_TRUE(model.Value(2, "name").isValid());  // no column shows it; a report may print it
  EXPECT_FALSE(model.Value(2, "nosuchfield").isValid());
  model.FetchAll();
  EXPECT_EQ(model.rowCount(), rows);
  EXPECT_FALSE(model.canFetchMore());
  EXPECT_EQ(model.Text(rows - 1, 0), QStringLiteral("%1").arg(rows * 7, 6, 10, QChar('0')));
}

TEST_P(ListModelTest, AConnectionLostWhileScrollingEndsTheListAndSaysSo) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
  OpenAll();
  ASSERT_TRUE(model.canFetchMore());
  // Every other session of the test's database, the list's among them, is ended.
  // (The program's sessions: the server's autovacuum worker, which only a superuser may end, is left.)
  QueryScalar("SELECT COUNT(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE datname = current_database() "
              "AND pid <> pg_backend_pid() AND usename = current_user");
  model.fetchMore();  // as the view asks for it, from the event loop
  EXPECT_FALSE(model.canFetchMore());
  EXPECT_EQ(model.rowCount(), ListQueryModel::BatchSize);
  // Told once the event loop is back, with the list's connection open again.
  EXPECT_TRUE(prompts.shown().isEmpty());
  prompts.expect(PromptKind::Error, {});
  QCoreApplication::processEvents();
  prompts.expectScriptUsedUp();
  ASSERT_EQ(prompts.shown().size(), 1);
  EXPECT_TRUE(prompts.shown()[0].text.startsWith(QStringLiteral("与数据库服务器的连接已断开，已重新连接，请重新操作")))
      << prompts.shown()[0];
  EXPECT_FALSE(prompts.shown()[0].text.contains(QStringLiteral("server"))) << prompts.shown()[0];
  OpenAll();
  model.FetchAll();
  EXPECT_EQ(model.rowCount(), rows);
}

TESSALY_DB_TEST_SUITE(ListModelTest);
