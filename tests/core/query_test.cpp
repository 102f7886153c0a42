// The query helpers, on both back ends.

#include "core/clock.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/transaction.h"
#include "db_fixture.h"

#include <QSqlRecord>

// Fixture for the query helpers; each case runs on each database parameter over the shipped
// tables.
class QueryHelpers : public DbTest {};

TEST_P(QueryHelpers, NextIdCountsFromTheLastRowDelivered) {
  // An empty result gives 1.
  EXPECT_EQ(NextId("SELECT code FROM zhiwu"), 1);
  for (int code : {1, 2, 7}) ExecCommand("INSERT INTO zhiwu (code, name) VALUES (?, ?)", {code, QString("post %1").arg(code)});
  // The last row delivered holds 7, so the next id is 8.
  EXPECT_EQ(NextId("SELECT code FROM zhiwu ORDER BY code"), 8);
  // The caller's order decides: the value comes from the last row delivered.
  EXPECT_EQ(NextId("SELECT code FROM zhiwu ORDER BY code DESC"), 2);
}

TEST_P(QueryHelpers, TableExistsIgnoresCase) {
  ExecCommand("CREATE TABLE TimeFee (ID INTEGER)");
  // Created as TimeFee, the table must be found under any case; ryxx comes with the shipped
  // database.
  EXPECT_TRUE(TableExists("TIMEFEE"));
  EXPECT_TRUE(TableExists("timefee"));
  EXPECT_TRUE(TableExists("ryxx"));
  EXPECT_FALSE(TableExists("nosuchtable"));
}

TEST_P(QueryHelpers, AddColumnAddsOnceAndToleratesAnExistingColumn) {
  EXPECT_FALSE(ColumnExists("ryxx", "Extra1"));
  AddColumn("ryxx", "Extra1", "varchar(50)");
  EXPECT_TRUE(ColumnExists("RYXX", "extra1"));
  // An existing column, whether it differs only in case or has a different type, is left as it is
  // without an error.
  EXPECT_NO_THROW(AddColumn("ryxx", "EXTRA1", "varchar(50)"));
  EXPECT_NO_THROW(AddColumn("ryxx", "rfkh", "int"));
}

TEST_P(QueryHelpers, ColumnExistsOnAMissingTableRaises) {
  // A missing table raises instead of answering false.
  EXPECT_THROW(ColumnExists("nosuchtable", "x"), DbError);
}

TEST_P(QueryHelpers, TextColumnSizeIsWhatTheDatabaseDeclares) {
  // An nvarchar(12) column added later must report 12, like the columns that come with the
  // database.
  AddColumn("jhsz", "Note", "nvarchar(12)");  // as the start-up upgrade adds columns
  const struct {
    const char* table;
    const char* column;
    int size;
  } cases[] = {
      {"jhsz", "wz", 50},      {"JHSZ", "WZ", 50},   {"jhsz", "jh", 3},       {"qx", "username", 8},
      {"jhsz", "Note", 12},    {"ryxx", "rfye", 0},  {"systemset", "Rport", 0}, {"ryxx", "LimitTime", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextColumnSize(c.table, c.column), c.size) << c.table << "." << c.column;
  // The value names travel bound: a name with a quote is simply not found.
  EXPECT_THROW(TextColumnSize("jhsz", "nosuchcolumn"), DbError);
  EXPECT_THROW(TextColumnSize("nosuchtable", "wz"), DbError);
  EXPECT_THROW(TextColumnSize("jhsz' OR '1'='1", "wz"), DbError);
}

TEST_P(QueryHelpers, SchemaHelpersRefuseNamesThatAreNotPlainIdentifiers) {
  // Table, column and type texts that are not plain names are refused before anything runs, so
  // lssj survives.
  EXPECT_THROW(AddColumn("ryxx; DROP TABLE lssj", "x", "int"), DbError);
  EXPECT_THROW(DropTableIfExists("lssj--"), DbError);
  EXPECT_THROW(AddColumn("ryxx", "x", "int; DROP TABLE lssj"), DbError);
  EXPECT_TRUE(TableExists("lssj"));
}

TEST_P(QueryHelpers, RunSQL2ModesLoadOpenAndExecute) {
  QSqlQuery query = NewDMQuery();
  // Mode 0 prepares and binds but does not run: the query is inactive, holds the text, and exec()
  // then runs it.
  RunSQL2(query, "SELECT name FROM zjlb WHERE code = ?", 0, {1});
  EXPECT_FALSE(query.isActive());
  EXPECT_EQ(query.lastQuery(), "SELECT name FROM zjlb WHERE code = ?");
  ASSERT_TRUE(query.exec());
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toString(), "现金交费");

  // Mode 1 opens a result set; mode 2 runs a change and leaves no active result.
  RunSQL2(query, "SELECT name FROM zjlb ORDER BY code", 1);
  EXPECT_TRUE(query.isActive());
  RunSQL2(query, "UPDATE zjlb SET memo = ? WHERE code = ?", 2, {2, 6});
  EXPECT_FALSE(query.isActive());
  EXPECT_EQ(QueryScalar("SELECT memo FROM zjlb WHERE code = 6"), "2");

  RunSQL(query, "SELECT count(*) FROM zjlb", true);
  ASSERT_TRUE(query.next());
  // The five seeded zjlb rows: three of one kind and two of the other.
  EXPECT_EQ(query.value(0).toInt(), 5);
  RunSQL(query, "DELETE FROM zjlb WHERE code = ?", false, {6});
  EXPECT_FALSE(query.isActive());
}

