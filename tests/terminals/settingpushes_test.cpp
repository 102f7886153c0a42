// The terminal-number change against simulated terminals, and the writes of the meal-period
// charges and level subsidies, which change their tables all together or not at all.
#include "deviceid_fixture.h"

#include "core/query.h"
#include "core/sysparam.h"
#include "terminals/settingpushes.h"

#include "terminal/command_table.h"

namespace {

// Decodes a UTF-8 literal, so the Chinese texts below compare equal to the QStrings the code under
// test builds.
QString Q(const char* text) { return QString::fromUtf8(text); }

// The requests the terminals heard, as "address:command" in order.
QStringList Heard(const termsim::TerminalSimulator& sim)
{
    // Each heard request becomes "address:code", with the code as two lowercase hex digits padded
    // with zero. For example, code 10 at address 1 reads "1:0a".
    QStringList heard;
    for (const termsim::RequestLogEntry& entry : sim.requests())
        heard << QStringLiteral("%1:%2").arg(entry.address).arg(entry.code, 2, 16, QLatin1Char('0'));
    return heard;
}

// Formats one command code exactly as Heard formats it, so an expected list can be built from the
// command table's constants.
QString Code(std::uint8_t code) { return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')); }

}  // namespace

TEST_P(DeviceIdChangeTest, TheTerminalAnswersAtItsNewNumberOnly)
{
    // The same change is run once on a serial terminal and once on a TCP terminal, each in the
    // same simulator.
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "TCP");
        // Serial 1 becomes 10 and TCP 2 becomes 11, so neither pass's old or new number meets a
        // number used by the other pass.
        const int number = serial ? 1 : 2;
        const termsim::TerminalId terminal = serial ? rig->AddSerialTerminal(number) : rig->AddTcpTerminal(number);
        const TerminalLink link = LinkOf(number);
        // Clears the request log so that Heard reports only this pass's requests, not those of
        // setup or of the serial pass.
        rig->sim().clearLogs();

        EXPECT_TRUE(ChangeDeviceId(link, {number, 9 + number}));
        EXPECT_EQ(rig->sim().state(terminal).number, 9 + number);
        const QString at = QString::number(number) + ':';
        // Exactly two requests are heard, both at the old number: the name is read, then the
        // number is changed. No request is heard at the new number once the acknowledgement
        // arrives.
        EXPECT_EQ(Heard(rig->sim()), QStringList({at + Code(termsim::code::GetName), at + Code(termsim::code::SetDeviceId)}));
        // No terminal is left on this link at the old number.
        EXPECT_FALSE(rig->sim().findTerminal(rig->sim().state(terminal).link, number).has_value());
    }
}

TESSALY_DB_TEST_SUITE(DeviceIdChangeTest);

// ---- writes that go together ---------------------------------------------------------------

class SettingPushWritesTest : public TerminalDbTest {};

// The trigger refuses only period 4's row. An unchanged sum after the throw shows that the rows of
// the other periods were rolled back with it.
TEST_P(SettingPushWritesTest, PeriodChargesAreWrittenTogetherOrNotAtAll)
{
    // The texts pair up per period. Text 2, "2.50", is period 2's first charge, which is later
    // checked as 250 fen in ycsd and as sent entry 2.
    const PeriodChargeTexts typed = {"1", "0.5", "2.50", "1", "3", "1.5", "0", "0"};
    CreateRefusingTrigger("ycsd_refused", "UPDATE", "ycsd", "NEW.sdid = 4");
    const QString before = QueryScalar("select sum(FirstMoney) + sum(NextMoney) from ycsd");
    // A refused write surfaces as an exception, not as the variant's other alternative.
    EXPECT_ANY_THROW(SavePeriodCharges(typed));
    EXPECT_EQ(QueryScalar("select sum(FirstMoney) + sum(NextMoney) from ycsd"), before);

    DropRefusingTrigger("ycsd_refused", "ycsd");
    const auto entries = SavePeriodCharges(typed);
    // On success the variant holds the eight entries to send, one per typed text.
    ASSERT_TRUE(std::holds_alternative<std::vector<QByteArray>>(entries));
    const auto& sent = std::get<std::vector<QByteArray>>(entries);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[2], QByteArray::fromHex("43000000FA"));
    EXPECT_EQ(Money::Parse(QueryScalar("select FirstMoney from ycsd where sdid=2")), Money::FromFen(250));
}

TEST_P(SettingPushWritesTest, LevelSubsidiesAreWrittenTogetherOrNotAtAll)
{
    // Only level A gets an amount. 12.5 is stored as 1250 fen, and every other level keeps its
    // default.
    LevelSubsidyInput input;
    input.enabled = kEnabled;
    input.clearing = Q("不启用");
    input.carryOver = kYes;
    input.subsidyDate = QDate(2024, 9, 1);
    input.amounts[0] = "12.5";
    for (QDateTime& time : input.clearTimes) time = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    // Only level J's row is refused. ISbt in BtInfo and level A's amount staying unchanged show
    // that BtInfo and the earlier level rows were rolled back with J's.
    CreateRefusingTrigger("level_refused", "UPDATE", "BtMoneyInfo", "NEW.GBName = 'J'");
    EXPECT_ANY_THROW(SaveLevelSubsidies(input));
    EXPECT_EQ(QueryScalar("select ISbt from BtInfo"), "0");
    EXPECT_EQ(Money::Parse(QueryScalar("select btMoney from BtMoneyInfo where GBName='A'")), Money());

    DropRefusingTrigger("level_refused", "BtMoneyInfo");
    // After the trigger is gone, the same input succeeds and yields the payload units.
    EXPECT_TRUE(std::holds_alternative<std::vector<PayloadUnit>>(SaveLevelSubsidies(input)));
    EXPECT_EQ(QueryScalar("select ISbt from BtInfo"), "1");
    EXPECT_EQ(QueryScalar("select IsLost from BtInfo"), "1");
    EXPECT_EQ(Money::Parse(QueryScalar("select btMoney from BtMoneyInfo where GBName='A'")), Money::FromFen(1250));
}

// The test needs the global GSysParam, so it creates it first and frees it at the end.
TEST_P(SettingPushWritesTest, ServerAddressSettingsAreSavedTogetherOrNotAtAll)
{
    CreateSysParam();
    // The domain name is typed with surrounding spaces; the stored name and the payload both carry
    // it trimmed.
    const ServerAddressInput input{.byDomainName = true, .ip = {}, .domainName = " canteen.example ", .port = 5003};
    // The update is refused only when it sets the port to 5003, that is, only on this save.
    CreateRefusingTrigger("settings_refused", "UPDATE", "systemset", "NEW.DevGPRSPost = 5003");
    EXPECT_ANY_THROW(SaveServerAddress(*GSysParam, input));
    EXPECT_EQ(QueryScalar("select DevGPRSType from systemset"), "0");
    // Besides the table, the in-memory settings object also keeps the old type after the refused
    // save.
    EXPECT_EQ(GSysParam->DevGPRSType(), 0);

    DropRefusingTrigger("settings_refused", "systemset");
    const auto payload = SaveServerAddress(*GSysParam, input);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(payload));
    // The payload is checked as a fixed two-byte prefix, then the trimmed name, then a fixed
    // two-byte suffix.
    EXPECT_EQ(std::get<QByteArray>(payload),
              QByteArray::fromHex("010F") + QByteArray("canteen.example") + QByteArray::fromHex("138B"));
    EXPECT_EQ(QueryScalar("select DevGPRSAdr from systemset"), "canteen.example");
    FreeSysParam();
}

TESSALY_DB_TEST_SUITE(SettingPushWritesTest);
