// The settings module and the system-parameter object, on both back ends.

#include "core/cardpassword.h"
#include "core/funcpub.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "db_fixture.h"

#include <QFile>

namespace {

// Every test starts from an upgraded database with a fresh TFRMfuncpub in module, so a
// LoadSettings call sees only what that test changed in the tables or in system.ini.
class Settings : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // When the base set-up skipped this back end or failed fatally, there is no connection to
        // upgrade.
        if (IsSkipped() || HasFatalFailure()) return;
        // The loaders read columns that the start-up upgrade adds, such as RnBaud, so the upgrade
        // runs before every test.
        RunStartupUpgrade(db());
    }
    // The bytes are written as given, so a test can choose CRLF or LF line ends.
    void WriteSystemIni(const QByteArray& text)
    {
        QFile file(home() + QStringLiteral("system.ini"));
        // An ASSERT in a void helper returns only from the helper; the calling test goes on, with
        // the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    TFRMfuncpub module;
};

TEST_P(Settings, ShippedDatabaseLoadsAfterTheUpgrade)
{
    // This object is separate from module, so FormCreate's full load runs on an object that
    // nothing else has touched.
    TFRMfuncpub fresh;
    ASSERT_TRUE(fresh.FormCreate(db()));
    EXPECT_EQ(fresh.OperatorName, QStringLiteral("AAXE"));
    EXPECT_EQ(fresh.MoneyScale, 100);
    EXPECT_EQ(fresh.CardPassword, QStringLiteral("FFFFFFFFFFFF"));
    EXPECT_EQ(fresh.ReaderBaud, 9600);
    EXPECT_EQ(fresh.TerminalBaud.load(), 9600);
    EXPECT_EQ(fresh.DefaultDailyLimit, Money::FromYuan(100));
    EXPECT_EQ(fresh.DefaultCardPassword, QStringLiteral("123456"));
    EXPECT_EQ(fresh.PeriodCount, 4);
    EXPECT_TRUE(fresh.IsAdminPassword(QString::fromLatin1(kAdminPassword)));
    EXPECT_FALSE(fresh.IsAdminPassword(QStringLiteral("wrong")));
    // A clean load raises no prompt; if one appears, the joined prompt texts show what was said.
    EXPECT_TRUE(prompter.prompts.isEmpty()) << prompter.Texts().join(u'|').toStdString();
}

TEST_P(Settings, ListsHoldTheTablesAndTheFixedChoices)
{
    // The blanks around the first name check trimming, and the apostrophe checks that quotes pass
    // through.
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {QStringLiteral(" 后勤部 ")});
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {QStringLiteral("O'Brien's")});
    ExecCommand(QStringLiteral("INSERT INTO zdysz (name) VALUES (?)"), {QStringLiteral("血型 ")});
    module.LoadLists(db());
    EXPECT_EQ(module.DeptNames, (QStringList{QStringLiteral("后勤部"), QStringLiteral("O'Brien's")}));
    EXPECT_EQ(module.CustomFields, QStringList{QStringLiteral("血型")});
    // Device types, compare operators and search fields are fixed lists, filled whatever the
    // tables hold.
    EXPECT_EQ(module.DeviceTypes, (QStringList{QStringLiteral("主机设备"), QStringLiteral("手持设备")}));
    EXPECT_EQ(module.CompareOps.size(), 6);
    EXPECT_EQ(module.SearchFields.first(), QStringLiteral("人员卡号"));
    module.LoadLists(db());  // a reload replaces, never appends
    EXPECT_EQ(module.DeptNames.size(), 2);
}

TEST_P(Settings, ReaderBaudZeroBecomes9600AndIsWrittenBack)
{
    ExecCommand(QStringLiteral("UPDATE systemset SET RnBaud = 0"));
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.ReaderBaud, 9600);
    // The load writes the replacement 9600 back, so systemset no longer holds 0 afterwards.
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT RnBaud FROM systemset")), QStringLiteral("9600"));

    ExecCommand(QStringLiteral("UPDATE systemset SET RnBaud = 19200"));
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.ReaderBaud, 19200);
}