TEST_P(QueryHelpers, ScalarAndEmptinessTests) {
  EXPECT_EQ(QueryScalar("SELECT username FROM qx WHERE username = ?", {"管理员"}), "管理员");
  // No row gives an empty string.
  EXPECT_EQ(QueryScalar("SELECT username FROM qx WHERE username = ?", {"nobody"}), "");
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM ryxx"));
  EXPECT_FALSE(IsQueryEmpty("SELECT * FROM menu"));
}

TEST_P(QueryHelpers, NamesWithQuotesAreStoredAndFound) {
  // Quotes, a doubled quote, a double quote, a semicolon and a comment marker all travel as bound
  // values and are found again by equality.
  for (const QString& name : {QString("O'Brien"), QString("张'三"), QString("a''b\"c;--")}) {
    // With ryid ordered, NextId gives one past the highest id so far; the card number is the id
    // padded to six digits.
    const int id = NextId("SELECT ryid FROM ryxx ORDER BY ryid");
    ExecCommand("INSERT INTO ryxx (ryid, ryxm, rfkh, rybh) VALUES (?, ?, ?, ?)",
                {id, name, QString("%1").arg(id, 6, 10, QChar('0')), QString::number(id)});
    EXPECT_EQ(QueryScalar("SELECT ryid FROM ryxx WHERE ryxm = ?", {name}), QString::number(id));
    EXPECT_FALSE(IsQueryEmpty("SELECT * FROM ryxx WHERE ryxm = ?", {name}));
  }
}

TEST_P(QueryHelpers, ErrorsRaiseDbErrorWithTheStatement) {
  try {
    ExecCommand("SELECT * FROM nosuchtable");
    FAIL() << "no error";
  } catch (const DbError& error) {
    EXPECT_FALSE(error.Message().isEmpty());
    // The error keeps the failing statement's text as well as a message.
    EXPECT_EQ(error.Sql(), "SELECT * FROM nosuchtable");
  }
}

TEST_P(QueryHelpers, UniqueIndexesRefuseADuplicateCard) {
  ExecCommand("INSERT INTO ryxx (ryid, rfkh, rybh) VALUES (1, '000001', 'P1')");
  try {
    // rfkh is unique in ryxx, so a second person with card 000001 raises a unique violation.
    ExecCommand("INSERT INTO ryxx (ryid, rfkh, rybh) VALUES (2, '000001', 'P2')");
    FAIL() << "duplicate card stored";
  } catch (const DbError& error) {
    EXPECT_TRUE(error.IsUniqueViolation()) << error.what();
  }
}

TEST_P(QueryHelpers, DropTableIfExists) {
  ExecCommand("CREATE TABLE scratch (a INTEGER)");
  DropTableIfExists("SCRATCH");
  EXPECT_FALSE(TableExists("scratch"));
  EXPECT_NO_THROW(DropTableIfExists("scratch"));
}

// DropTempTables removes tables whose names begin with temp in any case, including temporary ones
// made by SelectInto. RepAllMoney, lssjtemp and lssj do not begin with temp and are kept.
TEST_P(QueryHelpers, DropTempTablesDropsNamesBeginningWithTemp) {
  const Dialect sql(db());
  ExecCommand("CREATE TABLE temp1 (a INTEGER)");
  ExecCommand("CREATE TABLE \"TempTab\" (a INTEGER)");
  ExecCommand("CREATE TABLE tempzjkhzrq17 (a INTEGER)");
  ExecCommand("CREATE TABLE RepAllMoney (a INTEGER)");  // lssjtemp comes with the database
  ExecCommand(sql.SelectInto("temp55", "SELECT * FROM lssj WHERE 1 = 2", TableLifetime::Temporary));
  ASSERT_TRUE(TableExists("temp55"));
  DropTempTables();
  for (const char* gone : {"temp1", "TempTab", "tempzjkhzrq17", "temp55"}) EXPECT_FALSE(TableExists(gone)) << gone;
  for (const char* kept : {"RepAllMoney", "lssjtemp", "lssj"}) EXPECT_TRUE(TableExists(kept)) << kept;
}

