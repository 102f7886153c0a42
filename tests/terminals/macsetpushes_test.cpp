// The device-settings pushes whose flow is their own, pressed on the real form against a
// serial terminal (001) and a TCP terminal (002): the bytes the terminals heard and keep, the
// rows written, the summaries; and the refusals, which send nothing and write nothing.
#include <QComboBox>
#include <QSqlRecord>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <cstring>
#include <string_view>

#include "controls/ipedit.h"
#include "core/query.h"
#include "macset_fixture.h"
#include "terminal/command_table.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Builds `count` copies of `byte`. The key test uses it for the 55 spaces that follow an
// 8-character key.
termsim::Bytes Repeat(std::uint8_t byte, int count) { return termsim::Bytes(static_cast<std::size_t>(count), byte); }

// Concatenates the parts in the order given into one byte buffer, so expected frames can be
// written as a prefix, a payload and a suffix.
termsim::Bytes Join(std::initializer_list<termsim::Bytes> parts)
{
    termsim::Bytes joined;
    for (const termsim::Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The simulator's code of the command named `name`.
std::uint8_t Code(std::string_view name)
{
    for (const termsim::CommandInfo& command : termsim::commandTable())
        if (command.name == name) return command.code;
    // The failure is non-fatal and 0 is returned, so a misspelt name still lets the test run on;
    // it then compares against frames under code 0.
    ADD_FAILURE() << "no command " << name;
    return 0;
}

// Copies the characters of `text` without the terminating NUL, matching payloads that carry bare
// text.
termsim::Bytes Ascii(const char* text) { return termsim::Bytes(text, text + std::strlen(text)); }

// Chooses `text` in a drop-down box after the box was refilled on entering it.
void Choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    // ASSERT inside a void helper returns only from Choose, so the caller goes on pressing with
    // the previous selection.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// What the program wrote to its log (qDebug, qWarning, ...) while the handler was installed.
QStringList programLog;
// A free function over a namespace-scope list, because QtMessageHandler is a plain function
// pointer and cannot capture test state.
void KeepProgramLog(QtMsgType, const QMessageLogContext&, const QString& message) { programLog << message; }

}  // namespace

// Adds snapshot and lookup helpers to the form fixture: a text dump of the written tables, the log
// rows of one category, and one frame per terminal.
class SettingPushTest : public MacsetTest {
protected:
    // What a refusal must leave as it was: the tables the pushes write and the log.
    QString TablesNow()
    {
        // Each field is followed by '|' and each query ends with a newline. Any changed value,
        // reordered row or added log row (the last query counts them) therefore changes the
        // returned text.
        QString rows;
        for (const char* sql : {"select sdid, kssj, jssj, FirstMoney, NextMoney from ycsd order by sdid",
                                "select ISbt, btDate, Clearbt, IsLost from BtInfo",
                                "select GBName, btMoney, ClearDate from BtMoneyInfo order by GBName",
                                "select SSIDInfo, KEYInfo, DevGPRSType, DevGPRSIp, DevGPRSAdr, DevGPRSPost from systemset",
                                "select jh from jhsz order by jh", "select count(*) from log"}) {
            QSqlQuery query = NewQuery(db());
            RunSQL(query, QString::fromUtf8(sql), true);
            while (query.next())
                for (int field = 0; field < query.record().count(); ++field) rows += query.value(field).toString() + '|';
            rows += '\n';
        }
        return rows;
    }
    // Returns the log table's nr column for one lb category, sorted, so comparisons do not depend
    // on insertion order.
    QStringList LogRows(const QString& category)
    {
        QStringList rows;
        QSqlQuery query = NewQuery(db());
        RunSQL(query, "select nr from log where lb=? order by nr", true, {category});
        while (query.next()) rows << query.value(0).toString();
        return rows;
    }
    std::vector<termsim::Bytes> Sent001And002(std::uint8_t code, std::size_t index)
    {
        std::vector<termsim::Bytes> both;
        for (const termsim::TerminalId terminal : {t001, t002}) {
            const auto sent = Sent(terminal, code);
            // A terminal that sent fewer than index+1 frames yields an empty entry instead of
            // indexing past the end, so the equality check fails cleanly.
            both.push_back(index < sent.size() ? sent[index] : termsim::Bytes{});
        }
        return both;
    }
};

TEST_P(SettingPushTest, MealPeriodsGoOutAsTheTableHoldsThem)
{
    // '7:5' has single-digit fields; the frame must still carry 07 05 00, which shows the time is
    // normalised before encoding.
    ExecCommand("update ycsd set kssj='7:5', jssj='9:00' where sdid=1");
    ExecCommand("update ycsd set kssj='22:00:00', jssj='02:00:00' where sdid=4");
    Tfrm_macset& f = Open();
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机下传时段信息成功！\n002号机下传时段信息成功！\n"));
    Press(f.btn16);

    // Frames 0, 1 and 3 are checked on both links. Frame 2 comes from the fixture's own row 3.
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const auto sent = Sent(terminal, termsim::code::SetTimeBucket);
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0], Hex("41 00 070500 090000"));
        EXPECT_EQ(sent[1], Hex("42 00 110000 133000"));
        // Row 4 runs from 22:00 to 02:00, past midnight. Its frame's second byte is 01, where the
        // rows ending after they start carry 00.
        EXPECT_EQ(sent[3], Hex("44 01 220000 020000"));
        EXPECT_EQ(rig->sim().state(terminal).periods.size(), 4u);
    }
}