TEST_P(Settings, WorkstationFileDecidesPortAndBackup)
{
    ExecCommand(QStringLiteral("UPDATE systemset SET Rport = 5, isbf = 1"));
    ASSERT_TRUE(module.LoadSettings(db()));  // no system.ini
    // Without system.ini the port is 1 and backup is off, whatever systemset holds in Rport and
    // isbf.
    EXPECT_EQ(module.ReaderPort, 1);
    EXPECT_FALSE(module.BackupOnExit);

    ExecCommand(QStringLiteral("UPDATE systemset SET isbf = 0"));
    WriteSystemIni("[SYSTEM]\r\nRport=3\r\nIsBackUp=1\r\n");
    // With the file present, its Rport and IsBackUp values win, even though isbf is now 0.
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.ReaderPort, 3);
    EXPECT_TRUE(module.BackupOnExit);
    EXPECT_TRUE(prompter.prompts.isEmpty());
}

TEST_P(Settings, NonNumericWorkstationValueWarnsAndKeepsTheDefault)
{
    WriteSystemIni("[SYSTEM]\nRport=abc\n");
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.ReaderPort, 1);
    // Exactly one warning is raised, and it names the bad key.
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_EQ(prompter.prompts[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(prompter.prompts[0].text.contains(QStringLiteral("Rport")));
}

TEST_P(Settings, CardKeyRoundTripsThroughTheDatabase)
{
    // SaveCardPassword stores the key encoded, so the plain text must not appear in softpassword,
    // and LoadSettings must decode it to the same twelve characters.
    module.SaveCardPassword(QStringLiteral("A1B2C3D4E5F6"), db());
    const QString stored = QueryScalar(QStringLiteral("SELECT softpassword FROM systemset"));
    EXPECT_FALSE(stored.contains(QStringLiteral("A1B2C3D4E5F6")));
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.CardPassword, QStringLiteral("A1B2C3D4E5F6"));
}

TEST_P(Settings, UndecodableCardKeyWarnsWithoutShowingItAndLoadsTheRest)
{
    // The company name is set in the same row, to show that the rest of the row still loads.
    ExecCommand(QStringLiteral("UPDATE systemset SET softpassword = ?, companyname = ?"),
                {QStringLiteral("%%secret%%"), QStringLiteral("张'三食堂")});
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_TRUE(module.CardPassword.isEmpty());
    EXPECT_EQ(module.CompanyName, QStringLiteral("张'三食堂"));
    ASSERT_EQ(prompter.prompts.size(), 1);
    EXPECT_TRUE(prompter.prompts[0].text.contains(QStringLiteral("系统密钥")));
    // The warning names the system key but never shows the stored text.
    EXPECT_FALSE(prompter.prompts[0].text.contains(QStringLiteral("secret")));
}

TEST_P(Settings, MealPeriodsRepeatTheLastRow)
{
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.MealPeriods[0], (MealPeriod{QTime(6, 0), QTime(9, 0)}));
    EXPECT_EQ(module.MealPeriods[3], (MealPeriod{QTime(21, 0), QTime(23, 30)}));
    // The shipped ycsd rows fill the first four periods; every period past the last row repeats
    // that row.
    EXPECT_EQ(module.MealPeriods[4], module.MealPeriods[3]);
    EXPECT_EQ(module.MealPeriods[5], module.MealPeriods[3]);

    // With no ycsd rows, every period runs from 00:00 to 00:00.
    ExecCommand(QStringLiteral("DELETE FROM ycsd"));
    ASSERT_TRUE(module.LoadSettings(db()));
    for (const MealPeriod& period : module.MealPeriods)
        EXPECT_EQ(period, (MealPeriod{QTime(0, 0), QTime(0, 0)}));
}