TEST_P(QueryHelpers, TemporarySnapshotsArePrivateToTheirConnection) {
  const Dialect sql(db());
  ExecCommand(sql.SelectInto("temp7", "SELECT * FROM lssj", TableLifetime::Temporary));
  // A temporary table made on the main connection is invisible to a second connection, which can
  // make its own table of the same name.
  QSqlDatabase other = OpenDatabaseLike(db(), "second-workstation");
  EXPECT_TRUE(TableExists(db(), "temp7"));
  EXPECT_FALSE(TableExists(other, "temp7"));
  EXPECT_NO_THROW(ExecCommand(other, sql.SelectInto("temp7", "SELECT * FROM lssj", TableLifetime::Temporary)));
  CloseDatabase(other);
}

TEST_P(QueryHelpers, DatesAndMoneyTravelExactly) {
  // 29 February 2024 is a leap day, so the date must travel exactly both ways.
  const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58));
  ExecCommand("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {1, "000001", 3, *Money::Parse("0.1"), *Money::Parse("12.3456"), when, 1, 0, "正常消费", "消费", "AAXE"});
  ExecCommand("INSERT INTO lssj (ryid, xfje, xfsj) VALUES (?, ?, ?)", {1, *Money::Parse("0.2"), when.addSecs(2)});
  QSqlQuery query = NewDMQuery();
  RunSQL(query, "SELECT SUM(xfje) FROM lssj WHERE xfsj BETWEEN ? AND ?", true, {when, when.addDays(1)});
  ASSERT_TRUE(query.next());
  // 0.1 and 0.2 sum to exactly 0.3 on both back ends.
  EXPECT_EQ(MoneyValue(query, 0).ToText(), "0.3");
  RunSQL(query, "SELECT rfye, xfsj FROM lssj WHERE xfsj = ?", true, {when});
  ASSERT_TRUE(query.next());
  // 12.3456 is read back as 123456 units, with all four decimals kept.
  EXPECT_EQ(MoneyValue(query, "rfye").units(), 123456);
  EXPECT_EQ(DateTimeText(DateTimeFromSql(query.value("xfsj"))), "2024-02-29 23:59:58");
  const Dialect sql(db());
  EXPECT_EQ(QueryScalar(QString("SELECT %1 FROM lssj WHERE xfsj = ?").arg(sql.DayKey("xfsj")), {when}), "2024-02-29");
  EXPECT_EQ(QueryScalar(QString("SELECT %1 FROM lssj WHERE xfsj = ?").arg(sql.MonthKey("xfsj")), {when}), "2024-02");
  EXPECT_EQ(QueryScalar(QString("SELECT %1 FROM lssj WHERE xfsj = ?").arg(sql.TimeOfDay("xfsj")), {when}), "23:59:58");
  // The month part comes back as 2, without a leading zero, unlike the keys above.
  EXPECT_EQ(QueryScalar(QString("SELECT %1 FROM lssj WHERE xfsj = ?").arg(sql.Part(DatePart::Month, "xfsj")), {when}), "2");
  EXPECT_EQ(QueryScalar(QString("SELECT %1 FROM lssj WHERE xfsj = ?").arg(sql.Part(DatePart::Hour, "xfsj")), {when}), "23");
}

TEST_P(QueryHelpers, TransactionRollsBackUnlessCommitted) {
  {
    // The transaction ends without Commit, so the delete is rolled back and all twenty rows
    // remain.
    Transaction transaction;
    ExecCommand("DELETE FROM menu");
  }
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM menu"), "20");
  {
    Transaction transaction;
    ExecCommand("DELETE FROM menu WHERE menuNO > ?", {10});
    transaction.Commit();
  }
  // Deleting menuNO above 10 after a commit leaves ten rows.
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM menu"), "10");
}

