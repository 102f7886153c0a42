#include "core/macroquery.h"

#include "core/query.h"
#include "core/transaction.h"
#include "db_fixture.h"

#include <gtest/gtest.h>

// ---- the macro text and the sort list, without a database --------------------------------

TEST(MacroText, PlaceholdersAreWholeNamesOutsideQuotesCommentsAndCasts) {
  struct Case {
    const char* text;
    QStringList names;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :a AND b = :ab", {"a", "ab"}},
      {"SELECT * FROM t WHERE b = :ab AND a = :a", {"ab", "a"}},
      {"SELECT ':x', \"col:y\" FROM t WHERE c = :z", {"z"}},
      {"SELECT rq::date FROM t -- :ignored\nWHERE d = :d /* :no */", {"d"}},
      {"SELECT '12:30:00' FROM t WHERE e=:e1", {"e1"}},
      {"SELECT 'it''s :not' FROM t WHERE f = :f", {"f"}},
      {"SELECT a : b FROM t", {}},
  };
  for (const Case& c : cases) {
    QStringList names;
    for (const MacroPiece& piece : SplitMacroText(QString::fromUtf8(c.text)))
      if (piece.placeholder) names.append(piece.text);
    EXPECT_EQ(names, c.names) << c.text;
  }
  // The literal pieces keep the text as written.
  QString joined;
  for (const MacroPiece& piece : SplitMacroText("SELECT x::int FROM t WHERE y = :y"))
    joined += piece.placeholder ? "?" : piece.text;
  EXPECT_EQ(joined, "SELECT x::int FROM t WHERE y = ?");
}

TEST(MacroText, SortListsAcceptOnlyKeysOfTheSortedTable) {
  for (const char* good : {"Q.a", "Q.a DESC", "Q.a,Q.b DESC", "Q.rfkh,Q.xfje DESC,Q._x1"})
    EXPECT_TRUE(IsSortKeyList(good)) << good;
  for (const char* bad : {"", "a", "Q.a desc", "Q.a,", "Q.a;DROP TABLE t", "Q.a, Q.b", "(SELECT 1)", "Q.1a",
                          "Q.a DESC DESC", "R.a"})
    EXPECT_FALSE(IsSortKeyList(bad)) << bad;
}

TEST(MacroText, TitleClicksBuildTheSortList) {
  struct Step {
    const char* field;
    bool ctrl;
    const char* expected;
  };
  // Plain clicks toggle one column and replace other keys; Ctrl-clicks add keys or turn
  // the direction of the key where it stands.
  const Step steps[] = {
      {"a", false, "Q.a"},           {"a", false, "Q.a DESC"},      {"a", false, "Q.a"},
      {"b", false, "Q.b"},           {"a", false, "Q.a"},           {"b", true, "Q.a,Q.b"},
      {"b", true, "Q.a,Q.b DESC"},   {"b", true, "Q.a,Q.b"},        {"a", true, "Q.a DESC,Q.b"},
      {"a", true, "Q.a,Q.b"},        {"c", true, "Q.a,Q.b,Q.c"},    {"b", true, "Q.a,Q.b DESC,Q.c"},
      {"b", false, "Q.b"},           {"b", true, "Q.b DESC"},       {"b", false, "Q.b"},
  };
  QString sort;
  for (const Step& step : steps) {
    sort = NextSortList(sort, step.field, step.ctrl);
    EXPECT_EQ(sort, step.expected) << step.field << (step.ctrl ? " with Ctrl" : "");
  }
  // A Ctrl-click with no sort yet (or an unreadable one) acts as a plain click.
  EXPECT_EQ(NextSortList("", "a", true), "Q.a");
  EXPECT_EQ(NextSortList("rubbish", "a", true), "Q.a");
  // Field names that begin alike stay apart.
  EXPECT_EQ(NextSortList("Q.ab,Q.a", "a", true), "Q.ab,Q.a DESC");
  EXPECT_EQ(NextSortList("Q.a,Q.ab", "ab", true), "Q.a,Q.ab DESC");
}

