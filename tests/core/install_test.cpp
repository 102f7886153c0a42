// The shipped database and its install routine.

#include "core/appdir.h"
#include "core/clock.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "db_fixture.h"
#include "file_mode.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QTemporaryDir>
#include <QSqlRecord>

TEST(SqlScript, SplitsAtSemicolonsOutsideQuotesAndComments) {
  // Traced: the line comment and the block comment are dropped, the semicolons inside 'a;b', the
  // doubled quote in 'it''s' and the quoted name "x;y" do not split, the empty statement of ";;"
  // is dropped, and the last statement counts even without a closing semicolon. That gives three
  // statements, each trimmed and without its semicolon.
  const QStringList statements = SplitSqlScript(
      "-- a comment; not a statement\n"
      "INSERT INTO t VALUES ('a;b', 'it''s');\n"
      "/* block; comment */ UPDATE t SET \"x;y\" = 1;;\n"
      "SELECT 1");
  ASSERT_EQ(statements.size(), 3);
  EXPECT_EQ(statements[0], "INSERT INTO t VALUES ('a;b', 'it''s')");
  EXPECT_EQ(statements[1], "UPDATE t SET \"x;y\" = 1");
  EXPECT_EQ(statements[2], "SELECT 1");
}

// A DbTest fixture. Its TEST_P cases run once for each database parameter registered by
// TESSALY_DB_TEST_SUITE below, on a database already holding the shipped tables and seed rows.
class ShippedDatabase : public DbTest {};

TEST_P(ShippedDatabase, HoldsTheSeedRows) {
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM systemset"), "1");
  EXPECT_EQ(QueryScalar("SELECT qx FROM qx WHERE username = ?", {"管理员"}), "111111111111111");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM ycsd WHERE sdid BETWEEN 1 AND 4"), "4");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM BtInfo"), "1");
  // Letters A to J are ten group names, and each must have at least one row.
  EXPECT_EQ(QueryScalar("SELECT count(DISTINCT GBName) FROM BtMoneyInfo WHERE GBName BETWEEN 'A' AND 'J'"), "10");
  EXPECT_EQ(QueryScalar("SELECT count(DISTINCT UserGB) FROM DiscountInfo WHERE Discount = 1000"), "10");
  // Twenty menu slots are shipped blank, each with no name and a zero price.
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM menu WHERE menuNAME = '' AND menuprice = 0"), "20");
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM zjlb WHERE code = 4 OR memo = 3"));
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM zjlb WHERE lb = ?", {"增款"}), "3");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM zjlb WHERE lb = ?", {"减款"}), "2");
  EXPECT_EQ(QueryScalar("SELECT password FROM systemset"), "123456");
}

TEST_P(ShippedDatabase, TablesKeepTheirColumnOrder) {
  // Lower-cases each column name so that one expected string fits both back ends, whatever case
  // each returns; the names are joined with commas in table order.
  auto columns = [](const QString& table) {
    QSqlQuery query = NewDMQuery();
    RunSQL(query, "SELECT * FROM " + table, true);
    QStringList names;
    for (int i = 0; i < query.record().count(); ++i) names << query.record().fieldName(i).toLower();
    return names.join(',');
  };
  EXPECT_EQ(columns("log"), "dn,sjrq,nr,lb,czy");
  EXPECT_EQ(columns("gswcg"), "ryid,jh");
  EXPECT_EQ(columns("fz"), "zm,jh,bz");
  EXPECT_EQ(columns("zhu"), "bmmc,zhumc");
  EXPECT_EQ(columns("ban"), "zhumc,banmc");
  EXPECT_EQ(columns("lssj"), "ryid,rfkh,xfjh,xfje,rfye,xfsj,bs,hjl,xffs,xfzl,sky,recordkey");
  // lssjtemp is expected only after the start-up upgrade; it holds lssj's columns plus execcnt.
  RunStartupUpgrade();
  EXPECT_EQ(columns("lssjtemp"), "ryid,rfkh,xfjh,xfje,rfye,xfsj,bs,hjl,xffs,xfzl,sky,recordkey,execcnt");
  // Inserts without a column list, as the program writes these tables.
  EXPECT_NO_THROW(ExecCommand("INSERT INTO log VALUES (?, ?, ?, ?, ?)", {"pc(127.0.0.1)", now(), "x", "系统", "AAXE"}));
  // Both inserts give values by position, so they fail or misplace values if the column order
  // changes.
  EXPECT_NO_THROW(ExecCommand("INSERT INTO fz VALUES (?, ?, ?)", {"一组", "001,002", ""}));
}

TEST_P(ShippedDatabase, CodeTableNamesAreUnique) {
  for (const char* table : {"zhiwu", "mz", "jg"}) {
    // The first name is stored in each table. The second insert uses a new code but the same name,
    // so it must raise a DbError that reports a unique violation rather than store the row.
    ExecCommand(QString("INSERT INTO %1 (code, name) VALUES (?, ?)").arg(table), {1, "汉"});
    try {
      ExecCommand(QString("INSERT INTO %1 (code, name) VALUES (?, ?)").arg(table), {2, "汉"});
      ADD_FAILURE() << "duplicate name stored in " << table;
    } catch (const DbError& error) {
      EXPECT_TRUE(error.IsUniqueViolation()) << table << ": " << error.what();
    }
  }
}

