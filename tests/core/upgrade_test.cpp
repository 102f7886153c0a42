// The start-up upgrade on a fresh shipped database, on a current one and on leftovers of
// older layouts.

#include "core/appdir.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/upgrade.h"
#include "db_fixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlRecord>

namespace {

// Every table with its rows, as text, to compare two states of the database.
QString Snapshot() {
  QString text;
  QStringList tables = TableNames(DM_main().acn);
  for (QString& table : tables) table = table.toLower();
  tables.sort();
  for (const QString& table : tables) {
    QSqlQuery query = NewDMQuery();
    RunSQL(query, "SELECT * FROM " + table, true);
    const QSqlRecord record = query.record();
    text += table + ":";
    for (int i = 0; i < record.count(); ++i) text += record.fieldName(i).toLower() + ",";
    text += "\n";
    QStringList rows;
    while (query.next()) {
      QString row;
      for (int i = 0; i < record.count(); ++i) row += query.value(i).toString() + "|";
      rows << row;
    }
    rows.sort();
    text += rows.join('\n') + "\n";
  }
  return text;
}

bool IndexExists(Backend backend, const QString& name) {
  return !IsQueryEmpty(backend == Backend::SQLite ? "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"
                                                  : "SELECT 1 FROM pg_indexes WHERE indexname = ?",
                       {name});
}

}  // namespace

class StartupUpgrade : public DbTest {};

TEST_P(StartupUpgrade, BringsAFreshShippedDatabaseUpToDate) {
  ASSERT_FALSE(TableExists("TimeFee"));
  RunStartupUpgrade();

  for (const char* table : {"TimeFee", "CardType", "lssjtemp"}) EXPECT_TRUE(TableExists(table)) << table;
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM TimeFee"), "10");
  EXPECT_EQ(QueryScalar("SELECT TypeName FROM TimeFee WHERE ID = 1"), "A");
  EXPECT_EQ(QueryScalar("SELECT TypeName FROM TimeFee WHERE ID = 10"), "J");
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM TimeFee WHERE FirstFee <> 0 OR OtherFee <> 0 OR FirstHour <> 0"));
  EXPECT_EQ(QueryScalar("SELECT TypeName FROM CardType WHERE ID = 5"), "E");
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM CardType WHERE IsDown <> 0 OR MaxFee <> 0 OR FreeTimeIsFee <> 0"));

  QSqlQuery settings = NewDMQuery();
  RunSQL(settings, "SELECT * FROM systemset", true);
  ASSERT_TRUE(settings.next());
  EXPECT_EQ(settings.value("Sector").toInt(), 0);
  EXPECT_EQ(settings.value("RnBaud").toInt(), 9600);
  EXPECT_TRUE(settings.value("IsPrint").isNull());
  EXPECT_EQ(settings.value("IsPrintShow").toInt(), 0);
  EXPECT_EQ(settings.value("SSIDInfo").toString(), "");
  EXPECT_EQ(settings.value("KEYInfo").toString(), "");
  EXPECT_EQ(settings.value("GPRSIP").toString(), "127.0.0.1");
  EXPECT_EQ(settings.value("GPRSPort").toInt(), 5004);
  EXPECT_EQ(settings.value("DevGPRSType").toInt(), 0);
  EXPECT_EQ(settings.value("DevGPRSIp").toString(), "127.0.0.1");
  EXPECT_TRUE(settings.value("DevGPRSAdr").isNull());
  EXPECT_EQ(settings.value("DevGPRSPost").toInt(), 5003);
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM systemset WHERE SSIDInfo IS NULL OR KEYInfo IS NULL"));

  for (const char* column : {"CardType", "SurCnt"}) EXPECT_TRUE(ColumnExists("ryxx", column)) << column;
  EXPECT_TRUE(ColumnExists("lssj", "ExecCnt"));
  EXPECT_TRUE(ColumnExists("lssjtemp", "ExecCnt"));
  EXPECT_TRUE(ColumnExists("lssjtemp", "ryid"));
  EXPECT_EQ(QueryScalar("SELECT code FROM zjlb WHERE name = ?", {"充次交费"}), "4");
  EXPECT_EQ(QueryScalar("SELECT lb FROM zjlb WHERE name = ?", {"充次交费"}), "增款");
  EXPECT_TRUE(QDir(AppDir() + "Data").exists());
  EXPECT_EQ(QSettings(AppDir() + "SysInfo.ini", QSettings::IniFormat).value("SysInfo/MainID").toInt(), 1);
}