TEST(MacroText, ParametersFollowTheTextAndKeepTheirValues) {
  TMacroQuery query;
  query.SetSQL("SELECT * FROM t Q WHERE a = :a AND b = :B AND a2 = :a ORDER BY :sOrderBy");
  EXPECT_EQ(query.ParamNames(), QStringList({"a", "B", "sOrderBy"}));
  EXPECT_TRUE(query.HasParam("SORDERBY"));
  EXPECT_EQ(query.ParamValue("a"), QVariant(QString()));  // a new parameter is an empty text

  query.SetParamValue("a", 7);
  query.SetParamValue("b", "x");
  EXPECT_THROW(query.SetParamValue("c", 1), DbError);
  query.SetParams({{"A", 8}, {"unknown", 9}});
  EXPECT_EQ(query.ParamValue("a"), QVariant(8));

  query.SetParamValue("sOrderBy", "Q.a DESC");
  EXPECT_EQ(query.ExpandedSQL(), "SELECT * FROM t Q WHERE a = ? AND b = ? AND a2 = ? ORDER BY Q.a DESC");
  EXPECT_EQ(query.BoundValues(), SqlValues({8, "x", 8}));

  // A new text keeps the values of the names it still holds.
  query.SetSQL("SELECT * FROM t Q WHERE b = :b AND c = :c ORDER BY :sOrderBy");
  EXPECT_EQ(query.ParamNames(), QStringList({"b", "c", "sOrderBy"}));
  EXPECT_EQ(query.ParamValue("b"), QVariant("x"));
  EXPECT_EQ(query.ParamValue("sorderby"), QVariant("Q.a DESC"));

  // A sort list that is not one is refused before anything runs.
  query.SetParamValue("sOrderBy", "Q.a; DELETE FROM t");
  EXPECT_THROW(query.ExpandedSQL(), DbError);
}

// ---- on both databases -------------------------------------------------------------------

class MacroQueryTest : public DbTest {
 protected:
  static constexpr int kRows = 900;

  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    ExecCommand("CREATE TABLE gridrows (id INTEGER, name VARCHAR(20), amount NUMERIC(19,4), grp INTEGER)");
    {
      Transaction transaction;
      PreparedStatement insert(db(), "INSERT INTO gridrows (id, name, amount, grp) VALUES (?, ?, ?, ?)");
      for (int id = 1; id <= kRows; ++id)
        insert.Run({id, QStringLiteral("n%1").arg(id, 3, 10, QChar('0')), Money::FromUnits(id * 2500), id % 3});
      transaction.Commit();
    }
    ExecCommand("INSERT INTO gridrows (id, name, amount, grp) VALUES (?, ?, ?, ?)", {1000, "O'Brien", Money::FromYuan(5), 7});
  }

  // The query of the list tests: rows of one group, sorted by the grid's list.
  void Prepare(TMacroQuery& query, int group, const QString& sort = "Q.id") {
    query.SetSQL("SELECT id, name, amount FROM gridrows Q WHERE grp = :grp ORDER BY :sOrderBy");
    query.SetParamValue("grp", group);
    query.SetParamValue("sOrderBy", sort);
  }

  QList<int> Ids(const TMacroQuery& query) {
    QList<int> ids;
    for (int row = 0; row < query.rowCount(); ++row) ids.append(query.Value(row, "id").toInt());
    return ids;
  }
};