// An empty ycsd table gives no prompt at all (none is scripted) and no frame on any terminal.
TEST_P(SettingPushTest, NoMealPeriodsEndThePressSilently)
{
    ExecCommand("delete from ycsd");
    Tfrm_macset& f = Open();
    SetTargets("001,002");
    Press(f.btn16);
    // Counts every request the simulator received across its terminals, so zero means neither link
    // was touched.
    EXPECT_EQ(RequestCount(), 0u);
}

// The two edits go to the second row: 2.50 becomes 250 fen (0xFA), sent as frame 'C', and 1
// becomes 100 fen (0x64), sent as frame 'D'. All eight rows are sent, 'A' through 'H'.
TEST_P(SettingPushTest, PeriodChargesAreStoredThenSentAsTheTableHoldsThem)
{
    Tfrm_macset& f = Open();
    f.edt10->setText("2.50");
    f.edt11->setText("1");
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机下传时段扣费信息成功！\n002号机下传时段扣费信息成功！\n"));
    Press(f.btn15);

    // Money values are compared in fen after parsing, so the test does not depend on how the
    // database formats a decimal.
    EXPECT_EQ(Money::Parse(QueryScalar("select FirstMoney from ycsd where sdid=2")), Money::FromFen(250));
    EXPECT_EQ(Money::Parse(QueryScalar("select NextMoney from ycsd where sdid=2")), Money::FromFen(100));
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const auto sent = Sent(terminal, termsim::code::SetExpenditure);
        ASSERT_EQ(sent.size(), 8u);
        EXPECT_EQ(sent[0], Hex("41 00000000"));
        EXPECT_EQ(sent[2], Hex("43 000000FA"));
        EXPECT_EQ(sent[3], Hex("44 00000064"));
        EXPECT_EQ(sent[7], Hex("48 00000000"));
        // The terminal's kept charge for row 'C' is the stored 250 fen, so the frame was applied
        // and not only received.
        EXPECT_EQ(rig->sim().state(terminal).charges.at('C'), 250u);
    }
}

