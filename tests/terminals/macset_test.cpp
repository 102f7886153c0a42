// The device-settings form: opened from the main window's menu, its layout and loading, and
// the pushes of its buttons against simulated terminals on the serial line and on TCP, checked
// byte for byte in what the terminals heard and in the database rows.
#include <QAction>

#include <atomic>
#include <future>

#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>

#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "controls/ipedit.h"
#include "core/funcpub.h"
#include "core/money.h"
#include "core/query.h"
#include "pellick/pellick.h"
#include "terminals/selectjh.h"
#include "terminals/terminallink.h"
#include "macset_fixture.h"
#include "programtest.h"
#include "ui/mainframe.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Returns the box's item texts in index order, for whole-list comparisons.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The command code of the work-mode push; the one-byte case table uses the same value for btn2.
constexpr std::uint8_t kSetWorkMode = 0x57;

}  // namespace

// Runs the whole program so the form is reached through the main window's menu, not through
// OpenDeviceSettings.
class MacsetMenu : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Terminal items are connected before the administrator logs in; the test then requires
        // item N48 to be enabled.
        ConnectTerminalItems(main);
        logInAsAdministrator();
    }
    void TearDown() override
    {
        if (frm_macset) delete frm_macset.data();
        // Puts the main-window hooks back to their defaults, so hooks changed during this test do
        // not carry into the next one.
        mainWindowHooks() = MainWindowHooks{};
        ProgramTest::TearDown();
    }
};

TEST_P(MacsetMenu, TheMenuItemOpensTheFormWithItsEightTabs)
{
    QAction* item = main->item(QStringLiteral("N48"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_NE(frm_macset.data(), nullptr);
    Tfrm_macset& form = *frm_macset;
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), Q("设备基本设置"));
    QStringList tabs;
    for (int i = 0; i < form.pgc1->count(); ++i)
        tabs << form.pgc1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{Q("设备基本设置"), Q("设置打折信息"), Q("设置菜单信息"), Q("时段扣费金额"), Q("计时收费费率"),
                                 Q("级别限制"), Q("级别补贴管理"), Q("通信设置")}));
    EXPECT_EQ(form.pgc1->currentIndex(), 0);
    // The hidden panel appears only through F8, as KeysShowThePanelAndItsSerialNumberControls
    // shows.
    EXPECT_FALSE(form.rzpnl1->isVisible());
    form.btn3->click();
    // Closing through btn3 may either delete the form or only hide it; both count as closed.
    EXPECT_TRUE(frm_macset.isNull() || !frm_macset->isVisible());
}

TESSALY_DB_TEST_SUITE(MacsetMenu);

TEST_P(MacsetTest, OpeningFillsTheBoxesAndTheTargetBoxOffersTheRegister)
{
    Open();
    EXPECT_EQ(form->cbbWorkType->currentText(), Q("普通消费模式"));
    EXPECT_EQ(form->cbbWorkType->count(), 8);
    EXPECT_EQ(Items(form->cbb7), QStringList{QStringLiteral("115200")});
    EXPECT_EQ(form->cbb7->currentIndex(), 0);
    EXPECT_EQ(form->cbb4->currentText(), Q("关闭语音"));
    EXPECT_TRUE(form->edt1->text().isEmpty());
    EXPECT_EQ(form->lst1->count(), 11);
    EXPECT_EQ(form->lst2->count(), 0);
    // The target box lists the register rows created in SetUp, with nothing selected, so a push
    // needs a typed or picked list.
    EXPECT_EQ(Items(form->cbb5), (QStringList{"001", "002", "003"}));
    EXPECT_EQ(form->cbb5->currentIndex(), -1);
}

