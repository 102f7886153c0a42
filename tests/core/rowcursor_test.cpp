/*
 * Tests RowCursor, which reads a query's rows through pages with Next, Value and Record, and
 * RowReadAhead, which hands rows in batches from a separate reading. SetUp builds a table of kRows
 * + 1 rows in one transaction. The tests check row order, bound placeholders, and value types. On
 * PostgreSQL they also check that the connection is back outside any transaction after a cursor
 * finishes, is left early or fails, unless an outer Transaction owns it. The read-ahead tests
 * expect every reading to close its own connection.
 */
#include "core/rowcursor.h"

#include "core/clock.h"
#include "core/query.h"
#include "core/transaction.h"
#include "db_fixture.h"

#include <QSqlField>
#include <gtest/gtest.h>
#include <libpq-fe.h>

class RowCursorTest : public DbTest {
 protected:
  static constexpr int kRows = 3000;  // several pages, the later ones larger

  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    // The table is made by the test itself, with no schema upgrade, so it holds just these four
    // columns.
    ExecCommand("CREATE TABLE cursorrows (id INTEGER, name VARCHAR(20), amount NUMERIC(19,4), at TIMESTAMP)");
    // All inserts share one transaction and one prepared statement, so 3000 rows cost a single
    // commit.
    Transaction transaction;
    PreparedStatement insert(db(), "INSERT INTO cursorrows (id, name, amount, at) VALUES (?, ?, ?, ?)");
    for (int id = 1; id <= kRows; ++id)
      insert.Run({id, QStringLiteral("n%1").arg(id), Money::FromUnits(id * 2500), QDateTime(QDate(2024, 6, 1), QTime(8, 0)).addSecs(id)});
    // Row kRows + 1 holds a quote and a question mark in its name, the smallest amount and a NULL
    // time.
    insert.Run({kRows + 1, "O'Brien ?", Money::Parse("0.0001").value(), QVariant()});
    transaction.Commit();
  }

  // True when the connection runs no transaction (SQLite: always).
  bool Idle(const QSqlDatabase& connection) {
    PGconn* pg = PgConnection(connection);
    // A null handle means a connection that is not PostgreSQL, which counts as idle.
    return !pg || PQtransactionStatus(pg) == PQTRANS_IDLE;
  }
};

TEST_P(RowCursorTest, ReadsEveryRowInOrderAcrossItsPages) {
  RowCursor cursor(db(), "SELECT id FROM cursorrows WHERE id <= ? ORDER BY id", {kRows});
  int expected = 0;
  while (cursor.Next()) ASSERT_EQ(cursor.Value(0).toInt(), ++expected);
  EXPECT_EQ(expected, kRows);
  EXPECT_FALSE(cursor.Next());  // and stays at its end
  EXPECT_TRUE(Idle(db()));      // the last page ended the cursor's transaction
}

TEST_P(RowCursorTest, ReadsValuesAndFieldsAsTheQueriesOfTheProgramDo) {
  const QDateTime at(QDate(2024, 6, 1), QTime(8, 0, 7));
  RowCursor cursor(db(), "SELECT id, name, amount, at, NULL AS missing FROM cursorrows WHERE at = ? OR name = ? ORDER BY id",
                   {at, "O'Brien ?"});
  const QSqlRecord& record = cursor.Record();
  ASSERT_EQ(record.count(), 5);
  EXPECT_EQ(record.fieldName(1), "name");
  if (backend() == Backend::PostgreSQL) {
    // Only PostgreSQL is checked, where the amount field's type is expected to be Double.
    EXPECT_EQ(record.field(2).metaType().id(), QMetaType::Double);  // money is a number
  }

  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Value(0).toInt(), 7);
  EXPECT_EQ(cursor.Value(1).toString(), "n7");
  EXPECT_EQ(Money::FromSql(cursor.Value(2)).ToText(), "1.75");
  EXPECT_EQ(DateTimeFromSql(cursor.Value(3)), at);
  EXPECT_TRUE(cursor.Value(4).isNull());

  ASSERT_TRUE(cursor.Next());  // a value with a quote and a question mark is a value
  EXPECT_EQ(cursor.Value(0).toInt(), kRows + 1);
  EXPECT_EQ(Money::FromSql(cursor.Value(2)).ToText(), "0.0001");
  EXPECT_TRUE(cursor.Value(3).isNull());
  EXPECT_FALSE(cursor.Next());
}