TEST_P(Settings, MealPeriodTimesAreReadAsTheMealPeriodFormStoresThem)
{
    // The meal-period form stores the times as typed: hours and minutes with or
    // without seconds, and hours with one digit.
    ExecCommand(QStringLiteral("UPDATE ycsd SET kssj = ?, jssj = ? WHERE sdid = 1"),
                {QStringLiteral("7:30"), QStringLiteral("09:05")});
    ExecCommand(QStringLiteral("UPDATE ycsd SET kssj = ?, jssj = ? WHERE sdid = 2"),
                {QStringLiteral(" 11:00:00"), QStringLiteral("3:5:9")});
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_EQ(module.MealPeriods[0], (MealPeriod{QTime(7, 30), QTime(9, 5)}));
    // 3:5:9 reads as 03:05:09; the loader keeps an end earlier than the start as it stands.
    EXPECT_EQ(module.MealPeriods[1], (MealPeriod{QTime(11, 0), QTime(3, 5, 9)}));
}

TEST_P(Settings, WithoutAnAdministratorPasswordNothingOpensTheGates)
{
    ExecCommand(QStringLiteral("DELETE FROM qx"));
    ASSERT_TRUE(module.LoadSettings(db()));
    EXPECT_TRUE(module.AdminPassword.isEmpty());
    // With no qx row the password is empty, and neither an empty entry nor the shipped admin
    // password matches it.
    EXPECT_FALSE(module.IsAdminPassword(QString()));
    EXPECT_FALSE(module.IsAdminPassword(QString::fromLatin1(kAdminPassword)));
}

TEST_P(Settings, MoneyAndTextsLoadExactly)
{
    ExecCommand(QStringLiteral("UPDATE systemset SET kxzhyj = ?, hkje = ?, blje = ?, companyaddress = ?, companyemail = ?"),
                {*Money::Parse(QStringLiteral("20.5")), *Money::Parse(QStringLiteral("0.1")), *Money::Parse(QStringLiteral("3.33")),
                 QStringLiteral(" 0571-1234567 "), QStringLiteral("O'Brien Road 1")});
    ASSERT_TRUE(module.LoadSettings(db()));
    // ToText shows each amount as it was parsed, with no added trailing zeros.
    EXPECT_EQ(module.DefaultDeposit.ToText(), QStringLiteral("20.5"));
    EXPECT_EQ(module.ReplaceFee.ToText(), QStringLiteral("0.1"));
    EXPECT_EQ(module.DefaultReserve.ToText(), QStringLiteral("3.33"));
    // Texts are trimmed, so the blanks around the address are gone.
    EXPECT_EQ(module.CompanyAddress, QStringLiteral("0571-1234567"));
    EXPECT_EQ(module.CompanyEmail, QStringLiteral("O'Brien Road 1"));
}