TEST_P(StartupUpgrade, ChangesNothingOnACurrentDatabase) {
  RunStartupUpgrade();
  ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES (?, ?, ?)", {"000123", 57, now()});
  ExecCommand("INSERT INTO lssjtemp (ryid, rfkh, xfje) VALUES (?, ?, ?)", {1, "000001", *Money::Parse("3.5")});
  const QString before = Snapshot();
  RunStartupUpgrade();
  Reconnect();
  RunStartupUpgrade();
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(StartupUpgrade, RepairsBlacklistRowsOfTheOlderLayout) {
  ExecCommand("INSERT INTO hmd (rfkh, ryid) VALUES (?, ?)", {"57", 123});
  ExecCommand("INSERT INTO hmd (rfkh, ryid) VALUES (?, ?)", {"000042", 9});
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar("SELECT ryid FROM hmd WHERE rfkh = ?", {"000123"}), "57");
  EXPECT_EQ(QueryScalar("SELECT ryid FROM hmd WHERE rfkh = ?", {"000042"}), "9");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM hmd"), "2");
}

TEST_P(StartupUpgrade, StartupSweepDropsLowerCaseTempButSparesCapitalsAndLssjtemp) {
  ExecCommand("CREATE TABLE temp1 (a INTEGER)");
  ExecCommand("CREATE TABLE mytemptable (a INTEGER)");
  ExecCommand("CREATE TABLE \"TempTab\" (a INTEGER)");
  ExecCommand("CREATE TABLE \"TEMPX\" (a INTEGER)");
  ExecCommand("CREATE TABLE RepAllMoney (a INTEGER)");
  PurgeTempTables();
  EXPECT_FALSE(TableExists("temp1"));
  EXPECT_FALSE(TableExists("mytemptable"));
  EXPECT_TRUE(TableExists("TempTab"));
  EXPECT_TRUE(TableExists("TEMPX"));
  EXPECT_TRUE(TableExists("RepAllMoney"));
  RunStartupUpgrade();
  EXPECT_TRUE(TableExists("lssjtemp"));
  PurgeTempTables();
  EXPECT_TRUE(TableExists("lssjtemp"));
  DropTempTables();
  EXPECT_FALSE(TableExists("TEMPX"));
  EXPECT_FALSE(TableExists("TempTab"));
}

TEST_P(StartupUpgrade, ReplacesAGreyRecordTableOfTheOlderLayoutOnly) {
  ExecCommand("CREATE TABLE lssjtemp (rfkh VARCHAR(10), xfje NUMERIC(19,4))");
  ExecCommand("INSERT INTO lssjtemp (rfkh, xfje) VALUES ('000001', 5)");
  RunStartupUpgrade();
  EXPECT_TRUE(ColumnExists("lssjtemp", "ryid"));
  EXPECT_TRUE(IsQueryEmpty("SELECT * FROM lssjtemp"));

  ExecCommand("INSERT INTO lssjtemp (ryid, rfkh) VALUES (1, '000001')");
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM lssjtemp"), "1");
}

TEST_P(StartupUpgrade, IndexesBothRecordTablesByCardAndCounter) {
  RunStartupUpgrade();
  for (const char* index : {"lssj_by_card_counter", "lssjtemp_by_card_counter"})
    EXPECT_TRUE(IndexExists(backend(), index)) << index;
  // A grey-record table of the older layout is replaced, and the new one is indexed again.
  ExecCommand("DROP TABLE lssjtemp");
  ExecCommand("CREATE TABLE lssjtemp (rfkh VARCHAR(10), bs INTEGER)");
  RunStartupUpgrade();
  EXPECT_TRUE(ColumnExists("lssjtemp", "ryid"));
  EXPECT_TRUE(IndexExists(backend(), "lssjtemp_by_card_counter"));
}

TEST_P(StartupUpgrade, AddsTheCountTopUpKindOnceAndLeavesAnExistingOneAlone) {
  ExecCommand("INSERT INTO zjlb (code, name, lb, memo) VALUES (?, ?, ?, ?)", {9, "充次交费", "增款", 2});
  RunStartupUpgrade();
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM zjlb WHERE name = ?", {"充次交费"}), "1");
  EXPECT_EQ(QueryScalar("SELECT code FROM zjlb WHERE name = ?", {"充次交费"}), "9");
}

