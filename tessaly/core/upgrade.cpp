#include "core/upgrade.h"

#include "core/appdir.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/transaction.h"
#include "core/workerread.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcUpgrade, "tessaly.upgrade")

UpgradeProgress& Progress() {
  static UpgradeProgress progress;
  return progress;
}

void Tell(const QString& step) {
  qCInfo(lcUpgrade).noquote() << step;
  if (Progress()) Progress()(step);
}

// The indexes the upgrade builds when a database lacks them, in the order it builds them.
const QStringList& UpgradeIndexes() {
  static const QStringList names = {
      QStringLiteral("lssj_by_kind"),         QStringLiteral("zx_by_card"),
      QStringLiteral("lssj_by_card_counter"), QStringLiteral("lssjtemp_by_card_counter"),
      QStringLiteral("lssj_time_record_key_unique"), QStringLiteral("lssj_by_account_kind"),
      QStringLiteral("lssj_by_kind_time"),    QStringLiteral("zhiwu_name_unique"),
      QStringLiteral("mz_name_unique"),       QStringLiteral("jg_name_unique"),
      QStringLiteral("cardops_held_unique")};
  return names;
}

// The index builds of one run: the window shows each as a step of all (the operator learns
// how far it is, not the index's name; the log names it).
struct IndexSteps {
  int done = 0;
  int total = 0;
};

IndexSteps& Steps() {
  static IndexSteps steps;
  return steps;
}

// How many indexes this run will build: those the database lacks, and the grey-record
// table's when that table is made again.
int PlannedIndexBuilds(const QSqlDatabase& connection) {
  const QStringList existing = IndexNames(connection);
  int missing = 0;
  for (const QString& name : UpgradeIndexes())
    if (!existing.contains(name)) ++missing;
  const QString greyTable = QStringLiteral("lssjtemp");
  if (existing.contains(QStringLiteral("lssjtemp_by_card_counter")) && TableExists(connection, greyTable) &&
      !ColumnExists(connection, greyTable, QStringLiteral("ryid")))
    ++missing;
  return missing;
}

// The steps of one run counted from its start, and none left for an upgrade part run on its
// own later.
class CountedSteps {
 public:
  explicit CountedSteps(int total) { Steps() = {0, total}; }
  ~CountedSteps() { Steps() = {}; }
  CountedSteps(const CountedSteps&) = delete;
  CountedSteps& operator=(const CountedSteps&) = delete;
};

void TellBuilding(const QString& index) {
  IndexSteps& steps = Steps();
  ++steps.done;
  steps.total = std::max(steps.total, steps.done);  // an upgrade part run on its own
  qCInfo(lcUpgrade).noquote() << QStringLiteral("building index %1 (step %2 of %3)").arg(index).arg(steps.done).arg(steps.total);
  if (Progress())
    Progress()(QStringLiteral("正在升级数据库：建立索引（第%1步，共%2步），请稍候……").arg(steps.done).arg(steps.total));
}

UpgradeWait& Wait() {
  static UpgradeWait wait;
  return wait;
}

// Runs the statement that builds the index `name`, unless the database has one of that name, in
// a transaction of its own, telling the step first. With a waiting hook,
// on the reading thread's connection to the same database while the window's thread waits
// (the upgrade's connection holds no transaction meanwhile); its error is thrown here.
void BuildIndex(const QSqlDatabase& connection, const QString& name, const QString& sql) {
  if (IndexNames(connection).contains(name.toLower())) return;
  TellBuilding(name);
  const auto build = [sql](const QSqlDatabase& on) {
    Transaction transaction(on);
    ExecCommand(on, sql);
    transaction.Commit();
  };
  if (!Wait()) {
    build(connection);
    return;
  }
  std::atomic<bool> ended{false};
  WorkerRead worker;
  worker.Start(connection, [&](const QSqlDatabase& own, const std::function<bool()>&) { build(own); },
               [&ended] { ended = true; });
  Wait()([&ended] { return ended.load(); });
  worker.Finish();
}