TEST_P(SettingPushTest, LevelSubsidiesAreStoredInOneGoThenSentInFiveSteps)
{
    Tfrm_macset& f = Open();
    f.cbb8Enter();
    Choose(f.cbb8, Q("启用"));
    f.cbb10Enter();
    Choose(f.cbb10, Q("是"));  // 补贴清0 stays off: the clearing dates are 2000-01-01
    f.dtp1->setDate(QDate(2024, 9, 1));
    f.edt17->setText("12.5");
    f.edt18->clear();
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机设置级别补贴信息成功！\n002号机设置级别补贴信息成功！\n"));
    Press(f.btn30);

    // The expected clear-time setting is a leading 01 followed, for each of the ten levels
    // 'A'..'J', by the level letter and six date-time bytes.
    termsim::Bytes clearTimes = Hex("01");
    termsim::Bytes amounts;
    for (std::uint8_t level = 'A'; level <= 'J'; ++level) {
        clearTimes = Join({clearTimes, {level}, Hex("000101000000")});
        // Only level A has an amount: 12.5 becomes 1250 fen, 0x4E2. The cleared edt18 gives zero
        // for the other levels.
        amounts = Join({amounts, {level}, level == 'A' ? Hex("000004E2") : Hex("00000000")});
    }
    for (const termsim::TerminalId terminal : {t001, t002}) {
        const termsim::TerminalState state = rig->sim().state(terminal);
        EXPECT_EQ(state.settings.at(Code("SetClearSubsidy")), Hex("00"));
        EXPECT_EQ(state.settings.at(Code("ClearSubsidyTime")), clearTimes);
        EXPECT_EQ(state.settings.at(Code("SetLevelSubsidy")), amounts);
        EXPECT_EQ(state.settings.at(Code("SetLevelSubsidyTime")), Hex("240901"));
        EXPECT_EQ(state.settings.at(Code("SetLevelSubsidySwitch")), Hex("01"));
    }
    // The empty amount field is written back as "0" by the press, which shows an empty field is
    // read as zero.
    EXPECT_EQ(f.edt18->text(), "0");
    // The concatenation checks all three BtInfo flags in one row; the separators keep "1/0/1" from
    // being ambiguous.
    EXPECT_EQ(QueryScalar("select ISbt || '/' || Clearbt || '/' || IsLost from BtInfo"), "1/0/1");
    EXPECT_TRUE(QueryScalar("select btDate from BtInfo").startsWith("2024-09-01"));
    EXPECT_EQ(Money::Parse(QueryScalar("select btMoney from BtMoneyInfo where GBName='A'")), Money::FromFen(1250));
    EXPECT_EQ(LogRows(Q("用户")),
              QStringList({Q("001号设备设置启用级别补贴成功"), Q("002号设备设置启用级别补贴成功")}));
}

// 004 has no register row and so no link. It gets a failure line, and only 001 sends the switch
// frame and earns a log row.
TEST_P(SettingPushTest, ATerminalWithoutALinkGetsNoSubsidyAndNoLogRow)
{
    Tfrm_macset& f = Open();
    SetTargets("001,004");
    prompts.expect(PromptKind::Information, Q("001号机设置级别补贴信息成功！\n004号机设置级别补贴信息失败！\n"));
    Press(f.btn30);
    EXPECT_EQ(Sent(t001, Code("SetLevelSubsidySwitch")).size(), 1u);
    EXPECT_EQ(LogRows(Q("用户")), QStringList({Q("001号设备设置不启用级别补贴成功")}));
}

TEST_P(SettingPushTest, ServerAddressIsSavedThenSent)
{
    Tfrm_macset& f = Open();
    f.rbIp->click();
    f.ipGPRSIp->SetIPString("10.0.0.1");
    f.seGPRSPort->setValue(5003);
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机设置无线通信参数成功\n002号机设置无线通信参数成功\n"));
    Press(f.btn36);
    // Port 5003 is 0x138B. The IP is sent as text, preceded by its type byte 00 and its length 08.
    EXPECT_EQ(Sent001And002(termsim::code::SetGPRSParam, 0),
              std::vector<termsim::Bytes>(2, Hex("00 08 31302E302E302E31 138B")));
    EXPECT_EQ(QueryScalar("select DevGPRSType || '/' || DevGPRSIp || '/' || DevGPRSPost from systemset"),
              "0/10.0.0.1/5003");

    // The second half switches to a domain name, with surrounding blanks that must be trimmed.
    f.rbAdr->click();
    f.edtGPRSAdr->setText(" pos.canteen ");
    // Clears the simulator's request logs so the check below sees only this press's frame.
    rig->sim().clearLogs();
    prompts.expect(PromptKind::Information, Q("001号机设置无线通信参数成功\n"));
    SetTargets("001");
    Press(f.btn36);
    // The domain is sent trimmed: 11 bytes, hence 0B, after type byte 01. The same 0/1 appears as
    // DevGPRSType in systemset.
    EXPECT_EQ(Sent(t001, termsim::code::SetGPRSParam), std::vector({Join({Hex("01 0B"), Ascii("pos.canteen"), Hex("138B")})}));
    EXPECT_EQ(QueryScalar("select DevGPRSType || '/' || DevGPRSAdr from systemset"), "1/pos.canteen");
}