TEST_P(StartupUpgrade, RefundCorrectionRunsOncePerWorkstation) {
  auto addRefund = [](const char* card, const char* amount) {
    ExecCommand("INSERT INTO lssj (ryid, rfkh, xfje, xffs, xfzl) VALUES (?, ?, ?, ?, ?)",
                {1, card, *Money::Parse(amount), "退还余额", "减款"});
  };
  ExecCommand("INSERT INTO zx (rfkh, ryxm, thye, thyj) VALUES (?, ?, ?, ?)", {"000001", "甲", 12.5, 0.0});
  addRefund("000001", "0");
  addRefund("000002", "-7");  // no cancelled-card row: keeps its amount
  RunStartupUpgrade();
  EXPECT_EQ(Money::FromSql(QueryScalar("SELECT xfje FROM lssj WHERE rfkh = ?", {"000001"})).ToText(), "-12.5");
  EXPECT_EQ(Money::FromSql(QueryScalar("SELECT xfje FROM lssj WHERE rfkh = ?", {"000002"})).ToText(), "-7");

  // Already applied on this workstation: a later change is left alone.
  ExecCommand("UPDATE zx SET thye = 20");
  RunStartupUpgrade();
  EXPECT_EQ(Money::FromSql(QueryScalar("SELECT xfje FROM lssj WHERE rfkh = ?", {"000001"})).ToText(), "-12.5");

  // Without SysInfo.ini the correction runs again.
  ASSERT_TRUE(QFile::remove(AppDir() + "SysInfo.ini"));
  RunStartupUpgrade();
  EXPECT_EQ(Money::FromSql(QueryScalar("SELECT xfje FROM lssj WHERE rfkh = ?", {"000001"})).ToText(), "-20");
}

TEST_P(StartupUpgrade, AFailingStepIsRolledBackWhole) {
  // A trigger refuses every change of the settings row, so the step that adds Sector and
  // writes its default fails after the column was added.
  if (backend() == Backend::SQLite) {
    ExecCommand("CREATE TRIGGER refuse BEFORE UPDATE ON systemset BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    ExecCommand("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN RAISE EXCEPTION 'refused'; END$$");
    ExecCommand("CREATE TRIGGER refuse BEFORE UPDATE ON systemset FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  EXPECT_THROW(RunStartupUpgrade(), DbError);
  EXPECT_TRUE(TableExists("TimeFee"));  // the steps before stay done
  EXPECT_FALSE(ColumnExists("systemset", "Sector"));
  EXPECT_FALSE(ColumnExists("systemset", "RnBaud"));

  ExecCommand(backend() == Backend::SQLite ? "DROP TRIGGER refuse" : "DROP TRIGGER refuse ON systemset");
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar("SELECT Sector FROM systemset"), "0");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM TimeFee"), "10");
}

TEST_P(StartupUpgrade, GivesBothRecordTablesAUniqueRecordKeyKeepingOlderRows) {
  // A database of an older installation: no RecordKey, rows stored twice before the key
  // existed, a grey-record table of the current layout with a row.
  ExecCommand("DROP INDEX lssj_record_key_unique");
  ExecCommand("ALTER TABLE lssj DROP COLUMN RecordKey");
  ExecCommand("CREATE TABLE lssjtemp (ryid INTEGER, rfkh VARCHAR(10), bs INTEGER)");
  ExecCommand("INSERT INTO lssjtemp (ryid, rfkh, bs) VALUES (1, '000001', 7)");
  for (int i = 0; i < 2; ++i) ExecCommand("INSERT INTO lssj (ryid, rfkh, bs) VALUES (1, '000001', 5)");

  RunStartupUpgrade();
  RunStartupUpgrade();
  for (const char* table : {"lssj", "lssjtemp"}) {
    EXPECT_TRUE(ColumnExists(table, "RecordKey")) << table;
    EXPECT_TRUE(IndexExists(backend(), QString(table) + "_record_key_unique")) << table;
    EXPECT_EQ(QueryScalar(QString("SELECT count(*) FROM %1 WHERE RecordKey IS NULL").arg(table)),
              QString(table) == "lssj" ? "2" : "1");
    // NULL keys never collide; a key is taken once.
    ExecCommand(QString("INSERT INTO %1 (ryid, rfkh) VALUES (0, '000002')").arg(table));
    ExecCommand(QString("INSERT INTO %1 (ryid, RecordKey) VALUES (0, 'K')").arg(table));
    try {
      ExecCommand(QString("INSERT INTO %1 (ryid, RecordKey) VALUES (0, 'K')").arg(table));
      ADD_FAILURE() << "a record key taken twice in " << table;
    } catch (const DbError& e) {
      EXPECT_TRUE(e.IsUniqueViolation()) << e.what();
    }
  }
}

TESSALY_DB_TEST_SUITE(StartupUpgrade);