namespace {

// The message of the DbError `work` raises; empty when it raises none.
QString ErrorOf(const std::function<void()>& work) {
  // Only DbError is caught; any other exception passes through to the test.
  try {
    work();
  } catch (const DbError& error) {
    return error.Message();
  }
  return {};
}

}  // namespace

TEST_P(ShippedDatabase, InstallRefusesADatabaseThatIsNotEmpty) {
  // The fixture's database already holds the shipped tables, so installing into it must be refused
  // with this exact message.
  EXPECT_EQ(ErrorOf([&] { InstallShippedDatabase(db(), "pw"); }), "数据库中已有数据表，不是空数据库");
}

TEST_P(ShippedDatabase, CreateDatabaseMakesAWorkingDatabaseOfEitherKind) {
  // SQLite gets a fresh file under home(). PostgreSQL gets a new database name, and a database of
  // that name left by an earlier run is dropped first; the DbError raised when none exists is
  // ignored.
  DataLink link = DM_main().link;
  if (backend() == Backend::SQLite) {
    link.dataSource = home() + "second.db";
  } else {
    link.database += "_created";
    try {
      DropPostgreSQLDatabase(link);
    } catch (const DbError&) {
    }
  }
  CreateDatabase(link, "second-pw");
  WithDatabase(link, [](const QSqlDatabase& created) {
    EXPECT_TRUE(CheckOperatorPassword(created, "管理员", "second-pw"));
    EXPECT_EQ(QueryScalar(created, "SELECT count(*) FROM menu"), "20");
  });
  // Creating on the same link a second time must fail, because the file or database now exists.
  EXPECT_THROW(CreateDatabase(link, "again"), DbError);  // exists already
  if (backend() == Backend::PostgreSQL) {
    DropPostgreSQLDatabase(link);
    DataLink badName = link;
    // A name with a space and a semicolon is refused before any SQL runs; the expected message
    // says names may hold only letters, digits and underscores, must not start with a digit, and
    // quotes the name.
    badName.database = "x; DROP DATABASE postgres";
    EXPECT_EQ(ErrorOf([&] { CreateDatabase(badName, "pw"); }),
              "数据库名称只能由字母、数字和下划线组成，且不以数字开头：x; DROP DATABASE postgres");
  }
}

TESSALY_DB_TEST_SUITE(ShippedDatabase);

namespace {

// Includes hidden and system entries, so leftover journal or work files beside the database also
// show up.
QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(CreateSQLiteDatabase, MakesACompleteDatabaseForItsOwnerAlone) {
  QTemporaryDir dir;
  // Fewer hash rounds keep the test fast; setting 0 afterwards restores the normal count.
  SetPasswordHashIterationsForTesting(1000);
  const QString file = dir.filePath("tessaly.db");
  CreateSQLiteDatabase(file, "first");
  SetPasswordHashIterationsForTesting(0);
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"tessaly.db"});  // no -wal, -shm or building file
  // The new file must be readable and writable by its owner only.
  EXPECT_EQ(FileMode(file), 0600);
  DataLink link;
  link.dataSource = file;
  WithDatabase(link, [](const QSqlDatabase& created) { EXPECT_TRUE(CheckOperatorPassword(created, "管理员", "first")); });
}

TEST(CreateSQLiteDatabase, AFailedCreationLeavesNothingBehind) {
  QTemporaryDir home, dir;
  // Shipped scripts that fail half-way: the first statement runs, the second does not.
  ASSERT_TRUE(QDir().mkpath(home.filePath("db/common")));
  {
    QFile script(home.filePath("db/common/01_tables.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The second statement has a syntax error, so creation stops after the first statement has
    // run.
    script.write("CREATE TABLE zhiwu (code INTEGER, name VARCHAR(20));\nCREATE TABLE broken (;\n");
  }
  // Makes the program read its scripts from this temporary home; the empty path afterwards undoes
  // it.
  SetAppDir(home.path());
  const QString file = dir.filePath("tessaly.db");
  EXPECT_THROW(CreateSQLiteDatabase(file, "first"), DbError);
  SetAppDir(QString());
  // The failed creation must leave neither a partial database file nor any side file in the
  // folder.
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{});
}

TEST(CreateSQLiteDatabase, RefusesAnEmptyPasswordAndAnExistingFileAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QString file = dir.filePath("new.db");
  // The empty password is refused before any file is made, as the next check confirms.
  EXPECT_EQ(ErrorOf([&] { CreateSQLiteDatabase(file, ""); }), "管理员密码不能为空");
  EXPECT_FALSE(QFile::exists(file));
  SetPasswordHashIterationsForTesting(1000);
  CreateSQLiteDatabase(file, "first");
  // The refusal message ends with the path of the existing file.
  EXPECT_EQ(ErrorOf([&] { CreateSQLiteDatabase(file, "first"); }), "数据库文件已存在：" + file);
  SetPasswordHashIterationsForTesting(0);
}