TEST_P(MacsetTest, WorkModeReachesSerialAndTcpTerminalsAndTheSummaryNamesEach)
{
    Open();
    // The work mode goes out as the box's index: index 2 sends 02 here, while the box as opened
    // sends 01.
    form->cbbWorkType->setCurrentIndex(2);
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机设置工作模式成功！\n002号机设置工作模式成功！\n"), Q("提示"));
    Press(form->btn2);
    // The serial terminal 001 and the TCP terminal 002 receive identical payloads; 003, absent
    // from the list, receives nothing.
    EXPECT_EQ(Sent(t001, kSetWorkMode), std::vector<termsim::Bytes>{Hex("02")});
    EXPECT_EQ(Sent(t002, kSetWorkMode), std::vector<termsim::Bytes>{Hex("02")});
    EXPECT_TRUE(Sent(t003, kSetWorkMode).empty());
    // After the press the progress bar is back at 0, the push button is enabled again and Stop is
    // disabled.
    EXPECT_EQ(form->pb1->value(), 0);
    EXPECT_TRUE(form->btn2->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
}

TEST_P(MacsetTest, ATerminalWithoutLinkGetsItsFailureLineAndThePressGoesOn)
{
    // 009's register row names no serial port: no link, nothing sent.
    ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('009', ?, 'XYZ', '', ?)",
                {Q("串口通信"), Q("主机设备")});
    Open();
    SetTargets("009,003");
    // The summary keeps the order of the target list: the failed 009 comes first and does not
    // prevent 003 from being served.
    prompts.expect(PromptKind::Information, Q("009号机设置工作模式失败！\n003号机设置工作模式成功！\n"), Q("提示"));
    Press(form->btn2);
    EXPECT_EQ(Sent(t003, kSetWorkMode), std::vector<termsim::Bytes>{Hex("01")});
}

TEST_P(MacsetTest, ATargetListThatIsNotWholeSendsNothing)
{
    // Each case is refused before anything is sent: an empty list, any number above 255, a
    // non-number or a lone 256. The case "001,300,002" shows the whole list is checked first,
    // since the valid 001 also receives nothing.
    struct Case {
        const char* targets;
        const char* warning;
    } cases[] = {
        {"", "目标地址不能为空！"},
        {"001,300,002", "最大设备号为255！"},
        {"001,abc", "最大设备号为255！"},
        {"256", "最大设备号为255！"},
    };
    Open();
    for (const Case& c : cases) {
        SetTargets(Q(c.targets));
        prompts.expect(PromptKind::Warning, Q(c.warning), Q("提示"));
        Press(form->btn2);
        // RequestCount covers every terminal, so zero proves no terminal was contacted for any
        // case so far.
        EXPECT_EQ(RequestCount(), 0u) << c.targets;
    }
}

TEST_P(MacsetTest, OneBytePushesSendTheChosenItemToSerialAndTcpTerminals)
{
    struct Case {
        // Member pointers let one table drive different buttons and boxes of the same form
        // instance.
        QPushButton* Tfrm_macset::*button;
        QComboBox* Tfrm_macset::*box;  // set to its last item; none: as opened
        std::uint8_t code;
        const char* sent;
        const char* success;
    } cases[] = {
        {&Tfrm_macset::btn2, nullptr, 0x57, "01", "号机设置工作模式成功！"},
        {&Tfrm_macset::btn4, &Tfrm_macset::cbb2, 0x5A, "02", "号机设置显示语言成功！"},
        {&Tfrm_macset::btn6, &Tfrm_macset::cbb3, 0x63, "01", "号机设置密码开关成功！"},
        {&Tfrm_macset::btn7, &Tfrm_macset::cbb4, 0x68, "02", "号机设置语音开关成功！"},
        {&Tfrm_macset::btn11, &Tfrm_macset::cbb1, 0x53, "01", "号机设置限次开关成功！"},
        {&Tfrm_macset::btn34, &Tfrm_macset::cbb11, 0x7C, "01", "号机设置限额开关成功！"},
        {&Tfrm_macset::btn20, &Tfrm_macset::cbb6, 0x64, "01", "号机设置级别限制状态成功！"},
    };
    Open();
    // Runs the level-limit box's enter handler, as focusing it would, before the loop selects
    // cbb6's last item.
    form->cbb6Enter();
    for (const Case& c : cases) {
        // Each box is set to its last item; the expected byte is what that item sends, for example
        // 02 for cbb2.
        if (c.box) (form->*c.box)->setCurrentIndex((form->*c.box)->count() - 1);
        SetTargets("001,002");
        prompts.expect(PromptKind::Information, QStringLiteral("001") + Q(c.success) + "\n002" + Q(c.success) + "\n");
        Press(form->*c.button);
        for (termsim::TerminalId terminal : {t001, t002})
            EXPECT_EQ(Sent(terminal, c.code), std::vector<termsim::Bytes>{Hex(c.sent)}) << c.success;
        // Besides the request log, the simulator's applied setting under that command code must
        // equal the payload.
        EXPECT_EQ(rig->sim().state(t001).settings.at(c.code), Hex(c.sent));
    }
}