TEST_P(MacroQueryTest, OpensWithBoundValuesAndReadsOnlyWhatIsAskedFor) {
  TMacroQuery query;
  query.SetSQL("SELECT id, name, amount FROM gridrows Q WHERE id <= :maxId ORDER BY :sOrderBy");
  query.SetParamValue("maxId", kRows);
  query.SetParamValue("sOrderBy", "Q.id DESC");
  query.Open();
  ASSERT_TRUE(query.IsOpen());
  EXPECT_EQ(query.rowCount(), TMacroQuery::kFetchBatch);
  EXPECT_EQ(query.Value(0, "id").toInt(), kRows);
  EXPECT_TRUE(query.canFetchMore());
  EXPECT_EQ(query.RecordCount(), kRows);  // counted, not fetched
  EXPECT_EQ(query.rowCount(), TMacroQuery::kFetchBatch);

  int inserted = 0;
  QObject::connect(&query, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
  query.fetchMore();
  EXPECT_EQ(query.rowCount(), 2 * TMacroQuery::kFetchBatch);
  EXPECT_EQ(inserted, 1);
  query.FetchAll();
  EXPECT_EQ(query.rowCount(), kRows);
  EXPECT_FALSE(query.canFetchMore());
  EXPECT_EQ(query.Value(kRows - 1, "id").toInt(), 1);

  // A value with a quote is a value, not SQL.
  query.SetSQL("SELECT id, name FROM gridrows Q WHERE name = :name ORDER BY :sOrderBy");
  query.SetParamValue("name", "O'Brien");
  query.SetParamValue("sOrderBy", "Q.id");
  query.Open();
  ASSERT_EQ(query.rowCount(), 1);
  EXPECT_EQ(query.Value(0, "id").toInt(), 1000);
  EXPECT_EQ(query.headerData(1, Qt::Horizontal).toString(), "name");
}

TEST_P(MacroQueryTest, ReopensWhileRowsAreLeftUnreadAndKeepsItsConnectionUsable) {
  TMacroQuery query;
  Prepare(query, 1);
  for (const char* sort : {"Q.id", "Q.name DESC", "Q.amount,Q.id"}) {
    query.SetParamValue("sOrderBy", sort);
    query.Open();
    EXPECT_EQ(query.rowCount(), TMacroQuery::kFetchBatch) << sort;
  }
  query.FetchAll();
  EXPECT_EQ(query.rowCount(), kRows / 3);
  EXPECT_EQ(Ids(query).first(), 1);
  query.Close();
  EXPECT_EQ(query.rowCount(), 0);
  // The program's own connection is untouched by the query's reading.
  EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM gridrows"), QString::number(kRows + 1));
}

TEST_P(MacroQueryTest, RefreshFindsTheCurrentRowAgain) {
  TMacroQuery query;
  Prepare(query, 0);
  query.SetKeyField("id");
  query.Open();
  ASSERT_EQ(query.Value(10, "id").toInt(), 33);

  // Sorted the other way the row moves, and is found where it now stands (beyond the
  // first batch: more rows are fetched to reach it).
  query.SetParamValue("sOrderBy", "Q.id DESC");
  const int row = query.RefreshKeepPos(10);
  EXPECT_EQ(query.Value(row, "id").toInt(), 33);
  EXPECT_EQ(row, kRows / 3 - 11);
  EXPECT_GT(row, TMacroQuery::kFetchBatch);

  // A key whose row has gone leaves the query on its first row.
  ExecCommand("DELETE FROM gridrows WHERE id = ?", {33});
  EXPECT_EQ(query.RefreshKeepPos(row), 0);

  // By position, and on an empty result.
  query.SetKeyField("RecNo");
  EXPECT_EQ(query.RefreshKeepPos(280), 280);
  EXPECT_EQ(query.RefreshKeepPos(5000), 0);
  query.SetParamValue("grp", 99);
  EXPECT_EQ(query.RefreshKeepPos(3), -1);
  EXPECT_TRUE(query.IsEmpty());

  // Without a key field the query stays on its first row.
  query.SetKeyField("");
  query.SetParamValue("grp", 0);
  EXPECT_EQ(query.RefreshKeepPos(7), 0);
}

TEST_P(MacroQueryTest, StreamsEveryRowForExportsAndShowsValuesAlikeOnBothDatabases) {
  TMacroQuery query;
  Prepare(query, 2, "Q.id DESC");
  query.Open();
  QList<int> ids;
  query.ForEachRecord([&](const QSqlRecord& record) {
    ids.append(record.value("id").toInt());
    return true;
  });
  ASSERT_EQ(ids.size(), kRows / 3);
  EXPECT_EQ(ids.first(), 899);
  EXPECT_EQ(ids.last(), 2);

  int seen = 0;
  query.ForEachRecord([&](const QSqlRecord&) { return ++seen < 5; });
  EXPECT_EQ(seen, 5);  // stopped early

  // Amounts show as the program writes money: no trailing zeros, no float noise.
  const int amount = query.FieldIndex("AMOUNT");
  EXPECT_EQ(query.index(0, amount).data().toString(), "224.75");  // id 899
  EXPECT_EQ(query.index(1, amount).data().toString(), "224");     // id 896
  query.SetFieldFormat("amount", [](const QVariant& value) { return Money::FromSql(value).ToText() + " 元"; });
  EXPECT_EQ(query.index(1, amount).data().toString(), "224 元");
  query.SetCaption("amount", "金额");
  EXPECT_EQ(query.headerData(amount, Qt::Horizontal).toString(), "金额");
  EXPECT_EQ(query.headerData(amount, Qt::Horizontal, TMacroQuery::FieldNameRole).toString(), "amount");
}

TEST_P(MacroQueryTest, AnOpenThatFailsRaisesTheDatabaseError) {
  TMacroQuery query;
  query.SetSQL("SELECT nosuchcolumn FROM gridrows Q ORDER BY :sOrderBy");
  query.SetParamValue("sOrderBy", "Q.id");
  EXPECT_THROW(query.Open(), DbError);
  EXPECT_FALSE(query.IsOpen());
  query.SetParamValue("sOrderBy", "id; DROP TABLE gridrows");
  EXPECT_THROW(query.Open(), DbError);
  EXPECT_TRUE(TableExists("gridrows"));
}

TESSALY_DB_TEST_SUITE(MacroQueryTest);
