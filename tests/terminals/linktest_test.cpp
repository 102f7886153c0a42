// The link test window from the main window's toolbar, against simulated terminals on the
// serial line, on TCP and behind the wireless server; and the terminal loop under it, which
// stops after the command in flight.
#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <future>

#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "collection_rig.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "programtest.h"
#include "terminal_db_fixture.h"
#include "terminals/deviceclock.h"
#include "terminals/linktest.h"
#include "terminals/terminalloop.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese labels in this file compare equal to the
// window's texts.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Reads the first three columns of every top-level row in display order (terminal number, device
// kind, outcome), so a whole listing can be compared with one expected list.
QList<QStringList> Lines(QTreeWidget* list)
{
    QList<QStringList> lines;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        lines << QStringList{item->text(0), item->text(1), item->text(2)};
    }
    return lines;
}

// True once the link test window is gone (its deferred delete delivered).
bool Closed()
{
    // Delivers queued deferred deletes now; without this the guarded pointer stays set until the
    // event loop reaches them, and polling would time out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return frmrealtime.isNull();
}

}  // namespace

TEST(DeviceClock, IsBcdWithTheWeekdayFromMonday)
{
    // Eight BCD bytes: year high and low, month, day, weekday, hour, minute, second. 2024-02-04 is
    // a Sunday and gives weekday 0x07; 2099-12-28 is a Monday and gives 0x01.
    const DeviceClockBytes sunday = DeviceClock(QDateTime(QDate(2024, 2, 4), QTime(23, 59, 7)));
    EXPECT_EQ(sunday, (DeviceClockBytes{0x20, 0x24, 0x02, 0x04, 0x07, 0x23, 0x59, 0x07}));
    const DeviceClockBytes monday = DeviceClock(QDateTime(QDate(2099, 12, 28), QTime(0, 0, 0)));
    EXPECT_EQ(monday, (DeviceClockBytes{0x20, 0x99, 0x12, 0x28, 0x01, 0x00, 0x00, 0x00}));
}

TEST(TerminalLoop, StopEndsTheRunAfterTheCommandInFlight)
{
    // Step 1 blocks on `released` until the test lets it go, so it is still in flight when Stop
    // comes; step 2 must then never run.
    TerminalLoop loop;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    QList<int> started, finished;
    int done = -1;
    // Slots run on this thread, as a window's do.
    QObject::connect(&loop, &TerminalLoop::StepStarting, &loop, [&](int, int terminal) { started << terminal; });
    QObject::connect(&loop, &TerminalLoop::StepDone, &loop, [&](int, int terminal, int) { finished << terminal; });
    QObject::connect(&loop, &TerminalLoop::Finished, &loop, [&](int count) { done = count; });
    ASSERT_TRUE(loop.Start({{1, [&] { ++ran; released.wait(); return 1; }}, {2, [&] { ++ran; return 1; }}}));
    ASSERT_TRUE(WaitFor([&] { return started == QList<int>{1}; }, 5000));
    // A second Start while a run is going is refused with false and does not disturb the running
    // one.
    EXPECT_FALSE(loop.Start({}));  // one run at a time
    // Stop is called before the release, so the loop has already been told to stop when step 1
    // returns; in the other order step 2 could start first.
    loop.Stop();
    release.set_value();
    // `done` starts at -1 so that a Finished count of 0 would still be seen; here the count is 1
    // because only the step in flight ran.
    ASSERT_TRUE(WaitFor([&] { return done >= 0; }, 5000));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(finished, QList<int>{1});
    EXPECT_FALSE(loop.IsRunning());

    // A new run after a stop runs every step.
    done = -1;
    ASSERT_TRUE(loop.Start({{3, [] { return 0; }}, {4, [] { return 1; }}}));
    ASSERT_TRUE(WaitFor([&] { return done >= 0; }, 5000));
    // Step 3 returns 0 and step 4 returns 1, yet the count is 2: it counts the steps run, whatever
    // they return.
    EXPECT_EQ(done, 2);
}

class LinkTestWindow : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Every step after this works on `main`, so none runs once the base set-up has skipped the
        // test or failed fatally.
        if (IsSkipped() || HasFatalFailure()) return;
        ConnectTerminalItems(main);
        InstallRealtimeCollection();
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // A test can end with the window still open; it is closed and its deletion awaited so the
        // next test starts with no window.
        if (frmrealtime) {
            frmrealtime->close();
            WaitFor([] { return Closed(); }, 30000);
        }
        ResetClock();
        mainWindowHooks() = MainWindowHooks{};
        ProgramTest::TearDown();
    }
};