TEST_P(Settings, EmptySettingsTableStopsBothLoaders)
{
    ExecCommand(QStringLiteral("DELETE FROM systemset"));
    EXPECT_FALSE(module.LoadSettings(db()));
    // CreateSysParam throws MissingSettingsError instead of returning, and GSysParam is left null.
    EXPECT_THROW(CreateSysParam(db()), MissingSettingsError);
    EXPECT_EQ(GSysParam, nullptr);
    // Each loader raises its own prompt, the settings loader first, and the two carry different
    // captions.
    EXPECT_EQ(prompter.Texts(), (QStringList{QStringLiteral("系统配置文件错误，请联系开发人员！"), QStringLiteral("系统缺少配置文件")}));
    EXPECT_EQ(prompter.prompts[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(prompter.prompts[1].caption, QStringLiteral("提示"));
}

TEST_P(Settings, MissingColumnIsADatabaseError)
{
    ExecCommand(QStringLiteral("DROP TABLE systemset"));
    ExecCommand(QStringLiteral("CREATE TABLE systemset (Rport INTEGER)"));
    ExecCommand(QStringLiteral("INSERT INTO systemset (Rport) VALUES (1)"));
    // A table that lacks the loader's columns throws DbError, unlike the empty table, which only
    // returns false.
    EXPECT_THROW(module.LoadSettings(db()), DbError);
}

// The settings row must hold every column the loader reads, the unused ones too.
TEST_P(Settings, EachColumnReadButUnusedIsStillRequired)
{
    const struct {
        const char* column;
        const char* type;
    } cases[] = {{"maxjh", "INTEGER"}, {"isxfxe", "SMALLINT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const QString column = QString::fromLatin1(c.column);
        // Each column is dropped in turn, and the DbError must name the missing column.
        ExecCommand(QStringLiteral("ALTER TABLE systemset DROP COLUMN ") + column);
        try {
            module.LoadSettings(db());
            // This is reached only when LoadSettings did not throw.
            ADD_FAILURE() << "loaded without " << c.column;
        } catch (const DbError& error) {
            EXPECT_TRUE(error.Message().contains(column)) << error.Message().toStdString();
        }
        // Adding the column back with its type from cases leaves a table the loader accepts before
        // the next case starts.
        ExecCommand(QStringLiteral("ALTER TABLE systemset ADD %1 %2").arg(column, QString::fromLatin1(c.type)));
        EXPECT_TRUE(module.LoadSettings(db()));
    }
}

TEST_P(Settings, SysParamLoadsTheUpgradeDefaults)
{
    // TSysParam reads systemset when it is built; these are the defaults that the upgrade wrote.
    TSysParam params(db());
    EXPECT_FALSE(params.IsPrintShow());
    EXPECT_EQ(params.GPRSIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(params.GPRSPort(), 5004);
    EXPECT_EQ(params.DevGPRSType(), 0);
    EXPECT_EQ(params.DevGPRSIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(params.DevGPRSPost(), 5003);
    EXPECT_EQ(params.SSIDInfo(), QString());
}

TEST_P(Settings, SysParamSettersWriteThrough)
{
    // CreateSysParam sets the global GSysParam that the setters below go through.
    CreateSysParam(db());
    ASSERT_NE(GSysParam, nullptr);
    GSysParam->SetIsPrint(true);
    GSysParam->SetIsPrintShow(true);
    GSysParam->SetSSIDInfo(QStringLiteral("食堂'WiFi"));
    GSysParam->SetKeyInfo(QStringLiteral("pa'ss"));
    GSysParam->SetGPRSIP(QStringLiteral("10.1.2.3"));
    GSysParam->SetGPRSPort(6000);
    GSysParam->SetDevGPRSType(1);
    GSysParam->SetDevGPRSIp(QStringLiteral("10.1.2.4"));
    GSysParam->SetDevGPRSAdr(QStringLiteral("canteen.example"));
    GSysParam->SetDevGPRSPost(6001);
    EXPECT_EQ(GSysParam->SSIDInfo(), QStringLiteral("食堂'WiFi"));

    // Reconnecting before the reload shows that the setters wrote to the database, not only to the
    // object.
    Reconnect();
    TSysParam reloaded(db());
    EXPECT_TRUE(reloaded.IsPrint());
    EXPECT_TRUE(reloaded.IsPrintShow());
    EXPECT_EQ(reloaded.SSIDInfo(), QStringLiteral("食堂'WiFi"));
    EXPECT_EQ(reloaded.KeyInfo(), QStringLiteral("pa'ss"));
    EXPECT_EQ(reloaded.GPRSIP(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(reloaded.GPRSPort(), 6000);
    EXPECT_EQ(reloaded.DevGPRSType(), 1);
    EXPECT_EQ(reloaded.DevGPRSIp(), QStringLiteral("10.1.2.4"));
    EXPECT_EQ(reloaded.DevGPRSAdr(), QStringLiteral("canteen.example"));
    EXPECT_EQ(reloaded.DevGPRSPost(), 6001);
    // FreeSysParam releases the global object and sets it back to null.
    FreeSysParam();
    EXPECT_EQ(GSysParam, nullptr);
}

TESSALY_DB_TEST_SUITE(Settings);

} // namespace
