// Result tables round-trip every kind of cell, in their order, on both back ends (PostgreSQL
// writes them by COPY, whose text format escapes tabs, newlines and backslashes).

#include "core/money.h"
#include "core/scratchtable.h"
#include "db_fixture.h"

// Each test gets its own DbTest connection, and the table it writes is dropped at the end of the
// test.
class ScratchTables : public DbTest {};

TEST_P(ScratchTables, EveryCellComesBackAsWrittenInTheRowsOrder) {
  // The column list fixes both the column types and the order in which each row's cells are read
  // back by index below.
  const QList<ScratchColumn> columns{{"名称", "varchar(50)"}, {"笔数", "int"}, {"金额", "money"}};
  // The hand-picked rows carry the cells a text transfer can spoil: a tab, a backslash before n, a
  // newline with a carriage return, quotes, the literal text \N, null int and money cells,
  // 2147483647, a negative amount and an empty string.
  QList<QVariantList> rows{
      {QString("甲\t乙"), 3, QVariant::fromValue(*Money::Parse("12.5"))},
      {QString("C:\\账\\n"), 0, QVariant::fromValue(*Money::Parse("-0.01"))},
      {QString("两行\n第二\r行"), QVariant(), QVariant()},
      {QString("O'Brien \"引号\" \\N"), 2147483647, QVariant::fromValue(*Money::Parse("99999999.9999"))},
      {QString(), -1, QVariant::fromValue(Money())},
  };
  // The 2000 generated rows check the order over many rows; row i holds i fen.
  for (int i = 0; i < 2000; ++i) rows.append({QString("行%1").arg(i), i, QVariant::fromValue(Money::FromFen(i))});
  WriteScratchTable(db(), "TempCheck", columns, rows);
  const ScratchRows back = ReadScratchTable(db(), "TempCheck", columns);
  ASSERT_EQ(back.rows.size(), rows.size());
  for (qsizetype r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(back.rows[r][0].toString(), rows[r][0].toString()) << r;
    // Nullness is compared on its own because toLongLong() of a null QVariant gives 0, the same as
    // row two's zero.
    EXPECT_EQ(back.rows[r][1].isNull(), rows[r][1].isNull()) << r;
    EXPECT_EQ(back.rows[r][1].toLongLong(), rows[r][1].toLongLong()) << r;
    EXPECT_EQ(back.rows[r][2].isNull(), rows[r][2].isNull()) << r;
    if (!rows[r][2].isNull()) {
      EXPECT_EQ(back.rows[r][2].value<Money>(), rows[r][2].value<Money>()) << r;
    }
  }
  DropScratchTable(db(), "TempCheck");
}

TESSALY_DB_TEST_SUITE(ScratchTables);