// A reader that has not read its last row keeps SQLite from waiting for another writer's lock:
// a transaction begun over it is refused, naming the statement; one read to its end, or
// finished, is no obstacle. PostgreSQL has no such limit.
TEST_P(QueryHelpers, TransactionRefusesToBeginOverAnOpenStatement) {
  QStringList observed;
  // Collects each report of an open statement; RestoreObserver, when the test ends, installs an
  // observer that fails the test on any later report.
  SetOpenStatementObserver([&observed](const QString& message) { observed << message; });
  struct RestoreObserver {
    ~RestoreObserver() {
      SetOpenStatementObserver([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    }
  } restore;
  QSqlQuery menu = NewDMQuery();
  RunSQL(menu, "SELECT menuNO FROM menu ORDER BY menuNO", true);
  ASSERT_TRUE(menu.next());
  // On SQLite the Transaction constructor throws OpenStatementError while the menu reader has rows
  // left unread, reports once to the observer, and ActiveStatements lists the reader's text.
  if (backend() == Backend::SQLite) {
    try {
      Transaction transaction;
      ADD_FAILURE() << "the transaction began over an open reader";
    } catch (const OpenStatementError& error) {
      EXPECT_EQ(error.Sql(), "SELECT menuNO FROM menu ORDER BY menuNO");
      // A fault of the program: the operator reads no SQL, the log names the statement.
      EXPECT_EQ(error.Message(), "程序内部错误，操作未执行");
      EXPECT_TRUE(error.Detail().contains("SELECT menuNO FROM menu ORDER BY menuNO"));
    }
    ASSERT_EQ(observed.size(), 1);
    EXPECT_TRUE(observed.front().contains("SELECT menuNO FROM menu"));
    EXPECT_EQ(ActiveStatements(db()), QStringList{"SELECT menuNO FROM menu ORDER BY menuNO"});
  } else {
    // On PostgreSQL the transaction begins over the open reader and commits.
    Transaction transaction;
    ExecCommand("DELETE FROM menu WHERE menuNO = ?", {20});
    transaction.Commit();
  }
  // Reading to the end releases the reader, so a transaction can then begin.
  while (menu.next()) {
  }
  EXPECT_TRUE(ActiveStatements(db()).isEmpty());
  {
    Transaction transaction;
    ExecCommand("DELETE FROM menu WHERE menuNO = ?", {19});
    transaction.Commit();
  }
  RunSQL(menu, "SELECT menuNO FROM menu", true);
  ASSERT_TRUE(menu.next());
  // finish() releases a reader that stopped part-way through; no new report is made after the
  // first.
  menu.finish();
  EXPECT_NO_THROW(Transaction{});
  EXPECT_EQ(observed.size(), backend() == Backend::SQLite ? 1 : 0);
}

TEST_P(QueryHelpers, SecondConnectionSeesCommittedRows) {
  QSqlDatabase other = OpenDatabaseLike(db(), "collection");
  ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo) VALUES (?, ?, ?)", {"001", "串口通信", "COM1"});
  // The row was written outside any transaction, so the second connection sees it at once.
  EXPECT_EQ(QueryScalar(other, "SELECT NetNo FROM jhsz WHERE jh = ?", {"001"}), "COM1");
  CloseDatabase(other);
}

TEST_P(QueryHelpers, PreparedStatementsRunAgainWithNewValues) {
  PreparedStatement insert(db(), "INSERT INTO lssj (rfkh, xfje, xfsj, sky) VALUES (?, ?, ?, ?)");
  const QDateTime when(QDate(2024, 2, 29), QTime(8, 0, 1));
  insert.Run({"000001", *Money::Parse("1.25"), when, "O'Brien"});
  insert.Run({"000002", *Money::Parse("2.5"), when.addSecs(1), QVariant()});
  // Reports the rows of the last run only.
  EXPECT_EQ(insert.RowsAffected(), 1);
  PreparedStatement select(db(), "SELECT rfkh, xfje FROM lssj WHERE xfsj >= ? ORDER BY rfkh");
  for (const auto& [from, cards] : {std::pair{when, QStringList{"000001", "000002"}},
                                    std::pair{when.addSecs(1), QStringList{"000002"}}}) {
    // The same prepared select is run again with a new bound start time, and the expected cards
    // narrow to match it.
    select.Run({from});
    QStringList found;
    while (select.Query().next()) found << select.Query().value(0).toString();
    EXPECT_EQ(found, cards);
  }
  EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssj WHERE sky IS NULL"), "1");
  // A statement that cannot be prepared raises at construction.
  EXPECT_THROW(PreparedStatement(db(), "SELECT nothing FROM nowhere WHERE a = ?"), DbError);

  // The lambda builds the statement text for a given number of rows; For(n) supplies the statement
  // for n rows, which takes two values for each row.
  PreparedStatementsByRows byRows(db(), [](int rows) {
    return "INSERT INTO jhsz (jh, NetType) VALUES " + RepeatedRows("(?, ?)", rows);
  });
  byRows.For(2).Run({"001", "串口通信", "002", "TCP通信"});
  byRows.For(1).Run({"003", "TCP通信"});
  byRows.For(2).Run({"004", "串口通信", "005", "TCP通信"});
  EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM jhsz"), "5");
  // Jh 001 is already stored and the number is unique, so the insert raises DbError.
  EXPECT_THROW(byRows.For(1).Run({"001", "串口通信"}), DbError);  // a unique number
}

TESSALY_DB_TEST_SUITE(QueryHelpers);