TEST_P(RowCursorTest, PlaceholdersAreCountedOutsideQuotesAndComments) {
  // The ? inside quotes, the block comment and the line comment are not placeholders, so one value
  // is enough.
  RowCursor cursor(db(), "SELECT '?' AS mark, id FROM cursorrows /* ? */ WHERE id = ? -- ?\n", {5});
  ASSERT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.Value(0).toString(), "?");
  EXPECT_EQ(cursor.Value(1).toInt(), 5);
  // Two real placeholders with one value throw DbError.
  EXPECT_THROW(RowCursor(db(), "SELECT id FROM cursorrows WHERE id = ? OR id = ?", {1}), DbError);
}

TEST_P(RowCursorTest, ACursorLeftEarlyOrFailingLeavesTheConnectionUsable) {
  {
    RowCursor cursor(db(), "SELECT id FROM cursorrows ORDER BY id DESC", {});
    for (int i = 0; i < RowCursor::kFirstPage + 10; ++i) ASSERT_TRUE(cursor.Next());
    // Descending from id 3001, row n is id 3002 − n, so after kFirstPage + 10 rows the id is 3001
    // − (kFirstPage + 9).
    EXPECT_EQ(cursor.Value(0).toInt(), kRows + 1 - (RowCursor::kFirstPage + 9));
  }
  // Destroying a cursor mid-read must end its transaction, or the UPDATE below would run inside
  // it.
  EXPECT_TRUE(Idle(db()));
  EXPECT_EQ(ExecCommand("UPDATE cursorrows SET name = ? WHERE id = ?", {"changed", 1}), 1);

  EXPECT_THROW(RowCursor(db(), "SELECT nosuchcolumn FROM cursorrows WHERE id = ?", {1}), DbError);
  // A failed query must also leave no open transaction, so that the earlier change stays readable.
  EXPECT_TRUE(Idle(db()));
  EXPECT_EQ(QueryScalar("SELECT name FROM cursorrows WHERE id = ?", {1}), "changed");
}

TEST_P(RowCursorTest, InsideATransactionTheCursorLeavesTheTransactionToItsOwner) {
  Transaction transaction;
  ExecCommand("DELETE FROM cursorrows WHERE id > ?", {10});
  {
    RowCursor cursor(db(), "SELECT COUNT(*) FROM cursorrows", {});
    ASSERT_TRUE(cursor.Next());
    EXPECT_EQ(cursor.Value(0).toInt(), 10);  // sees the transaction's own change
  }
  // On PostgreSQL the outer transaction must still be open after the cursor goes; SQLite is not
  // checked.
  EXPECT_FALSE(Idle(db()) && backend() == Backend::PostgreSQL);
  transaction.Commit();
  EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM cursorrows"), "10");
}

TEST_P(RowCursorTest, ReadAheadHandsEveryRowInOrderAndStopsWhenLeft) {
  {
    RowReadAhead reader(db(), "SELECT id, name FROM cursorrows WHERE id <= ? ORDER BY id", {kRows});
    EXPECT_EQ(reader.Record().fieldName(1), "name");
    int expected = 0;
    for (auto rows = reader.NextRows(); !rows.empty(); rows = reader.NextRows())
      for (const QList<QVariant>& row : rows) ASSERT_EQ(row[0].toInt(), ++expected);
    EXPECT_EQ(expected, kRows);
    EXPECT_TRUE(reader.NextRows().empty());
  }
  {
    // More rows than may wait: the reading waits for the reader, which leaves early.
    RowReadAhead reader(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT i FROM n",
                        {20 * RowReadAhead::kBatchRows});
    EXPECT_EQ(reader.NextRows().size(), size_t(RowReadAhead::kBatchRows));
  }
  RowReadAhead failing(db(), "SELECT nosuchcolumn FROM cursorrows WHERE id = ?", {1});
  // The query's error surfaces on the first call to Record, not when the reader is constructed.
  EXPECT_THROW(failing.Record(), DbError);
  // Each reading closed its connection.
  EXPECT_TRUE(QSqlDatabase::connectionNames().filter("read-ahead").isEmpty());
}

TESSALY_DB_TEST_SUITE(RowCursorTest);