TEST_P(LinkTestWindow, EveryMainDeviceAndTheTcpHandheldsAreTestedAndTheirClocksSet)
{
    CollectionRig rig(db());
    const termsim::TerminalId serial = rig.AddSerialTerminal(1);
    const termsim::TerminalId tcp = rig.AddTcpTerminal(2);
    const termsim::TerminalId wireless = rig.AddWirelessTerminal(3);
    const termsim::TerminalId handheldTcp = rig.AddTcpTerminal(4);
    const termsim::TerminalId handheldSerial = rig.AddSerialTerminal(5);
    const termsim::TerminalId handheldWireless = rig.AddWirelessTerminal(6);
    // 001–003 stay main devices, while 004–006 become handhelds on TCP, serial and wireless.
    ExecCommand("UPDATE jhsz SET lx = ? WHERE jh IN ('004', '005', '006')", {Q("手持设备")});
    // A main device whose register row gives no link.
    ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('009', ?, 'XYZ', '', ?)",
                {Q("串口通信"), Q("主机设备")});
    const CollectionSettings settings = rig.Settings();
    // The window takes its link settings from these globals, so they are copied from the rig.
    FRMfuncpub().TerminalBaud = settings.link.terminalBaud;
    FRMfuncpub().TerminalPort = settings.link.terminalPort;
    ASSERT_NE(GSysParam, nullptr);
    GSysParam->SetGPRSPort(settings.link.gprsPort);
    const QDateTime time(QDate(2024, 2, 4), QTime(12, 30, 15));
    // A fixed clock makes the clock bytes sent to each terminal predictable.
    SetClock([time] { return time; });

    main->item(QStringLiteral("ToolButton11"))->trigger();
    ASSERT_NE(frmrealtime.data(), nullptr);
    Tfrmrealtime* form = frmrealtime.data();
    EXPECT_EQ(form->windowTitle(), Q("实时监测"));
    ASSERT_TRUE(WaitFor([form] { return form->IsTesting(); }, 5000));  // half a second after showing
    EXPECT_FALSE(form->btnsx->isEnabled());
    EXPECT_TRUE(form->btnclose->isEnabled());
    EXPECT_TRUE(form->btnStop->isEnabled());
    ASSERT_TRUE(WaitFor([form] { return !form->IsTesting(); }, 60000));

    // Only the TCP handheld 004 is listed; 005 and 006 are left out, and 009, whose register row
    // gives no link, is listed as failed.
    const QList<QStringList> expected = {
        {"001", Q("主机设备"), Q("连线成功")}, {"002", Q("主机设备"), Q("连线成功")},
        {"003", Q("主机设备"), Q("连线成功")}, {"004", Q("手持设备"), Q("连线成功")},
        {"009", Q("主机设备"), Q("连线失败")},
    };
    EXPECT_EQ(Lines(form->lvDevOnLine), expected);
    const DeviceClockBytes sent = DeviceClock(time);
    const termsim::Bytes clock(sent.begin(), sent.end());
    // The simulator's setting 0x50 must hold exactly the bytes DeviceClock gives for the fixed
    // time.
    for (termsim::TerminalId id : {serial, tcp, wireless, handheldTcp})
        EXPECT_EQ(rig.sim().state(id).settings[0x50], clock) << "terminal " << int(rig.sim().state(id).number);
    for (termsim::TerminalId id : {handheldSerial, handheldWireless})
        EXPECT_TRUE(rig.sim().state(id).settings.empty()) << "terminal " << int(rig.sim().state(id).number);
    EXPECT_TRUE(form->btnsx->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_EQ(form->pb->value(), 0);
    EXPECT_TRUE(main->sb->panelText(3).isEmpty());

    // " 刷 新 " lists them again, with the clock taken anew.
    const QDateTime later = time.addSecs(61);
    SetClock([later] { return later; });
    form->btnsx->click();
    ASSERT_TRUE(WaitFor([form] { return !form->IsTesting(); }, 60000));
    EXPECT_EQ(Lines(form->lvDevOnLine), expected);
    const DeviceClockBytes resent = DeviceClock(later);
    EXPECT_EQ(rig.sim().state(serial).settings[0x50], termsim::Bytes(resent.begin(), resent.end()));

    form->btnclose->click();
    // Closed() is asserted at once, not awaited: the close must leave only the deferred delete
    // pending.
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(main->sb->panelText(3).isEmpty());
}

TEST_P(LinkTestWindow, IsRefusedWhileTheCollectionRunsAndListsNothingWithoutTerminals)
{
    // The collection was created paused at log-in; running it refuses the link test.
    ASSERT_NE(main->collection(), nullptr);
    // Unpausing makes the collection run, which is what makes the toolbar item refuse with the
    // warning and open no window.
    main->collection()->SetPaused(false);
    prompts.expect(PromptKind::Warning, Q("请关闭实时采集后，再进行操作"), Q("提示"));
    main->item(QStringLiteral("ToolButton11"))->trigger();
    EXPECT_TRUE(frmrealtime.isNull());
    main->collection()->SetPaused(true);

    main->item(QStringLiteral("ToolButton11"))->trigger();
    ASSERT_NE(frmrealtime.data(), nullptr);
    // With no terminals in the register the test ends at once, lists nothing and leaves 刷新
    // enabled.
    frmrealtime->TestTerminals();
    EXPECT_FALSE(frmrealtime->IsTesting());
    EXPECT_EQ(frmrealtime->lvDevOnLine->topLevelItemCount(), 0);
    EXPECT_TRUE(frmrealtime->btnsx->isEnabled());
}

TESSALY_DB_TEST_SUITE(LinkTestWindow);
