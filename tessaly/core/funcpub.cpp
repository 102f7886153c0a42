/*
 * Holds the process-wide settings module. FormCreate fills the fixed and database-drawn choice
 * lists and runs the start-up upgrade; then LoadSettings reads the single systemset row through
 * name-based field helpers that throw on a missing column. After systemset, LoadSettings reads the
 * administrator's password hash and the ycsd meal periods, and finally lets the workstation's
 * system.ini override the reader port and the backup flag. Other code reaches the one instance
 * through FRMfuncpub(), which creates it on first use; SaveCardPassword and IsAdminPassword work
 * on the loaded state afterwards.
 */
#include "core/funcpub.h"

#include "core/cardpassword.h"
#include "core/clock.h"
#include "core/dberror.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/prompter.h"
#include "core/query.h"
#include "core/systemini.h"
#include "core/upgrade.h"

#include <QSqlRecord>

namespace {

const QString kCaptionHint = QStringLiteral("提示");
constexpr int kDefaultReaderBaud = 9600;

// The value of a column of the current row; a missing column is a database
// error, as a query for it would be.
QVariant Field(const QSqlQuery& query, const QString& table, const QString& column)
{
    // Looking the column up by name lets the row's columns come in any order; indexOf gives -1 for
    // an absent one.
    const int index = query.record().indexOf(column);
    if (index < 0)
        throw MissingColumnError(table, column);
    return query.value(index);
}

// These four helpers always name systemset, so any missing column they meet is reported against
// that table.
int IntField(const QSqlQuery& query, const QString& column)
{
    return Field(query, QStringLiteral("systemset"), column).toInt();
}

Money MoneyField(const QSqlQuery& query, const QString& column)
{
    return Money::FromSql(Field(query, QStringLiteral("systemset"), column));
}

QString TextField(const QSqlQuery& query, const QString& column)
{
    return Field(query, QStringLiteral("systemset"), column).toString().trimmed();
}

bool BitField(const QSqlQuery& query, const QString& column)
{
    return Field(query, QStringLiteral("systemset"), column).toBool();
}

// Takes the first column of each row, trimmed; no rows give an empty list, and the order is
// whatever the query returns.
QStringList TrimmedColumn(const QSqlDatabase& connection, const QString& sql)
{
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, sql, true);
    QStringList values;
    while (query.next())
        values << query.value(0).toString().trimmed();
    return values;
}

// The six meal-period pairs: one per ycsd row; once the rows run out the last
// row repeats; with no row every pair stays at midnight.
std::array<MealPeriod, 6> LoadMealPeriods(const QSqlDatabase& connection)
{
    std::array<MealPeriod, 6> periods{};
    QSqlQuery query = NewQuery(connection);
    RunSQL(query, QStringLiteral("SELECT kssj, jssj FROM ycsd ORDER BY sdid"), true);
    // current is overwritten only when a row is read, so with two ycsd rows periods 2 to 5 all
    // copy the second row.
    MealPeriod current;
    for (MealPeriod& period : periods) {
        if (query.next()) {
            current.start = TimeOfDayFromText(query.value(0).toString());
            current.end = TimeOfDayFromText(query.value(1).toString());
        }
        period = current;
    }
    return periods;
}

} // namespace

TFRMfuncpub::TFRMfuncpub() = default;

TFRMfuncpub& FRMfuncpub()
{
    // A function-local static is built on the first call and lives to the end of the process.
    static TFRMfuncpub module;
    return module;
}

bool TFRMfuncpub::FormCreate(const QSqlDatabase& connection)
{
    // Resets MoneyScale and OperatorName to their start values before anything is loaded.
    MoneyScale = 100;
    OperatorName = QString::fromLatin1(kNoOperatorName);
    LoadLists(connection);
    RunStartupUpgrade(connection);
    // The settings are read only after the upgrade has run.
    return LoadSettings(connection);
}

void TFRMfuncpub::LoadLists(const QSqlDatabase& connection)
{
    DeptNames = TrimmedColumn(connection, QStringLiteral("SELECT bmmc FROM bmxx"));
    DeviceTypes = {QStringLiteral("主机设备"), QStringLiteral("手持设备")};
    CompareOps = {QStringLiteral("="), QStringLiteral(">"), QStringLiteral(">="),
                  QStringLiteral("<"), QStringLiteral("<="), QStringLiteral("<>")};
    SearchFields = {QStringLiteral("人员卡号"), QStringLiteral("部门名称"), QStringLiteral("人员编号"),
                    QStringLiteral("余额"), QStringLiteral("开户日期")};
    CustomFields = TrimmedColumn(connection, QStringLiteral("SELECT name FROM zdysz"));
}

