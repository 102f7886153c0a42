#include "core/upgrade.h"

#include "core/appdir.h"
#include "core/dialect.h"
#include "core/query.h"
#include "core/transaction.h"

#include <QDir>
#include <QSettings>

namespace {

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
// back and write the card number as six digits. Runs on every start.
void RepairBlacklist(const QSqlDatabase& connection) {
  const Dialect sql(connection);
  ExecCommand(connection, QStringLiteral("UPDATE hmd SET ryid = %1, rfkh = %2 WHERE %3 <> 6")
                              .arg(sql.ToInteger(QStringLiteral("rfkh")), sql.ZeroPadded(QStringLiteral("ryid"), 6),
                                   sql.TrimmedLength(QStringLiteral("rfkh"))));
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

// Once per workstation: balance-refund records of cancelled cards get the refunded balance
// of zx as a negative amount. Records without a zx row keep their amount.
void CorrectRefundRecords(const QSqlDatabase& connection) {
  QSettings sysInfo(AppDir() + kSysInfoFileName, QSettings::IniFormat);
  if (sysInfo.value(QStringLiteral("SysInfo/MainID"), 0).toInt() > 0) return;
  ExecCommand(connection,
              QStringLiteral("UPDATE lssj SET xfje = (SELECT COALESCE(thye, 0) * -1 FROM zx WHERE zx.rfkh = lssj.rfkh) "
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
    ExecCommand(connection, QStringLiteral("CREATE INDEX IF NOT EXISTS %1_by_card_counter ON %1 (rfkh, bs)")
                                .arg(QLatin1String(table)));
}

// Rows made from terminal records carry the record's identity under a unique index, in both
// record tables, so that no record is stored twice whichever workstation stores it. Rows
// written before the column existed keep NULL, as operator rows do; NULLs never collide.
// The column and the index are each a step of their own; the index is also created for a
// grey-record table made again from lssj.
void AddRecordKeys(const QSqlDatabase& connection) {
  for (const char* table : {"lssj", "lssjtemp"}) {
    const QString name = QLatin1String(table);
    AddColumnWithDefault(connection, name, QStringLiteral("RecordKey"), QStringLiteral("varchar(40)"));
    ExecCommand(connection,
                QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_record_key_unique ON %1 (RecordKey)").arg(name));
  }
}

}  // namespace

void PurgeTempTables(const QSqlDatabase& connection) {
  for (const QString& name : TableNames(connection)) {
    if (name.trimmed() == QLatin1String("lssjtemp")) continue;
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
  CorrectRefundRecords(connection);
}

void UpgradeSchema2(const QSqlDatabase& connection) {
  const QString systemset = QStringLiteral("systemset");
  CreateGreyRecordTable(connection);
  IndexRecordsByCardAndCounter(connection);
  AddRecordKeys(connection);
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
  PurgeTempTables(connection);
  UpgradeSchema(connection);
  UpgradeSchema2(connection);
}