TEST_P(MacsetTest, IntervalAndCopiesAreCheckedThenStoredAndSent)
{
    Open();
    SetTargets("001,002");
    // Captured so the refused entries can be shown to leave the stored interval untouched.
    const QString storedBefore = QueryScalar("select LastTime from systemset");
    struct Refusal {
        const char* text;
        const char* warning;
    } refusals[] = {{"", "刷卡间隔时间不能为空！"}, {"256", "刷卡间隔时间不能大于255分钟！"}};
    for (const Refusal& r : refusals) {
        form->edt6->setText(Q(r.text));
        prompts.expect(PromptKind::Warning, Q(r.warning));
        Press(form->btn10);
    }
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(QueryScalar("select LastTime from systemset"), storedBefore);

    form->edt6->setText("255");
    prompts.expect(PromptKind::Information, Q("001号机设置刷卡间隔时间成功！\n002号机设置刷卡间隔时间成功！\n"));
    Press(form->btn10);
    // 255 goes out as the single byte FF and is stored as the text "255" in LastTime.
    EXPECT_EQ(Sent(t002, 0x56), std::vector<termsim::Bytes>{Hex("FF")});
    EXPECT_EQ(QueryScalar("select LastTime from systemset"), "255");

    form->seSE1->setValue(5);
    prompts.expect(PromptKind::Information, Q("001号机设置打印份数成功！\n002号机设置打印份数成功！\n"));
    Press(form->btn17);
    // The spin box value 5 goes out as one byte, 05, under command 0x69.
    EXPECT_EQ(Sent(t001, 0x69), std::vector<termsim::Bytes>{Hex("05")});
}

TEST_P(MacsetTest, ThePanelButtonsEraseAndLogTheWholeTargetList)
{
    // Five records are put on 001 so the erase push has something to remove.
    rig->sim().addRecords(t001, termsim::RecordGenerator(1).make(5));
    // A direct link to terminal 1, outside the form, sends card 00 00 7B before the presses;
    // RunTerminalCommand returns 1 on success.
    const std::optional<TerminalLink> link = ConnectTerminal(1, CurrentLinkSettings());
    ASSERT_TRUE(link);
    const unsigned char card[3] = {0x00, 0x00, 0x7B};
    ASSERT_EQ(RunTerminalCommand(*link, [&] { return SetIcBreakuser(1, card); }), 1);
    Open();
    SetTargets("001,002");
    prompts.expect(PromptKind::Information, Q("001号机清除所有记录成功！\n002号机清除所有记录成功！\n"));
    Press(form->btn33);
    EXPECT_EQ(Sent(t002, 0x65).size(), 1u);
    // Pre-filled with EE so a first byte of 0 can only have been written by GetEvent.
    std::array<unsigned char, 600> batch{};
    batch.fill(0xEE);
    ASSERT_EQ(RunTerminalCommand(*link, [&] { return GetEvent(1, batch.data()); }), 1);
    EXPECT_EQ(batch[0], 0);  // nothing left to collect

    prompts.expect(PromptKind::Information, Q("001号机初始化黑名单成功！\n002号机初始化黑名单成功！\n"));
    Press(form->btn27);
    EXPECT_TRUE(rig->sim().state(t001).blacklist.empty());
    EXPECT_EQ(Sent(t002, 0x52).size(), 1u);
    // One log row is written per target, and each row's text names the whole target list rather
    // than a single terminal.
    EXPECT_EQ(Rows(Q("select count(*) from log where nr = '001,002号机初始化黑名单成功！'")), 2);

    form->edt7->setText("3");
    // The sector push's summary lines end in two exclamation marks, and its log text below has no
    // 号机.
    prompts.expect(PromptKind::Information, Q("001号机设置开始使用扇区成功！！\n002号机设置开始使用扇区成功！！\n"));
    Press(form->btn31);
    EXPECT_EQ(Sent(t002, 0x59), std::vector<termsim::Bytes>{Hex("03")});
    EXPECT_EQ(Rows(Q("select count(*) from log where nr = '001,002设置开始使用扇区成功！'")), 2);
}