bool TFRMfuncpub::LoadSettings(const QSqlDatabase& connection)
{
    QSqlQuery row = NewQuery(connection);
    RunSQL(row, QStringLiteral("SELECT * FROM systemset"), true);
    // Only the first row is used; any further systemset rows are ignored.
    if (!row.next()) {
        CurrentPrompter().ShowError(QStringLiteral("系统配置文件错误，请联系开发人员！"), QStringLiteral("警告"));
        return false;
    }

    // A missing column throws out of LoadSettings here, leaving the members assigned before it
    // already changed.
    ReaderPort = IntField(row, QStringLiteral("Rport"));
    const int readerBaud = IntField(row, QStringLiteral("RnBaud"));
    // Example: RnBaud 0 gives ReaderBaud 9600, and the update further down writes 9600 back into
    // systemset.
    ReaderBaud = readerBaud > 0 ? readerBaud : kDefaultReaderBaud;
    TerminalBaud = IntField(row, QStringLiteral("SMBaud"));
    TerminalPort = IntField(row, QStringLiteral("TCPPort"));
    IntField(row, QStringLiteral("maxjh"));  // read, as the settings row must hold it; unused
    DefaultDeposit = MoneyField(row, QStringLiteral("kxzhyj"));
    DefaultDailyLimit = MoneyField(row, QStringLiteral("kxzhxe"));
    CardSector = IntField(row, QStringLiteral("Sector"));

    try {
        CardPassword = DecodeCardPassword(TextField(row, QStringLiteral("softpassword")));
    } catch (const CardKeyError& e) {
        CardPassword.clear();
        CurrentPrompter().ShowWarning(QString::fromUtf8(e.what()), kCaptionHint);
    }

    ReplaceFee = MoneyField(row, QStringLiteral("hkje"));
    BackupOnExit = BitField(row, QStringLiteral("isbf"));
    BitField(row, QStringLiteral("isxfxe"));  // read, as the settings row must hold it; unused
    DefaultReserve = MoneyField(row, QStringLiteral("blje"));
    DefaultCardPassword = TextField(row, QStringLiteral("password"));
    CompanyName = TextField(row, QStringLiteral("companyname"));
    CompanyAddress = TextField(row, QStringLiteral("companyaddress"));
    CompanyEmail = TextField(row, QStringLiteral("companyemail"));
    row.finish();  // the write below waits for another workstation's only with no query open
    if (readerBaud <= 0) ExecCommand(connection, QStringLiteral("UPDATE systemset SET RnBaud = ?"), {kDefaultReaderBaud});
    // Fixed at 4, whatever number of meal periods is loaded.
    PeriodCount = 4;

    // The administrator's stored hash, which IsAdminPassword checks typed text against.
    AdminPassword = QueryScalar(connection, QStringLiteral("SELECT password FROM qx WHERE username = ?"),
                                {QString::fromUtf8(kAdministratorName)});
    MealPeriods = LoadMealPeriods(connection);

    // The workstation's own file has the last word on these two.
    const WorkstationSettings workstation = ReadSystemIni();
    // These replace the Rport and isbf values read from systemset above.
    ReaderPort = workstation.readerPort;
    BackupOnExit = workstation.backupOnExit;
    // All problems go into one warning, one per line, and loading still returns true.
    if (!workstation.problems.isEmpty())
        CurrentPrompter().ShowWarning(workstation.problems.join(QLatin1Char('\n')), kCaptionHint);
    return true;
}

void TFRMfuncpub::SaveCardPassword(const QString& key, const QSqlDatabase& connection)
{
    // Only the stored column changes; CardPassword in memory keeps its value until the next
    // LoadSettings.
    ExecCommand(connection, QStringLiteral("UPDATE systemset SET softpassword = ?"), {EncodeCardPassword(key)});
}

bool TFRMfuncpub::IsAdminPassword(const QString& typed) const
{
    return VerifyPassword(typed, AdminPassword);
}