// Creates the index unless the database has one of that name; true when it was created.
bool CreateIndexIfMissing(const QSqlDatabase& connection, const QString& name, const QString& table,
                          const QString& columns, bool unique = false) {
  if (IndexNames(connection).contains(name.toLower())) return false;
  BuildIndex(connection, name, QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                             .arg(unique ? QStringLiteral("UNIQUE ") : QString(), name, table, columns));
  return true;
}

// While one workstation upgrades a PostgreSQL database, another that starts waits for it
// rather than altering the same tables at the same time (SQLite's write lock does this there).
class UpgradeLock {
 public:
  explicit UpgradeLock(const QSqlDatabase& connection)
      : connection_(connection), held_(BackendOf(connection) == Backend::PostgreSQL) {
    if (!held_) return;
    // Another workstation's upgrade may outlast the connection's lock time-out: this one
    // waits for it to end rather than fail to start.
    ExecCommand(connection_, QStringLiteral("SET lock_timeout = 0"));
    try {
      QueryScalar(connection_, QStringLiteral("SELECT pg_advisory_lock(?)"), {kLockKey});
    } catch (...) {
      RestoreLockTimeout();
      throw;
    }
    RestoreLockTimeout();
  }
  ~UpgradeLock() {
    if (!held_) return;
    try {
      QueryScalar(connection_, QStringLiteral("SELECT pg_advisory_unlock(?)"), {kLockKey});
    } catch (const DbError&) {
      // the server frees it when the connection closes
    }
  }
  UpgradeLock(const UpgradeLock&) = delete;
  UpgradeLock& operator=(const UpgradeLock&) = delete;

 private:
  void RestoreLockTimeout() {
    try {
      ExecCommand(connection_, QStringLiteral("SET lock_timeout = %1").arg(LockWaitMs()));
    } catch (const DbError&) {
      // the connection is gone; nothing waits on it any more
    }
  }

  static constexpr qint64 kLockKey = 0x7E55A17;
  QSqlDatabase connection_;
  bool held_;
};

// Adds a column and writes its default into the rows, as one step; nothing when the column
// is already there.
void AddColumnWithDefault(const QSqlDatabase& connection, const QString& table, const QString& column,
                          const QString& type, const QVariant& defaultValue = QVariant()) {
  if (ColumnExists(connection, table, column)) return;
  Transaction transaction(connection);
  AddColumn(connection, table, column, type);
  if (defaultValue.isValid())
    ExecCommand(connection, QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, column), {defaultValue});
  transaction.Commit();
}

// Creates a table of the card levels "A" to "J" (ID 1 to 10) with the other columns given
// their zero value, unless it exists.
void CreateLevelTable(const QSqlDatabase& connection, const QString& table, const QString& columns,
                      const QString& zeroValues) {
  if (TableExists(connection, table)) return;
  Transaction transaction(connection);
  ExecCommand(connection, QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns));
  for (int id = 1; id <= 10; ++id)
    ExecCommand(connection, QStringLiteral("INSERT INTO %1 VALUES (?, ?, %2)").arg(table, zeroValues),
                {id, QString(QChar(64 + id))});
  transaction.Commit();
}

// Older layouts kept the account in hmd.rfkh and the card number in hmd.ryid: swap them
// back and write the card number as six digits. Runs on every start. Only a row whose rfkh
// is a number and whose ryid can be a card number is of that layout; any other row whose
// card number is not six characters long is left as it is and named in the log.
void RepairBlacklist(const QSqlDatabase& connection) {
  const Dialect sql(connection);
  const QString notSixLong = sql.TrimmedLength(QStringLiteral("rfkh")) + QStringLiteral(" <> 6");
  const QString olderLayout = QStringLiteral("(%1 AND ryid IS NOT NULL AND ryid BETWEEN 0 AND 999999)")
                                  .arg(sql.IsDigits(QStringLiteral("rfkh"), 9));
  // Written only when there is a row to repair: a start with nothing to upgrade takes no write
  // lock, so it does not wait for another workstation's write.
  if (!IsQueryEmpty(connection, QStringLiteral("SELECT 1 FROM hmd WHERE %1 AND %2").arg(notSixLong, olderLayout)))
    ExecCommand(connection, QStringLiteral("UPDATE hmd SET ryid = %1, rfkh = %2 WHERE %3 AND %4")
                                .arg(sql.ToInteger(QStringLiteral("rfkh")), sql.ZeroPadded(QStringLiteral("ryid"), 6),
                                     notSixLong, olderLayout));
  QSqlQuery left = NewQuery(connection);
  RunSQL(left, QStringLiteral("SELECT rfkh, ryid FROM hmd WHERE %1 AND NOT %2").arg(notSixLong, olderLayout), true);
  while (left.next())
    qCWarning(lcUpgrade).noquote() << QStringLiteral("blacklist row left as it is: card number \"%1\" (account %2) "
                                                     "is not six digits and not of the older layout")
                                          .arg(left.value(0).toString(),
                                               left.value(1).isNull() ? QStringLiteral("none") : left.value(1).toString());
}