TEST_P(MacsetTest, ALogRowThatFailsJoinsTheSummaryOfWhatWasSent)
{
    // The trigger makes every insert into log fail, while the terminal sends still go ahead.
    CreateRefusingTrigger(QStringLiteral("refuse_log"), QStringLiteral("INSERT"), QStringLiteral("log"));
    Open();
    SetTargets("001,002");
    // No summary text is fixed here; the one shown is read back and checked by its prefix and by
    // the trigger's refusal text.
    prompts.expect(PromptKind::Information, {});
    Press(form->btn27);
    const QString summary = prompts.shown().last().text;
    EXPECT_TRUE(summary.startsWith(Q("001号机初始化黑名单成功！\n002号机初始化黑名单成功！\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("refused"))) << summary.toStdString();
    EXPECT_EQ(Sent(t002, 0x52).size(), 1u);
}

// Builds a push plan directly on the form's DevicePress: three units per terminal, the first of
// which blocks until released.
TEST_P(MacsetTest, StopEndsThePressAfterEveryUnitOfTheTerminalBeingServed)
{
    Open();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstUnitStarted{false};
    // Each unit sends one work-mode byte; mode is captured by value so the pointer passed to
    // SetWorkMode stays valid.
    auto workMode = [](std::uint8_t mode) {
        return [mode](unsigned terminal) { return SetWorkMode(terminal, &mode); };
    };
    PushPlan plan;
    plan.targets = {1, 2};
    plan.work = [&](int) {
        // The first unit flags that it has started and then waits, holding terminal 001 in flight
        // while Stop is clicked.
        return UnitsWork({[&, first = workMode(0)](unsigned terminal) {
                              firstUnitStarted = true;
                              released.wait();
                              return first(terminal);
                          },
                          workMode(1), workMode(2)});
    };
    plan.line = PushLines(Q("号机成功"), Q("号机失败"));
    // The summary lists each target never served after the words 已停止，未处理.
    prompts.expect(PromptKind::Information, Q("001号机成功\n已停止，未处理：002"));
    // Run returns while the push is still going: the push button is disabled, and Stop and btn3
    // are enabled.
    ASSERT_TRUE(form->Press()->Run(std::move(plan)));
    EXPECT_FALSE(form->btn2->isEnabled());
    EXPECT_TRUE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btn3->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return firstUnitStarted.load(); }, 10000));
    // Stop is clicked while 001's first unit is blocked; after release, all three of 001's units
    // finish (00, 01, 02) and 002 is never contacted.
    form->btnStop->click();
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return !form->Press()->IsRunning(); }, 30000));
    EXPECT_EQ(Sent(t001, 0x57), (std::vector<termsim::Bytes>{Hex("00"), Hex("01"), Hex("02")}));
    EXPECT_TRUE(rig->sim().requests(t002).empty());
    EXPECT_TRUE(form->btn2->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
}

