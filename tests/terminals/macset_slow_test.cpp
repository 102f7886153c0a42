// A push that meets a silent serial terminal: the window keeps serving its events while the
// terminal library waits the terminal out, and "停止" or the close box end the press after that
// terminal, leaving the next one untouched.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <iostream>

#include "core/query.h"
#include "macset_fixture.h"

namespace {
QString Q(const char* text) { return QString::fromUtf8(text); }
constexpr std::uint8_t kSetWorkMode = 0x57;
}  // namespace

class MacsetStop : public MacsetTest {
protected:
    void SetUp() override
    {
        MacsetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // 002 moves to the serial line, beside 001, and falls silent.
        ExecCommand("DELETE FROM jhsz WHERE jh = '002'");
        silent002 = rig->AddSerialTerminal(2);
        rig->sim().injectFault(silent002, {.kind = termsim::FaultKind::Silence, .count = 1000});
        Open();
        SetTargets("001,002,003");
        // When 001 has been served, 002 is the terminal in flight.
        QObject::connect(form->Press(), &DevicePress::TerminalServed, form, [this](int index, int, bool) {
            steps << form->pb1->value();
            if (index == 0) whileSilent();
        });
    }

    // Starts a 20 ms timer that notes the longest pause between two of its ticks.
    void WatchTheWindow()
    {
        ticks = new QTimer(form);
        ticks->setInterval(20);
        clock.start();
        QObject::connect(ticks, &QTimer::timeout, form, [this] {
            longestGap = std::max(longestGap, clock.restart());
        });
        ticks->start();
    }

    std::function<void()> whileSilent;
    QList<int> steps;
    QTimer* ticks = nullptr;
    QElapsedTimer clock;
    qint64 longestGap = 0;
    termsim::TerminalId silent002 = -1;
};

TEST_P(MacsetStop, StopDuringASilentTerminalLeavesTheNextUntouched)
{
    whileSilent = [this] {
        WatchTheWindow();
        form->btnStop->click();
    };
    prompts.expect(PromptKind::Information,
                   Q("001号机设置工作模式成功！\n002号机设置工作模式失败！\n已停止，未处理：003"), Q("提示"));
    Press(form->btn2);
    ticks->stop();
    std::cout << "longest pause of the window's 20 ms timer while 002 was served: " << longestGap << " ms\n";
    EXPECT_EQ(steps, (QList<int>{1, 2}));
    EXPECT_EQ(Sent(t001, kSetWorkMode).size(), 1u);
    EXPECT_TRUE(rig->sim().requests(t003).empty());
    EXPECT_TRUE(form->btn2->isEnabled());
}

TEST_P(MacsetStop, TheCloseBoxClosesTheFormAfterTheTerminalInFlight)
{
    whileSilent = [this] {
        form->close();
        EXPECT_TRUE(form->isVisible());  // not between the units of a terminal
    };
    prompts.expect(PromptKind::Information,
                   Q("001号机设置工作模式成功！\n002号机设置工作模式失败！\n已停止，未处理：003"), Q("提示"));
    form->btn2->click();
    ASSERT_TRUE(WaitFor(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frm_macset.isNull();
        },
        120000));
    form = nullptr;
    EXPECT_TRUE(rig->sim().requests(t003).empty());
}

TESSALY_DB_TEST_SUITE(MacsetStop);
