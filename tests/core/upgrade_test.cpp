// The start-up upgrade on a fresh shipped database, on a current one and on leftovers of
// older layouts.

#include "core/appdir.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/query.h"
#include "core/records.h"
#include "core/upgrade.h"
#include "db_fixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlRecord>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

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

// Collects the upgrade's log lines while it lives.
class UpgradeLog {
 public:
  UpgradeLog() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
      if (context.category && QLatin1String(context.category) == QLatin1String("tessaly.upgrade")) lines() << text;
    });
  }
  ~UpgradeLog() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList collected;
    return collected;
  }
  QString text() const { return lines().join('\n'); }

 private:
  QtMessageHandler previous_;
};

// Whether the planner has statistics of lssj (refreshed by ANALYZE).
bool HasRecordStatistics(Backend backend) {
  if (backend == Backend::SQLite)
    return !IsQueryEmpty("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'") &&
           !IsQueryEmpty("SELECT 1 FROM sqlite_stat1 WHERE tbl = 'lssj'");
  return !IsQueryEmpty("SELECT 1 FROM pg_stats WHERE schemaname = current_schema() AND tablename = 'lssj'");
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

// A database just created holds every index the upgrade would build (the grey-record table
// with its own): its first start builds none, refreshes no statistics and tells the start-up
// window nothing.
TEST_P(StartupUpgrade, AFreshShippedDatabaseRunsNoUpgradeStepAtItsFirstStart) {
  QStringList indexes = IndexNames(DM_main().acn);
  indexes.sort();
  QStringList told;
  SetUpgradeProgress([&](const QString& step) { told << step; });
  UpgradeLog log;
  RunStartupUpgrade();
  SetUpgradeProgress({});
  EXPECT_TRUE(told.isEmpty()) << told.join(" | ").toStdString();
  EXPECT_FALSE(log.text().contains("building index")) << log.text().toStdString();
  QStringList after = IndexNames(DM_main().acn);
  after.sort();
  EXPECT_EQ(after, indexes);
  EXPECT_TRUE(indexes.contains("lssjtemp_by_card_counter"));
  EXPECT_TRUE(indexes.contains("lssjtemp_record_key_unique"));
}

// A database made before the table of card writes gets it, with the unique index on the
// held number (two holds of one number refused, numbers that are not held never collide).
TEST_P(StartupUpgrade, GivesAnOlderDatabaseTheTableOfCardWrites) {
  ExecCommand("DROP TABLE CardOps");
  RunStartupUpgrade();
  ASSERT_TRUE(TableExists("CardOps"));
  EXPECT_TRUE(IndexExists(backend(), backend() == Backend::SQLite ? "CardOps_held_unique" : "cardops_held_unique"));
  const QString insert = "INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, BeginTime) VALUES (?, '新开帐户', ?, ?, ?)";
  ExecCommand(insert, {"0000000000000001", "000007", "000007", now()});
  ExecCommand(insert, {"0000000000000002", "000008", QVariant(), now()});
  ExecCommand(insert, {"0000000000000003", "000009", QVariant(), now()});
  EXPECT_THROW(ExecCommand(insert, {"0000000000000004", "000007", "000007", now()}), DbError);
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM CardOps WHERE Done = 0"), "3");
}

// A database whose table of card writes is of the earlier layout (holding numbers only) gets
// the account each write holds, under a unique index, and the workstation that runs it; its
// rows are kept.
TEST_P(StartupUpgrade, GivesTheEarlierTableOfCardWritesItsAccountsAndWorkstations) {
  ExecCommand("DROP TABLE CardOps");
  ExecCommand("CREATE TABLE CardOps (OpId VARCHAR(16) NOT NULL PRIMARY KEY, Kind VARCHAR(20), rfkh VARCHAR(10), "
              "HeldNo VARCHAR(10), BeginTime VARCHAR(19), Done SMALLINT NOT NULL DEFAULT 0)");
  ExecCommand("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, Done) VALUES ('00000000000000a1', '换卡', '000007', '000007', 0)");
  RunStartupUpgrade();
  EXPECT_TRUE(IndexExists(backend(), backend() == Backend::SQLite ? "CardOps_account_unique" : "cardops_account_unique"));
  EXPECT_EQ(QueryScalar("SELECT HeldNo FROM CardOps WHERE OpId = '00000000000000a1'"), "000007");
  const QString insert = "INSERT INTO CardOps (OpId, Kind, rfkh, HeldAccount, Workstation) VALUES (?, '注销', ?, ?, 'pos-1')";
  ExecCommand(insert, {"0000000000000001", "000008", 8});
  ExecCommand(insert, {"0000000000000002", "000009", QVariant()});
  ExecCommand(insert, {"0000000000000003", "000010", QVariant()});
  EXPECT_THROW(ExecCommand(insert, {"0000000000000004", "000008", 8}), DbError);
  EXPECT_EQ(QueryScalar("SELECT Workstation FROM CardOps WHERE OpId = '0000000000000001'"), "pos-1");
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

TEST_P(StartupUpgrade, RepairsBlacklistRowsOfTheOlderLayoutAndNamesTheOthersInTheLog) {
  const struct {
    const char* card;
    QVariant account;
    const char* repairedCard;  // nullptr: left as it is
    const char* repairedAccount;
    bool logged;
  } cases[] = {
      {"57", 123, "000123", "57", false},     // the older layout
      {" 58 ", 124, "000124", "58", false},    // with blanks around the number
      {"000042", 9, "000042", "9", false},     // current layout
      {"AB12", 5, nullptr, nullptr, true},     // not a number: PostgreSQL could not convert it
      {"1234567890", 6, nullptr, nullptr, true},  // more than an account number holds
      {"59", QVariant(), nullptr, nullptr, true},  // no card number to swap in
      {"60", 1234567, nullptr, nullptr, true},    // more than six digits
  };
  for (const auto& c : cases) ExecCommand("INSERT INTO hmd (rfkh, ryid) VALUES (?, ?)", {c.card, c.account});
  UpgradeLog log;
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM hmd"), QString::number(std::size(cases)));
  for (const auto& c : cases) {
    if (c.repairedCard) {
      EXPECT_EQ(QueryScalar("SELECT ryid FROM hmd WHERE rfkh = ?", {c.repairedCard}), c.repairedAccount) << c.card;
    } else {
      EXPECT_EQ(QueryScalar("SELECT count(*) FROM hmd WHERE rfkh = ?", {c.card}), "1") << c.card;
    }
    EXPECT_EQ(log.text().contains(QStringLiteral("\"%1\"").arg(c.card)), c.logged) << c.card;
  }
  // The repair runs at every start: the rows left alone are named again, nothing else changes.
  UpgradeLog again;
  RunStartupUpgrade();
  EXPECT_TRUE(again.text().contains("\"AB12\""));
  EXPECT_EQ(QueryScalar("SELECT ryid FROM hmd WHERE rfkh = ?", {"000123"}), "57");
}

// A database of an older version, without the unique name indexes of the code tables: the
// upgrade adds them, except where old rows hold a name twice, which it keeps and names.
TEST_P(StartupUpgrade, AddsTheUniqueCodeTableNameIndexesWhereTheRowsAllowIt) {
  for (const char* table : {"zhiwu", "mz", "jg"}) ExecCommand(QString("DROP INDEX %1_name_unique").arg(table));
  ExecCommand("INSERT INTO mz (code, name) VALUES (1, ?), (2, ?), (3, ?)", {"汉", "汉", "回"});
  ExecCommand("INSERT INTO jg (code, name) VALUES (1, ?), (2, ?)", {"上海", "北京"});
  UpgradeLog log;
  RunStartupUpgrade();
  EXPECT_TRUE(IndexExists(backend(), "zhiwu_name_unique"));
  EXPECT_TRUE(IndexExists(backend(), "jg_name_unique"));
  EXPECT_FALSE(IndexExists(backend(), "mz_name_unique"));
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM mz"), "3");
  EXPECT_TRUE(log.text().contains("mz")) << log.text().toStdString();
  EXPECT_TRUE(log.text().contains("\"汉\"")) << log.text().toStdString();
  EXPECT_FALSE(log.text().contains("\"回\"")) << log.text().toStdString();
  EXPECT_THROW(ExecCommand("INSERT INTO jg (code, name) VALUES (3, ?)", {"上海"}), DbError);

  RunStartupUpgrade();  // still skipped, still no failure
  EXPECT_FALSE(IndexExists(backend(), "mz_name_unique"));
  ExecCommand("DELETE FROM mz WHERE code = 2");
  RunStartupUpgrade();
  EXPECT_TRUE(IndexExists(backend(), "mz_name_unique"));
}

// A database made before the indexes of the refund correction (lssj_by_kind, zx_by_card) and
// of the reports gets them; an upgrade that adds an index leaves fresh statistics behind, and
// the next one finds them there.
TEST_P(StartupUpgrade, AddsTheMissingIndexesAndRefreshesTheStatistics) {
  const QStringList indexes = {"lssj_by_kind", "zx_by_card", "lssj_by_account_kind", "lssj_by_kind_time"};
  RunStartupUpgrade();
  for (const QString& index : indexes) ExecCommand("DROP INDEX " + index);
  for (int i = 1; i <= 3; ++i)
    ExecCommand("INSERT INTO lssj (ryid, rfkh, xfje, bs, xffs, xfzl) VALUES (?, ?, ?, ?, ?, ?)",
                {i, QString("%1").arg(i, 6, 10, QChar('0')), *Money::Parse("5"), i, "正常消费", "消费"});
  if (backend() == Backend::SQLite && HasRecordStatistics(backend())) ExecCommand("DELETE FROM sqlite_stat1");
  ASSERT_FALSE(HasRecordStatistics(backend()));
  // The start-up window is told each index built as a step of all and the statistics, and
  // nothing when the upgrade has nothing long to do; the log names each index.
  QStringList told;
  SetUpgradeProgress([&](const QString& step) { told << step; });
  UpgradeLog log;
  RunStartupUpgrade();
  for (const QString& index : indexes) EXPECT_TRUE(IndexExists(backend(), index)) << index.toStdString();
  EXPECT_TRUE(HasRecordStatistics(backend()));
  QStringList expected;
  for (int step = 1; step <= 4; ++step)
    expected << QString("正在升级数据库：建立索引（第%1步，共4步），请稍候……").arg(step);
  expected << QString("正在升级数据库：更新统计信息，请稍候……");
  EXPECT_EQ(told, expected);
  for (int step = 1; step <= 4; ++step)
    EXPECT_TRUE(log.lines().contains(QString("building index %1 (step %2 of 4)").arg(indexes[step - 1]).arg(step)))
        << log.text().toStdString();
  told.clear();
  RunStartupUpgrade();
  SetUpgradeProgress({});
  EXPECT_TRUE(told.isEmpty()) << told.join(" | ").toStdString();
  for (const QString& index : indexes) EXPECT_TRUE(IndexExists(backend(), index)) << index.toStdString();
}

// With a waiting hook (the start-up window's), each index is built on a connection of its
// own: the hook is called for each build and the window's connection answers meanwhile; the
// indexes stand afterwards, and a build that breaks a unique index fails as on the upgrade's
// own connection (the code table is left without it, the rest goes on).
TEST_P(StartupUpgrade, BuildsIndexesOnAConnectionOfItsOwnWhileTheWindowThreadWaits) {
  RunStartupUpgrade();
  const QStringList indexes = {"lssj_by_kind", "lssj_by_account_kind", "lssj_by_kind_time", "lssj_by_card_counter"};
  for (const QString& index : indexes) ExecCommand("DROP INDEX " + index);
  ExecCommand("DROP INDEX mz_name_unique");
  ExecCommand("INSERT INTO mz (code, name) VALUES (1, ?), (2, ?)", {"汉", "汉"});
  int waits = 0;
  SetUpgradeWait([&](const std::function<bool()>& finished) {
    ++waits;
    while (!finished()) {
      EXPECT_EQ(QueryScalar("SELECT count(*) FROM mz"), "2");
      std::this_thread::yield();
    }
  });
  UpgradeLog log;
  RunStartupUpgrade();
  SetUpgradeWait({});
  EXPECT_EQ(waits, int(indexes.size()) + 1);  // and mz's unique index, which fails
  for (const QString& index : indexes) EXPECT_TRUE(IndexExists(backend(), index)) << index.toStdString();
  EXPECT_FALSE(IndexExists(backend(), "mz_name_unique"));
  EXPECT_TRUE(log.text().contains("\"汉\"")) << log.text().toStdString();
}

TEST_P(StartupUpgrade, AnUpgradeThatAddsNoIndexLeavesTheStatisticsAlone) {
  // PostgreSQL has statistics from the first upgrade's ANALYZE on; on an empty lssj they
  // hold no rows, and the second upgrade must not take new ones.
  RunStartupUpgrade();
  ExecCommand("INSERT INTO lssj (ryid, rfkh, xfje, bs, xffs, xfzl) VALUES (?, ?, ?, ?, ?, ?)",
              {1, "000001", *Money::Parse("5"), 1, "正常消费", "消费"});
  if (backend() == Backend::SQLite && HasRecordStatistics(backend())) ExecCommand("DELETE FROM sqlite_stat1");
  RunStartupUpgrade();
  EXPECT_FALSE(HasRecordStatistics(backend()));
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

// Unquoted names: PostgreSQL lists them in lower case, SQLite as written.
TEST_P(StartupUpgrade, StartupSweepSparesAnUnquotedTempTabOnBothBackEnds) {
  ExecCommand("CREATE TABLE TempTab (a INTEGER)");
  ExecCommand("CREATE TABLE temp123 (a INTEGER)");
  ExecCommand("CREATE TABLE TEMPX (a INTEGER)");
  PurgeTempTables();
  EXPECT_TRUE(TableExists("TempTab"));
  EXPECT_FALSE(TableExists("temp123"));
  EXPECT_EQ(TableExists("TEMPX"), backend() == Backend::SQLite);
}

TEST_P(StartupUpgrade, ReplacesAGreyRecordTableOfTheOlderLayoutOnly) {
  ExecCommand("DROP TABLE lssjtemp");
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
  // A grey-record table of the older layout is replaced, and the new one is indexed again:
  // its index, there when the upgrade began, is a step the window counts from the start.
  ExecCommand("DROP TABLE lssjtemp");
  ExecCommand("CREATE TABLE lssjtemp (rfkh VARCHAR(10), bs INTEGER)");
  ExecCommand("CREATE INDEX lssjtemp_by_card_counter ON lssjtemp (rfkh, bs)");
  QStringList told;
  SetUpgradeProgress([&](const QString& step) { told << step; });
  RunStartupUpgrade();
  SetUpgradeProgress({});
  EXPECT_TRUE(ColumnExists("lssjtemp", "ryid"));
  EXPECT_TRUE(IndexExists(backend(), "lssjtemp_by_card_counter"));
  EXPECT_EQ(told.value(0), "正在升级数据库：建立索引（第1步，共1步），请稍候……") << told.join(" | ").toStdString();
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

// A recycled card number issued and cancelled again stands in zx twice: each refund row takes
// the cancellation of its time (the newest at or before it), a row older than both the
// newest, and the start-up goes on on both back ends.
TEST_P(StartupUpgrade, RefundCorrectionTakesEachRefundsOwnCancellationOfACardCancelledTwice) {
  const auto cancel = [](const char* time, double balance) {
    ExecCommand("INSERT INTO zx (rfkh, ryxm, thye, thyj, zxsj) VALUES (?, ?, ?, ?, ?)",
                {"000123", "甲", balance, 0.0, DateTimeFromText(QString::fromLatin1(time))});
  };
  cancel("2024-03-01 10:00:00", 50);
  cancel("2025-06-01 09:30:00", 35);
  const auto refund = [](int ryid, const char* time) {
    ExecCommand("INSERT INTO lssj (ryid, rfkh, xfje, xffs, xfzl, xfsj) VALUES (?, ?, ?, ?, ?, ?)",
                {ryid, "000123", Money(), "退还余额", "减款", DateTimeFromText(QString::fromLatin1(time))});
  };
  refund(1, "2024-03-01 10:00:00");
  refund(2, "2025-06-01 09:30:00");
  refund(3, "2023-01-01 08:00:00");
  EXPECT_NO_THROW(RunStartupUpgrade());
  const auto amount = [](int ryid) {
    return Money::FromSql(QueryScalar("SELECT xfje FROM lssj WHERE ryid = ?", {ryid})).ToText();
  };
  EXPECT_EQ(amount(1), "-50");
  EXPECT_EQ(amount(2), "-35");
  EXPECT_EQ(amount(3), "-35");
  EXPECT_EQ(QSettings(AppDir() + "SysInfo.ini", QSettings::IniFormat).value("SysInfo/MainID").toInt(), 1);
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
  ExecCommand("DROP INDEX lssj_time_record_key_unique");
  ExecCommand("ALTER TABLE lssj DROP COLUMN RecordKey");
  ExecCommand("DROP TABLE lssjtemp");
  ExecCommand("CREATE TABLE lssjtemp (ryid INTEGER, rfkh VARCHAR(10), bs INTEGER)");
  ExecCommand("INSERT INTO lssjtemp (ryid, rfkh, bs) VALUES (1, '000001', 7)");
  for (int i = 0; i < 2; ++i) ExecCommand("INSERT INTO lssj (ryid, rfkh, bs) VALUES (1, '000001', 5)");

  RunStartupUpgrade();
  RunStartupUpgrade();
  for (const char* table : {"lssj", "lssjtemp"}) {
    EXPECT_TRUE(ColumnExists(table, "RecordKey")) << table;
    EXPECT_TRUE(IndexExists(backend(), QString(table) == "lssj" ? "lssj_time_record_key_unique" : "lssjtemp_record_key_unique"))
        << table;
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

// The plan of the statement that looks a record identity up in lssj.
QString IdentityLookupPlan(Backend backend, const QString& identity) {
  // EXPLAIN takes no bound values on PostgreSQL: the test's own identity goes into the text.
  const QString literal = "'" + identity + "'";
  const QString select = "SELECT 1 FROM lssj WHERE " + QString(kLssjRowOfIdentity).replace("?", literal);
  QSqlQuery plan = NewDMQuery();
  if (backend == Backend::PostgreSQL) ExecCommand("SET enable_seqscan = off");  // a tiny table is read whole otherwise
  RunSQL(plan, (backend == Backend::SQLite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + select, true);
  QString text;
  while (plan.next())
    for (int column = 0; column < plan.record().count(); ++column) text += plan.value(column).toString() + " ";
  if (backend == Backend::PostgreSQL) ExecCommand("RESET enable_seqscan");
  return text;
}

TEST_P(StartupUpgrade, LeadsTheRecordKeyIndexWithTheKeysTime) {
  // An installation whose lssj has the unique index on the key alone, holding a keyed row.
  const QString key = "003000123241110083005000000050000000042";
  ExecCommand("DROP INDEX lssj_time_record_key_unique");
  ExecCommand("CREATE UNIQUE INDEX lssj_record_key_unique ON lssj (RecordKey)");
  ExecCommand("INSERT INTO lssj (ryid, rfkh, RecordKey) VALUES (1, '000123', ?)", {key});

  RunStartupUpgrade();
  RunStartupUpgrade();
  EXPECT_TRUE(IndexExists(backend(), "lssj_time_record_key_unique"));
  EXPECT_FALSE(IndexExists(backend(), "lssj_record_key_unique"));
  // Searched on both columns of the index; scanning the whole index would name it too.
  const QString plan = IdentityLookupPlan(backend(), key);
  EXPECT_TRUE(plan.contains(backend() == Backend::SQLite ? "lssj_time_record_key_unique (<expr>=? AND RecordKey=?)"
                                                         : "lssj_time_record_key_unique on lssj"))
      << plan.toStdString();
  if (backend() == Backend::PostgreSQL) {
    EXPECT_TRUE(plan.contains("Index Cond: (((substr(")) << plan.toStdString();
  }
  EXPECT_EQ(QueryScalar(QString("SELECT rfkh FROM lssj WHERE ") + kLssjRowOfIdentity, {key, key}), "000123");
  try {
    ExecCommand("INSERT INTO lssj (ryid, rfkh, RecordKey) VALUES (2, '000124', ?)", {key});
    ADD_FAILURE() << "a record key taken twice";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.IsUniqueViolation()) << e.what();
  }
  // Another key of the same time, and the same terminal and card at another time, are stored.
  for (const char* other : {"004000123241110083005000000050000000042", "003000123241110083006000000050000000042"})
    ExecCommand("INSERT INTO lssj (ryid, rfkh, RecordKey) VALUES (1, '000123', ?)", {QString(other)});
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM lssj"), "3");
}

// PostgreSQL: autovacuum keeps lssj's visibility map current after a hundredth part of growth
// (the index-only reads of the reconciliation), set once whatever the number of starts.
TEST_P(StartupUpgrade, HasLssjVacuumedAfterEveryHundredthPartOfGrowth) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "PostgreSQL's autovacuum";
  const QString options = "SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = 'lssj'::regclass";
  ExecCommand("ALTER TABLE lssj RESET (autovacuum_vacuum_insert_scale_factor)");
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar(options), "autovacuum_vacuum_insert_scale_factor=0.01");
  RunStartupUpgrade();
  EXPECT_EQ(QueryScalar(options), "autovacuum_vacuum_insert_scale_factor=0.01");
}

// Workstations that start at the same time against a PostgreSQL database of an older version
// upgrade it one after the other; neither start fails.
TEST_P(StartupUpgrade, WorkstationsStartingTogetherBothUpgrade) {
  if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "several workstations share PostgreSQL only";
  constexpr int kWorkstations = 4;
  std::vector<std::string> failures(kWorkstations);
  std::vector<std::thread> workstations;
  std::atomic<int> ready{0};
  for (int i = 0; i < kWorkstations; ++i)
    workstations.emplace_back([&, i] {
      QSqlDatabase own = OpenDatabaseLike(DM_main().acn, QString("workstation-%1").arg(i));
      ++ready;
      while (ready < kWorkstations) std::this_thread::yield();
      try {
        RunStartupUpgrade(own);
      } catch (const DbError& error) {
        failures[i] = error.what();
      }
      CloseDatabase(own);
    });
  for (std::thread& workstation : workstations) workstation.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM TimeFee"), "10");
  EXPECT_EQ(QueryScalar("SELECT count(*) FROM zjlb WHERE name = ?", {"充次交费"}), "1");
}

TESSALY_DB_TEST_SUITE(StartupUpgrade);