TEST_P(MacsetTest, TheRegisterFormIsOpenedAndTheTargetBoxRefilledAfterIt)
{
    Open();
    // The modal register form is answered by adding 007 and cancelling; the target box is refilled
    // even though the dialog was rejected.
    runner.onModal(QStringLiteral("FRmjhsz"), [this](QDialog& dialog) {
        ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('007', ?, 'COM1', '', ?)",
                    {Q("串口通信"), Q("主机设备")});
        dialog.reject();
    });
    form->btn19->click();
    EXPECT_EQ(Items(form->cbb5), (QStringList{"001", "002", "003", "007"}));
}

TEST_P(MacsetTest, KeysShowThePanelAndItsSerialNumberControls)
{
    Open();
    form->show();
    // F8 alone shows the panel without btn41; btn26 hides it, and Control+F8 shows it together
    // with edt47, btn41 and a password-masked key edit.
    form->FormKeyDown(Qt::Key_F8, Qt::NoModifier);
    EXPECT_TRUE(form->rzpnl1->isVisible());
    EXPECT_FALSE(form->btn41->isVisible());
    form->btn26->click();
    EXPECT_FALSE(form->rzpnl1->isVisible());
    form->FormKeyDown(Qt::Key_F8, Qt::ControlModifier);
    EXPECT_TRUE(form->rzpnl1->isVisible());
    EXPECT_TRUE(form->edt47->isVisible());
    EXPECT_TRUE(form->btn41->isVisible());
    EXPECT_EQ(form->edtKey->echoMode(), QLineEdit::Password);
}

TEST_P(MacsetTest, LevelListsMoveTheirItemsAndTheSubsidyPickersFollowTheClearingSwitch)
{
    Open();
    // With no current row, btn21 moves the first level, A; double-clicking then moves the last
    // one, 计次卡.
    form->btn21->click();  // nothing chosen: the first item
    form->lst1->setCurrentRow(form->lst1->count() - 1);
    form->lst1DblClick();
    QStringList allowed;
    for (int i = 0; i < form->lst2->count(); ++i)
        allowed << form->lst2->item(i)->text();
    EXPECT_EQ(allowed, (QStringList{"A", Q("计次卡")}));
    // btn23 moves all eleven levels to the allowed list; btn24 moves them all back, with A at the
    // top again.
    form->btn23->click();
    EXPECT_EQ(form->lst1->count(), 0);
    EXPECT_EQ(form->lst2->count(), 11);
    form->btn23->click();  // an empty list does nothing
    form->btn24->click();
    EXPECT_EQ(form->lst1->count(), 11);
    EXPECT_EQ(form->lst1->item(0)->text(), "A");

    // As shipped the clearing is off: every picker shows 2000-01-01 and is disabled.
    EXPECT_EQ(form->cbb9->currentText(), Q("不启用"));
    for (QDateEdit* date : form->LevelClearDates()) {
        EXPECT_EQ(date->date(), QDate(2000, 1, 1));
        EXPECT_FALSE(date->isEnabled());
    }
    // Index 0 of cbb9 is 启用; after the select handler runs, every time picker is enabled.
    form->cbb9Enter();
    form->cbb9->setCurrentIndex(0);  // 启用
    form->cbb9Select();
    for (QTimeEdit* time : form->LevelClearTimes())
        EXPECT_TRUE(time->isEnabled());

    // The two radio buttons swap between the GPRS address edit and the IP edit, keeping exactly
    // one of them shown.
    form->rbAdr->click();
    EXPECT_FALSE(form->edtGPRSAdr->isHidden());
    EXPECT_TRUE(form->ipGPRSIp->isHidden());
    form->rbIp->click();
    EXPECT_TRUE(form->edtGPRSAdr->isHidden());
    EXPECT_FALSE(form->ipGPRSIp->isHidden());
}