void AddTimeFee(const QSqlDatabase& connection) {
  const Dialect sql(connection);
  const QString money = sql.ColumnType(QStringLiteral("money"));
  CreateLevelTable(connection, QStringLiteral("TimeFee"),
                   QStringLiteral("ID INTEGER NULL, TypeName VARCHAR(20) NULL, FirstHour INTEGER NULL, "
                                  "FirstMinute INTEGER NULL, FirstFee %1 NULL, OtherHour INTEGER NULL, "
                                  "OtherMinute INTEGER NULL, OtherFee %1 NULL")
                       .arg(money),
                   QStringLiteral("0, 0, 0, 0, 0, 0"));
}

void AddCardType(const QSqlDatabase& connection) {
  const Dialect sql(connection);
  CreateLevelTable(connection, QStringLiteral("CardType"),
                   QStringLiteral("ID INTEGER NULL, TypeName VARCHAR(1) NULL, IsDown SMALLINT NULL, "
                                  "MaxFee %1 NULL, FreeTime INTEGER NULL, FreeTimeIsFee SMALLINT NULL")
                       .arg(sql.ColumnType(QStringLiteral("money"))),
                   QStringLiteral("0, 0, 0, 0"));
}

void AddCountTopUpKind(const QSqlDatabase& connection) {
  const QString name = QStringLiteral("充次交费");
  if (!IsQueryEmpty(connection, QStringLiteral("SELECT * FROM zjlb WHERE name = ?"), {name})) return;
  ExecCommand(connection, QStringLiteral("INSERT INTO zjlb (code, name, lb, memo) VALUES (?, ?, ?, ?)"),
              {4, name, QStringLiteral("增款"), 1});
}

// The one-time refund correction looks up the balance-refund records and the cancelled
// cards; with these indexes it stays quick however long the history grows.
void IndexRefundRecords(const QSqlDatabase& connection) {
  CreateIndexIfMissing(connection, QStringLiteral("lssj_by_kind"), QStringLiteral("lssj"), QStringLiteral("xffs"));
  CreateIndexIfMissing(connection, QStringLiteral("zx_by_card"), QStringLiteral("zx"), QStringLiteral("rfkh"));
}

// Once per workstation: balance-refund records of cancelled cards get the refunded balance
// of zx as a negative amount. Records without a zx row keep their amount.
void CorrectRefundRecords(const QSqlDatabase& connection) {
  QSettings sysInfo(AppDir() + kSysInfoFileName, QSettings::IniFormat);
  if (sysInfo.value(QStringLiteral("SysInfo/MainID"), 0).toInt() > 0) return;
  // A recycled card number can be issued and cancelled again, so zx may hold it more than
  // once: each refund row takes the cancellation it belongs to, the newest of its card made
  // at or before the row's time (a cancellation and its refund rows share one timestamp),
  // else the newest of its card.
  ExecCommand(connection,
              QStringLiteral("UPDATE lssj SET xfje = -COALESCE("
                             "(SELECT COALESCE(z.thye, 0) FROM zx z WHERE z.rfkh = lssj.rfkh AND z.zxsj <= lssj.xfsj "
                             "ORDER BY z.zxsj DESC, COALESCE(z.thye, 0) DESC LIMIT 1), "
                             "(SELECT COALESCE(z.thye, 0) FROM zx z WHERE z.rfkh = lssj.rfkh "
                             "ORDER BY CASE WHEN z.zxsj IS NULL THEN 1 ELSE 0 END, z.zxsj DESC, COALESCE(z.thye, 0) DESC LIMIT 1), 0) "
                             "WHERE xffs = ? AND EXISTS (SELECT 1 FROM zx WHERE zx.rfkh = lssj.rfkh)"),
              {QStringLiteral("退还余额")});
  sysInfo.setValue(QStringLiteral("SysInfo/MainID"), 1);
  sysInfo.sync();
}

