// The dialect's expressions give the same results on both back ends.

#include "core/dialect.h"
#include "core/query.h"
#include "db_fixture.h"

class DialectOnBothBackends : public DbTest {};

TEST_P(DialectOnBothBackends, ExpressionsAgree) {
  // The Dialect is built from the connection and returns SQL text suited to that connection's back
  // end.
  const Dialect sql(db());
  EXPECT_EQ(QueryScalar("SELECT menuNO FROM menu ORDER BY menuNO DESC" + sql.Limit(1)), "20");
  EXPECT_EQ(QueryScalar("SELECT " + sql.Concat({"menuNAME", "'-'", sql.ToText("menuNO")}) + " FROM menu WHERE menuNO = 3"),
            "-3");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM qx WHERE memo " + sql.LikeNoCase() + " ?", {"管%"}), "1");
  ExecCommand("INSERT INTO jhsz (jh, wz) VALUES ('001', 'Kitchen')");
  // LikeNoCase ignores case, so "kit%" matches "Kitchen".
  EXPECT_EQ(QueryScalar("SELECT jh FROM jhsz WHERE wz " + sql.LikeNoCase() + " ?", {"kit%"}), "001");
  // Width 6 pads 17 with four zeros.
  EXPECT_EQ(QueryScalar("SELECT " + sql.ZeroPadded("menuNO", 6) + " FROM menu WHERE menuNO = 17"), "000017");
  // ToInteger reads '001' as 1, so adding 1 gives 2.
  EXPECT_EQ(QueryScalar("SELECT " + sql.ToInteger("jh") + " + 1 FROM jhsz"), "2");
  // Trailing spaces are not counted, so "ab  " has length 2.
  EXPECT_EQ(QueryScalar("SELECT " + sql.TrimmedLength("?"), {"ab  "}), "2");
  ExecCommand(sql.Truncate("menu"));
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM menu"));
}

TEST_P(DialectOnBothBackends, SnapshotTablesCopyRowsAndColumns) {
  const Dialect sql(db());
  // SelectInto creates the table from the query's result, with its columns named after the
  // selected ones.
  ExecCommand(sql.SelectInto("temp42", "SELECT a.ryid, a.xfje, b.bmmc FROM lssj a JOIN ryxx b ON a.ryid = b.ryid"));
  EXPECT_TRUE(TableExists("temp42"));
  EXPECT_TRUE(ColumnExists("temp42", "bmmc"));
  // A type text containing a semicolon and a second word makes ColumnType throw DbError.
  EXPECT_THROW(sql.ColumnType("blob; drop"), DbError);
}

TESSALY_DB_TEST_SUITE(DialectOnBothBackends);