TEST_P(MacsetTest, ThePickersListReplacesTheTargetsAndEnteringTheBoxBringsTheRegisterBack)
{
    Open();
    // The picker moves 001 and 003 into its list and confirms; the target box becomes the single
    // selected item "001,003".
    runner.onModal(QStringLiteral("frmselectjh"), [](QDialog& dialog) {
        auto& picker = static_cast<tfrmselectjh&>(dialog);
        EXPECT_EQ(picker.windowTitle(), Q("选择要设置的机号"));
        for (const char* number : {"001", "003"}) {
            picker.lbjh1->setCurrentItem(picker.lbjh1->findItems(number, Qt::MatchExactly).front());
            picker.SpeedButton1->click();
        }
        picker.BitBtn1->click();
    });
    form->btn32->click();
    EXPECT_EQ(Items(form->cbb5), QStringList{"001,003"});
    EXPECT_EQ(form->cbb5->currentText(), "001,003");
    prompts.expect(PromptKind::Information, Q("001号机设置工作模式成功！\n003号机设置工作模式成功！\n"));
    Press(form->btn2);
    EXPECT_EQ(Sent(t003, 0x57).size(), 1u);

    // Entering the box drops the picked list and reloads the register numbers, with nothing
    // selected.
    form->cbb5Enter();
    EXPECT_EQ(Items(form->cbb5), (QStringList{"001", "002", "003"}));
    EXPECT_EQ(form->cbb5->currentIndex(), -1);
}

TEST_P(MacsetTest, CaptionsAreCentredStoredAndSentAsGbkBytes)
{
    // Captions use fixed fields. "ABC" in 16 bytes leaves 13 spaces: 7 go before it and 6 after,
    // and the centred text is also stored. The second case is one byte plus eight two-byte
    // characters, 17 bytes: seven characters fit, the rest is padded with 00, and the whole text
    // is stored. An empty print caption sends 32 zero bytes.
    struct Case {
        QLineEdit* Tfrm_macset::*edit;
        QPushButton* Tfrm_macset::*button;
        const char* typed;
        const char* column;
        std::uint8_t code;
        const char* sent;
        const char* stored;
        const char* success;
    } cases[] = {
        {&Tfrm_macset::edt3, &Tfrm_macset::btn5, "ABC", "ShowCaption", 0x60,
         "20202020202020 414243 202020202020", "       ABC      ", "号机设置屏幕显示成功！"},
        // Seventeen bytes: cut before the character that would not fit whole.
        {&Tfrm_macset::edt3, &Tfrm_macset::btn5, "1欢迎光临职工食堂", "ShowCaption", 0x60,
         "31 BBB6 D3AD B9E2 C1D9 D6B0 B9A4 CAB3 00", "1欢迎光临职工食堂", "号机设置屏幕显示成功！"},
        {&Tfrm_macset::edt16, &Tfrm_macset::btn18, "", "PrintCaption", 0x5F,
         "0000000000000000000000000000000000000000000000000000000000000000", "", "号机设置打印标题成功！"},
    };
    Open();
    SetTargets("001,002");
    for (const Case& c : cases) {
        (form->*c.edit)->setText(Q(c.typed));
        prompts.expect(PromptKind::Information, QStringLiteral("001") + Q(c.success) + "\n002" + Q(c.success) + "\n");
        Press(form->*c.button);
        for (termsim::TerminalId terminal : {t001, t002})
            EXPECT_EQ(rig->sim().state(terminal).settings.at(c.code), Hex(c.sent)) << c.typed;
        // The column differs per case, so a plain query reads it back.
        QSqlQuery stored = NewDMQuery();
        RunSQL(stored, QStringLiteral("select %1 from systemset").arg(Q(c.column)), true);
        ASSERT_TRUE(stored.next());
        EXPECT_EQ(stored.value(0).toString(), Q(c.stored)) << c.typed;
        // The edit is rewritten with the stored, centred text.
        EXPECT_EQ((form->*c.edit)->text(), Q(c.stored));
    }
}