void CreateGreyRecordTable(const QSqlDatabase& connection) {
  const QString table = QStringLiteral("lssjtemp");
  const bool exists = TableExists(connection, table);
  if (exists && ColumnExists(connection, table, QStringLiteral("ryid"))) return;
  Transaction transaction(connection);
  // A grey-record table of an older layout (no ryid) is discarded with its rows.
  if (exists) ExecCommand(connection, QStringLiteral("DROP TABLE lssjtemp"));
  ExecCommand(connection, Dialect(connection).SelectInto(table, QStringLiteral("SELECT * FROM lssj WHERE 1 = 2")));
  transaction.Commit();
}

// Storing terminal records looks a record up by card and counter in both record tables
// before appending it. Created when missing, so also after lssjtemp was re-created.
void IndexRecordsByCardAndCounter(const QSqlDatabase& connection) {
  for (const char* table : {"lssj", "lssjtemp"})
    BuildIndex(connection, QLatin1String(table) + QStringLiteral("_by_card_counter"),
               QStringLiteral("CREATE INDEX IF NOT EXISTS %1_by_card_counter ON %1 (rfkh, bs)").arg(QLatin1String(table)));
}

// Rows made from terminal records carry the record's identity under a unique index, in both
// record tables, so that no record is stored twice whichever workstation stores it. Rows
// written before the column existed keep NULL, as operator rows do; NULLs never collide.
// The column and the index are each a step of their own; the index is also created for a
// grey-record table made again from lssj. lssj's index leads with the time the identity
// holds (see db/common/03_indexes.sql); one on the identity alone, as earlier versions made
// it, is dropped once the new one stands, so the table is never without the guarantee.
void AddRecordKeys(const QSqlDatabase& connection) {
  for (const char* table : {"lssj", "lssjtemp"})
    AddColumnWithDefault(connection, QLatin1String(table), QStringLiteral("RecordKey"), QStringLiteral("varchar(40)"));
  BuildIndex(connection, QStringLiteral("lssj_time_record_key_unique"),
             QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS lssj_time_record_key_unique "
                                       "ON lssj ((substr(RecordKey, 10, 12)), RecordKey)"));
  ExecCommand(connection, QStringLiteral("DROP INDEX IF EXISTS lssj_record_key_unique"));
  ExecCommand(connection,
              QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS lssjtemp_record_key_unique ON lssjtemp (RecordKey)"));
}

// Indexes of the reports. The account reconciliation sums every record of a batch of
// accounts by kind: with the amount in the index it reads the index alone, not each record's
// row scattered over the whole history. Sums of one kind over a period (subsidies received,
// refunds) read that kind's records of the period, where SQLite would otherwise walk the time
// index over every record of a long period.
void IndexRecordsForReports(const QSqlDatabase& connection) {
  CreateIndexIfMissing(connection, QStringLiteral("lssj_by_account_kind"), QStringLiteral("lssj"),
                       QStringLiteral("ryid, xffs, xfje"));
  CreateIndexIfMissing(connection, QStringLiteral("lssj_by_kind_time"), QStringLiteral("lssj"),
                       QStringLiteral("xffs, xfsj"));
}