TEST_P(SettingPushTest, WirelessNameAndKeyAreSavedSentAndLogged)
{
    Tfrm_macset& f = Open();
    f.FormKeyDown(Qt::Key_F8, Qt::NoModifier);
    // The name is longer than the terminal keeps; the frame below carries only its first 32 bytes.
    const QString longName = "Canteen-Wireless-Network-Floor-2-Wing-B0";  // 40 bytes
    f.edtSSID->setText(longName);
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机设置SSID成功\n002号机设置SSID成功\n"));
    Press(f.btnSetSSID);
    EXPECT_EQ(Sent001And002(Code("SetSSID"), 0),
              std::vector<termsim::Bytes>(2, Ascii("Canteen-Wireless-Network-Floor-2")));
    EXPECT_EQ(LogRows(Q("系统")), QStringList({Q("001号机设置SSID成功"), Q("002号机设置SSID成功")}));

    f.edtKey->setText("12345678");
    prompts.expect(PromptKind::Information, Q("001号机设置Key成功\n002号机设置Key成功\n"));
    programLog.clear();
    // Captures everything the program logs through Qt during the Key press, then restores the
    // earlier handler before any assertion, so a failing expectation cannot leave the capture
    // installed.
    const QtMessageHandler previous = qInstallMessageHandler(KeepProgramLog);
    Press(f.btnSetKey);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(programLog.join('\n').contains("12345678"));
    for (const termsim::TerminalId terminal : {t001, t002}) {
        // The terminal keeps the key padded with spaces to 63 bytes: 8 characters plus 55 spaces.
        EXPECT_EQ(rig->sim().state(terminal).settings.at(termsim::code::SetKEY),
                  Join({Ascii("12345678"), Repeat(0x20, 55)}));
        for (const termsim::RequestLogEntry& entry : rig->sim().requests(terminal))
            if (entry.code == termsim::code::SetKEY) {
                // The simulator's request log must hold the key frame as masked with no payload,
                // so the key appears in no log at all.
                EXPECT_TRUE(entry.masked && entry.payload.empty());
            }
    }
    EXPECT_EQ(QueryScalar("select KEYInfo from systemset"), "12345678");
    EXPECT_EQ(QueryScalar("select count(*) from log where nr like '%12345678%'"), "0");
    // Four system rows: the two SSID rows above and one Key row per terminal, none of which
    // contains the key.
    EXPECT_EQ(LogRows(Q("系统")).size(), 4);
}

TEST_P(SettingPushTest, TheSerialNumberSetIsTheOneTheIdentityShows)
{
    Tfrm_macset& f = Open();
    f.FormKeyDown(Qt::Key_F8, Qt::ControlModifier);
    f.edt47->setText("ABCDEFGH12345678");
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机设置设备版本号成功\n002号机设置设备版本号成功\n"));
    Press(f.btn41);
    // The 16-character serial goes out unchanged to both links.
    EXPECT_EQ(Sent001And002(termsim::code::SetEquipmentSer, 0),
              std::vector<termsim::Bytes>(2, Ascii("ABCDEFGH12345678")));

    // 004 has no register row, so no link: its line says the read failed.
    SetTargets("001,002,004");
    // The identity read returns the serial just set followed by a four-digit suffix (0001, 0002)
    // per terminal. 004, without a link, gets only a failure line.
    prompts.expect(PromptKind::Information,
                   Q("001号设备 设备名称：CANTEEN-POS 软件版本号：V2.1.0\n 设备序列号：ABCDEFGH123456780001\n"
                     "002号设备 设备名称：CANTEEN-POS 软件版本号：V2.1.0\n 设备序列号：ABCDEFGH123456780002\n"
                     "004号设备获取序列号失败\n"));
    Press(f.btn35);
}