TEST_P(MacsetTest, RefusedInputsSendAndStoreNothing)
{
    // Refusals: an empty limit, a third decimal place, more than 9999999 yuan, or a value like
    // 99999999.9 rejected as a format error; an empty restore count; the baud box after cbb7Enter;
    // and a caption character the device cannot show.
    struct Case {
        std::function<void(Tfrm_macset&)> input;
        QPushButton* Tfrm_macset::*button;
        const char* warning;
    } cases[] = {
        {[](Tfrm_macset& f) { f.edt4->setText(""); }, &Tfrm_macset::btn8, "单笔消费限额不能为空！"},
        {[](Tfrm_macset& f) { f.edt4->setText("1.234"); }, &Tfrm_macset::btn8, "单笔消费限额格式错误！"},
        {[](Tfrm_macset& f) { f.edt4->setText("10000000"); }, &Tfrm_macset::btn8, "单笔消费限额大于9999999元，操作不允许！"},
        {[](Tfrm_macset& f) { f.edt4->setText("99999999.9"); }, &Tfrm_macset::btn8, "单笔消费限额格式错误！"},
        {[](Tfrm_macset& f) { f.edt1->setText(""); }, &Tfrm_macset::btn28, "记录恢复条数不能为空！"},
        {[](Tfrm_macset& f) { f.cbb7Enter(); }, &Tfrm_macset::btn29, "波特率不能为空！"},
        {[](Tfrm_macset& f) { f.edt3->setText(QString::fromUtf8("ñ")); }, &Tfrm_macset::btn5, "屏幕显示：含有设备不能显示的字符！"},
    };
    Open();
    SetTargets("001,002");
    const QString limitBefore = QueryScalar("select OneLimitMoney from systemset");
    const QString captionBefore = QueryScalar("select ShowCaption from systemset");
    for (const Case& c : cases) {
        c.input(*form);
        prompts.expect(PromptKind::Warning, Q(c.warning));
        Press(form->*c.button);
    }
    // None of the refused presses contacted any terminal or changed the two stored columns.
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(QueryScalar("select OneLimitMoney from systemset"), limitBefore);
    EXPECT_EQ(QueryScalar("select ShowCaption from systemset"), captionBefore);
}

TEST_P(MacsetTest, LimitBaudLevelsAndKeyReachTheTerminals)
{
    // Only the form's opening sees 4800; the value is restored at once, yet the baud push later
    // sends 00.
    FRMfuncpub().TerminalBaud = 4800;  // a rate outside the list goes out as 0
    Open();
    FRMfuncpub().TerminalBaud = rig->Settings().link.terminalBaud;
    SetTargets("001,002");
    form->edt4->setText("9999999");
    prompts.expect(PromptKind::Information, Q("001号机设置单笔消费限额成功！\n002号机设置单笔消费限额成功！\n"));
    Press(form->btn8);
    // The limit goes out in fen as four big-endian bytes: 9999999 yuan × 100 = 999999900 =
    // 3B9AC99C.
    EXPECT_EQ(Sent(t002, 0x5E), std::vector<termsim::Bytes>{Hex("3B9AC99C")});
    EXPECT_EQ(Money::FromSql(QueryScalar("select OneLimitMoney from systemset")), Money::FromYuan(9999999));

    prompts.expect(PromptKind::Information, Q("001号机设置波特率成功！\n002号机设置波特率成功！\n"));
    Press(form->btn29);
    EXPECT_EQ(Sent(t001, 0x58), std::vector<termsim::Bytes>{Hex("00")});

    // The eleven-byte payload has one byte per level in list order, 01 for each allowed level: A
    // is first, C third and 计次卡 last.
    for (const char* level : {"A", "C", "计次卡"}) {
        form->lst1->setCurrentItem(form->lst1->findItems(Q(level), Qt::MatchExactly).front());
        form->btn21->click();
    }
    prompts.expect(PromptKind::Information, Q("001号机设置级别限制成功\n002号机设置级别限制成功\n"));
    Press(form->btn25);
    EXPECT_EQ(Sent(t002, 0x62), std::vector<termsim::Bytes>{Hex("0100010000000000000001")});

    // Twelve hex digits become six FF bytes; each terminal's last request is logged as masked, and
    // no log row is written.
    FRMfuncpub().CardPassword = "FFFFFFFFFFFF";
    prompts.expect(PromptKind::Information, Q("001号机设置设备密码成功！\n002号机设置设备密码成功！\n"));
    Press(form->btn12);
    for (termsim::TerminalId terminal : {t001, t002}) {
        EXPECT_EQ(rig->sim().state(terminal).settings.at(0x54), Hex("FFFFFFFFFFFF"));
        EXPECT_TRUE(rig->sim().requests(terminal).back().masked);
    }
    EXPECT_EQ(Rows("select count(*) from log"), 0);

    // An eleven-digit password is refused with a warning before any request is made.
    FRMfuncpub().CardPassword = "FFFFFFFFFFF";  // eleven digits
    prompts.expect(PromptKind::Warning, Q("卡密码格式错误，请在系统设置中重新设置！"));
    const std::size_t before = RequestCount();
    Press(form->btn12);
    EXPECT_EQ(RequestCount(), before);
}