// PostgreSQL: lssj only grows between vacuums, and autovacuum's default insert threshold (a
// fifth of the table) leaves up to a fifth of its pages not yet marked all-visible. The
// reconciliation of every account reads lssj_by_account_kind alone only where the pages are
// all-visible; elsewhere it fetches each record from the table (a year's freshly grown table:
// 1.15 million fetches, twice the time). A vacuum after every hundredth part of growth keeps
// the visibility map current; it reads only the pages added since the last one.
void KeepRecordsVisible(const QSqlDatabase& connection) {
  if (BackendOf(connection) != Backend::PostgreSQL) return;
  const QString setting = QStringLiteral("autovacuum_vacuum_insert_scale_factor=0.01");
  const QString options =
      QueryScalar(connection, QStringLiteral("SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = 'lssj'::regclass"));
  if (options.split(QLatin1Char(',')).contains(setting)) return;
  ExecCommand(connection, QStringLiteral("ALTER TABLE lssj SET (%1)").arg(setting));
}

// The names of the code tables (posts, ethnicities, native places) are unique. A database
// of an older version may hold a name twice: its rows are kept, the index is left out and
// the log says which names break it; the next start tries again.
void AddUniqueCodeTableNames(const QSqlDatabase& connection) {
  for (const char* name : {"zhiwu", "mz", "jg"}) {
    const QString table = QLatin1String(name);
    try {
      CreateIndexIfMissing(connection, table + QStringLiteral("_name_unique"), table, QStringLiteral("name"), true);
    } catch (const DbError& error) {
      if (!error.IsUniqueViolation()) throw;
      QSqlQuery twice = NewQuery(connection);
      RunSQL(twice, QStringLiteral("SELECT name FROM %1 GROUP BY name HAVING count(*) > 1 ORDER BY name").arg(table), true);
      QStringList names;
      while (twice.next()) names << QLatin1Char('"') + twice.value(0).toString() + QLatin1Char('"');
      qCWarning(lcUpgrade).noquote() << QStringLiteral("unique index of %1.name not added: names stored more than once: %2")
                                            .arg(table, names.join(QStringLiteral(", ")));
    }
  }
}

// The card writes that hold a card number and an account until their rows are stored (see
// db/sqlite/02_tables.sql): made for databases older than the table or its columns.
void CreateCardOperationTable(const QSqlDatabase& connection) {
  const QString table = QStringLiteral("CardOps");
  if (!TableExists(connection, table)) {
    const Dialect sql(connection);
    Transaction transaction(connection);
    ExecCommand(connection, QStringLiteral("CREATE TABLE CardOps (OpId %1 NOT NULL PRIMARY KEY, Kind %2, rfkh %3, "
                                           "HeldNo %3, BeginTime %4, Done %5 NOT NULL DEFAULT 0)")
                                .arg(sql.ColumnType(QStringLiteral("varchar(16)")), sql.ColumnType(QStringLiteral("varchar(20)")),
                                     sql.ColumnType(QStringLiteral("varchar(10)")), sql.ColumnType(QStringLiteral("datetime")),
                                     sql.ColumnType(QStringLiteral("smallint"))));
    transaction.Commit();
  }
  CreateIndexIfMissing(connection, QStringLiteral("CardOps_held_unique"), table, QStringLiteral("HeldNo"), true);
  // The account a card write holds, and the workstation that runs it (made for tables older
  // than the columns).
  AddColumnWithDefault(connection, table, QStringLiteral("HeldAccount"), QStringLiteral("int"));
  AddColumnWithDefault(connection, table, QStringLiteral("Workstation"), QStringLiteral("varchar(80)"));
  CreateIndexIfMissing(connection, QStringLiteral("CardOps_account_unique"), table, QStringLiteral("HeldAccount"), true);
}

}  // namespace