TEST_P(SettingPushTest, TheTerminalNumberChangesAndTheRegisterStays)
{
    Tfrm_macset& f = Open();
    // Each terminal gets its own number in turn, since the number push takes a single target.
    for (const auto& [target, terminal, number] : {std::tuple{"001", t001, 9}, std::tuple{"002", t002, 12}}) {
        SetTargets(target);
        f.edt2->setText(QString::number(number));
        prompts.expect(PromptKind::Information, Q("设置新设备地址成功"));
        Press(f.btn1);
        EXPECT_EQ(rig->sim().state(terminal).number, number);
    }
    // 004 has no register row: no link, nothing changed.
    SetTargets("004");
    prompts.expect(PromptKind::Error, Q("设置新设备地址失败"));
    Press(f.btn1);
    // Changing a terminal's number leaves the jhsz rows for 001 and 002 in place, and the press
    // writes no log row on success or failure.
    EXPECT_EQ(QueryScalar("select count(*) from jhsz where jh in ('001', '002')"), "2");
    EXPECT_EQ(QueryScalar("select count(*) from log"), "0");
}

// Every refusal comes before the first frame and the first write.
TEST_P(SettingPushTest, RefusalsSendNothingAndWriteNothing)
{
    // One refusal per row: the input to set up, the button to press, the expected warning, and the
    // control that should end with the focus.
    struct Case {
        const char* name;
        std::function<void(Tfrm_macset&)> input;
        std::function<QPushButton*(Tfrm_macset&)> button;
        QString message;
        const char* focus;  // the control that takes the focus, or empty
    };
    auto btn1 = [](Tfrm_macset& f) { return f.btn1; };
    auto btn15 = [](Tfrm_macset& f) { return f.btn15; };
    auto btn30 = [](Tfrm_macset& f) { return f.btn30; };
    auto btn36 = [](Tfrm_macset& f) { return f.btn36; };
    auto ssid = [](Tfrm_macset& f) { return f.btnSetSSID; };
    auto key = [](Tfrm_macset& f) { return f.btnSetKey; };
    // Returns an input step that only sets the targets; `text` must outlive the lambda, which
    // holds for the string literals used.
    auto targets = [this](const char* text) { return [this, text](Tfrm_macset&) { SetTargets(text); }; };
    const Case cases[] = {
        {"number to a list", targets("001,002"), btn1, Q("设置设备号请选择唯一设备！"), "cbb5"},
        {"number without target", targets(""), btn1, Q("目标地址不能为空！"), "cbb5"},
        {"number 256",
         [this](Tfrm_macset& f) { SetTargets("001"); f.edt2->setText("256"); }, btn1, Q("最大设备号为255！"), "edt2"},
        {"number empty", [this](Tfrm_macset& f) { SetTargets("001"); f.edt2->clear(); }, btn1, Q("新设备号不能为空！"), "edt2"},
        {"periods to 300", targets("001,300,002"), [](Tfrm_macset& f) { return f.btn16; }, Q("最大设备号为255！"), "cbb5"},
        {"identity to 300", targets("001,300"), [](Tfrm_macset& f) { return f.btn35; }, Q("最大设备号为255"), "cbb5"},
        {"SSID to 300", targets("001,300"), ssid, Q("最大设备号为255"), "cbb5"},
        {"SSID blank", [this](Tfrm_macset& f) { SetTargets("001"); f.edtSSID->setText("   "); }, ssid, Q("SSID不能为空"), "edtSSID"},
        {"SSID GBK lacks", [this](Tfrm_macset& f) { SetTargets("001"); f.edtSSID->setText(Q("\u0E01-Wifi")); }, ssid,
         Q("SSID：含有设备不能显示的字符！"), "edtSSID"},
        {"key of 7", [this](Tfrm_macset& f) { SetTargets("001"); f.edtKey->setText("1234567"); }, key, Q("Key值必须输入8位数"), "edtKey"},
        {"key without target", targets(""), key, Q("目标地址不能为空"), "cbb5"},
        {"serial of 9 Chinese characters",
         [this](Tfrm_macset& f) { SetTargets("001"); f.edt47->setText(Q("一二三四五六七八九")); },
         [](Tfrm_macset& f) { return f.btn41; }, Q("设备序列号格式错误"), "edt47"},
        {"charge empty", [this](Tfrm_macset& f) { SetTargets("001"); f.edt8->clear(); }, btn15, Q("时段扣费金额不能为空！"), "edt8"},
        {"charge 1.234", [this](Tfrm_macset& f) { SetTargets("001"); f.edt11->setText("1.234"); }, btn15,
         Q("时段扣费金额最小单位为分！"), "edt11"},
        {"charge -1", [this](Tfrm_macset& f) { SetTargets("001"); f.edt14->setText("-1"); }, btn15,
         Q("时段扣费金额最小单位为分！"), "edt14"},
        {"subsidy 1.234", [this](Tfrm_macset& f) { SetTargets("001"); f.edt18->setText("1.234"); }, btn30, Q("金额格式错误"), "edt18"},
        {"subsidy state empty", [this](Tfrm_macset& f) { SetTargets("001"); f.cbb8Enter(); }, btn30,
         Q("级别补贴启用状态不能为空！"), "cbb8"},
        {"address 0.0.0.0",
         [this](Tfrm_macset& f) { SetTargets("001"); f.rbIp->click(); f.ipGPRSIp->SetIPString("0.0.0.0"); }, btn36,
         Q("请输入正确的IP地址"), ""},
        {"domain empty", [this](Tfrm_macset& f) { SetTargets("001"); f.rbAdr->click(); f.edtGPRSAdr->setText(" "); }, btn36,
         Q("请输入域名信息"), "edtGPRSAdr"},
        {"period time 25:00", [this](Tfrm_macset&) { SetTargets("001"); ExecCommand("update ycsd set jssj='25:00' where sdid=3"); },
         [](Tfrm_macset& f) { return f.btn16; }, Q("错误的时间格式！"), ""},
    };
    // Each case runs on a freshly opened form, so one case's input cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_macset& f = Open();
        // Each case sends Ctrl+F8 to the form before entering its input.
        f.FormKeyDown(Qt::Key_F8, Qt::ControlModifier);
        c.input(f);
        // The snapshot is taken after the input step, so the 25:00 time written into ycsd by its
        // case is part of the baseline.
        const QString before = TablesNow();
        prompts.expect(PromptKind::Warning, c.message);
        c.button(f)->click();
        // The refusal must come before the press starts, not end a running press.
        EXPECT_FALSE(f.Press()->IsRunning());
        prompts.expectScriptUsedUp();
        EXPECT_EQ(RequestCount(), 0u);
        EXPECT_EQ(TablesNow(), before);
        // An empty focus name skips the check, for refusals that leave the focus where it was.
        if (*c.focus) {
            ASSERT_NE(f.focusWidget(), nullptr);
            EXPECT_EQ(f.focusWidget()->objectName(), c.focus);
        }
        // Removes this case's form before the next case opens its own.
        delete frm_macset.data();
        // Restores row 3's end time, which the 25:00 case overwrites, so later cases see a valid
        // period table.
        ExecCommand("update ycsd set jssj='19:30:00' where sdid=3");
    }
}

TESSALY_DB_TEST_SUITE(SettingPushTest);