TEST_P(MacsetTest, RestoringRecordsReoffersThemAndLeavesTheRecordTableAlone)
{
    // Twelve records are collected and acknowledged directly; restoring 5 sends 00000005 and
    // lowers the acknowledged count from 12 to 7.
    rig->sim().addRecords(t001, termsim::RecordGenerator(1).make(12));
    Open();
    {
        // 12 records collected and acknowledged.
        const std::optional<TerminalLink> link = ConnectTerminal(1, CurrentLinkSettings());
        ASSERT_TRUE(link);
        std::array<unsigned char, 600> batch{};
        ASSERT_EQ(RunTerminalCommand(*link, [&] { return GetEvent(1, batch.data()); }), 1);
        // The acknowledged count is sent as four big-endian bytes.
        const unsigned char count[4] = {0, 0, 0, 12};
        ASSERT_EQ(RunTerminalCommand(*link, [&] { return ClrMultiPenData(1, count); }), 1);
    }
    ASSERT_EQ(rig->sim().state(t001).acknowledged, 12u);
    const int lssjBefore = Rows("select count(*) from lssj");
    SetTargets("001");
    form->edt1->setText("5");
    prompts.expect(PromptKind::Information, Q("001号机恢复记录成功！\n"));
    Press(form->btn28);
    EXPECT_EQ(Sent(t001, 0x23), std::vector<termsim::Bytes>{Hex("00000005")});
    EXPECT_EQ(rig->sim().state(t001).acknowledged, 7u);
    // Restoring only re-offers records on the terminal; lssj gains no rows because this press does
    // not collect.
    EXPECT_EQ(Rows("select count(*) from lssj"), lssjBefore);
    EXPECT_EQ(Rows(Q("select count(*) from log where nr = '001号机恢复记录成功！'")), 1);
}

TEST_P(MacsetTest, PushesWhileCollectingMixNoFramesAndStoreEveryRecordOnce)
{
    rig->AddRecords(t001, 30, 7);
    RecordingMonitor monitor(rig->Settings());
    TDownRecodeThr collection(DM_main().link, &monitor);
    // Unpausing starts collection from 001 alongside the three pushes that follow.
    collection.SetPaused(0);
    Open();
    SetTargets("001,002");
    for (int round = 0; round < 3; ++round) {
        form->cbbWorkType->setCurrentIndex(round);
        prompts.expect(PromptKind::Information, Q("001号机设置工作模式成功！\n002号机设置工作模式成功！\n"));
        Press(form->btn2);
    }
    // Waits until the rig has nothing pending and the monitor has shown all 30 records, then
    // pauses collection before checking.
    ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0 && monitor.shown.size() == 30; }, 60000));
    collection.SetPaused(1);
    EXPECT_EQ(Rows("select count(*) from lssj"), 30);
    EXPECT_EQ(Sent(t001, 0x57), (std::vector<termsim::Bytes>{Hex("00"), Hex("01"), Hex("02")}));
    // No malformed request reached the simulator, so push and collection frames never interleaved.
    EXPECT_TRUE(rig->sim().badRequests().empty());
    EXPECT_TRUE(monitor.problems.isEmpty()) << monitor.problems.join("\n").toStdString();
}

TESSALY_DB_TEST_SUITE(MacsetTest);