void PurgeTempTables(const QSqlDatabase& connection) {
  for (const QString& name : TableNames(connection)) {
    // PostgreSQL lists an unquoted TempTab as "temptab": the spared names are compared
    // without regard to case, so that the table survives on both back ends.
    const QString trimmed = name.trimmed();
    if (trimmed.compare(QLatin1String("lssjtemp"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(QLatin1String("TempTab"), Qt::CaseInsensitive) == 0)
      continue;
    if (name.contains(QLatin1String("temp"), Qt::CaseSensitive))
      ExecCommand(connection, QStringLiteral("DROP TABLE ") + Dialect::Quoted(name));
  }
}

void UpgradeSchema(const QSqlDatabase& connection) {
  const QString systemset = QStringLiteral("systemset");
  RepairBlacklist(connection);
  AddTimeFee(connection);
  AddCardType(connection);
  AddColumnWithDefault(connection, systemset, QStringLiteral("Sector"), QStringLiteral("int"), 0);
  AddColumnWithDefault(connection, systemset, QStringLiteral("RnBaud"), QStringLiteral("int"), 9600);
  AddColumnWithDefault(connection, QStringLiteral("ryxx"), QStringLiteral("CardType"), QStringLiteral("varchar(10)"));
  AddColumnWithDefault(connection, QStringLiteral("ryxx"), QStringLiteral("SurCnt"), QStringLiteral("int"));
  AddColumnWithDefault(connection, QStringLiteral("lssj"), QStringLiteral("ExecCnt"), QStringLiteral("int"));
  QDir().mkpath(AppDir() + QStringLiteral("Data"));
  AddCountTopUpKind(connection);
  AddColumnWithDefault(connection, systemset, QStringLiteral("IsPrint"), QStringLiteral("bit"));
  AddColumnWithDefault(connection, systemset, QStringLiteral("SSIDInfo"), QStringLiteral("varchar(50)"), QString(""));
  AddColumnWithDefault(connection, systemset, QStringLiteral("KEYInfo"), QStringLiteral("varchar(80)"), QString(""));
  IndexRefundRecords(connection);
  CorrectRefundRecords(connection);
}

void UpgradeSchema2(const QSqlDatabase& connection) {
  const QString systemset = QStringLiteral("systemset");
  CreateGreyRecordTable(connection);
  IndexRecordsByCardAndCounter(connection);
  AddRecordKeys(connection);
  IndexRecordsForReports(connection);
  KeepRecordsVisible(connection);
  AddUniqueCodeTableNames(connection);
  CreateCardOperationTable(connection);
  AddColumnWithDefault(connection, systemset, QStringLiteral("IsPrintShow"), QStringLiteral("bit"), 0);
  AddColumnWithDefault(connection, systemset, QStringLiteral("GPRSIP"), QStringLiteral("varchar(50)"),
                       QStringLiteral("127.0.0.1"));
  AddColumnWithDefault(connection, systemset, QStringLiteral("GPRSPort"), QStringLiteral("int"), 5004);
  AddColumnWithDefault(connection, systemset, QStringLiteral("DevGPRSType"), QStringLiteral("int"), 0);
  AddColumnWithDefault(connection, systemset, QStringLiteral("DevGPRSIp"), QStringLiteral("varchar(50)"),
                       QStringLiteral("127.0.0.1"));
  AddColumnWithDefault(connection, systemset, QStringLiteral("DevGPRSAdr"), QStringLiteral("varchar(50)"));
  AddColumnWithDefault(connection, systemset, QStringLiteral("DevGPRSPost"), QStringLiteral("int"), 5003);
}

void RunStartupUpgrade(const QSqlDatabase& connection) {
  const UpgradeLock lock(connection);
  const QStringList indexesBefore = IndexNames(connection);
  const CountedSteps steps(PlannedIndexBuilds(connection));
  PurgeTempTables(connection);
  UpgradeSchema(connection);
  UpgradeSchema2(connection);
  // New indexes: the planner gets statistics that know them from the first query on.
  for (const QString& index : IndexNames(connection)) {
    if (indexesBefore.contains(index)) continue;
    Tell(QStringLiteral("正在升级数据库：更新统计信息，请稍候……"));
    RefreshStatistics(connection);
    break;
  }
}

void SetUpgradeProgress(UpgradeProgress progress) { Progress() = std::move(progress); }

void SetUpgradeWait(UpgradeWait wait) { Wait() = std::move(wait); }

void WaitRunningEvents(const std::function<bool()>& finished) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (finished()) loop.quit();
  });
  poll.start(20);
  if (!finished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
}
