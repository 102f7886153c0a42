// The batch download while a terminal keeps silent: the window keeps serving, and 停止 and
// 离开 end the run after the command in flight (the library's retry time for a silent serial
// terminal).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "batch_download_fixture.h"

namespace {

class BatchDownloadSilent : public BatchDownload {};

// 停止 while a silent terminal holds its command: the window keeps serving its timers, the
// silent terminal fails, the terminals after it are named and sent nothing.
TEST_P(BatchDownloadSilent, StopEndsTheRunAfterTheCommandInFlight)
{
    const auto first = rig->AddTcpTerminal(1);
    const auto slow = rig->AddSerialTerminal(2);
    const auto next = rig->AddTcpTerminal(3);
    for (auto t : {first, slow, next})
        rig->AddRecords(t, 3, std::uint32_t(rig->sim().state(t).number));
    rig->sim().injectFault(slow, {.kind = termsim::FaultKind::Silence, .count = 1000, .command = GetDownLoadCode});
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);

    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    ticker.start(20);
    sinceTick.start();
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录失败\n已停止，未处理：003\n"), Q("提示"));
    form->btn1->click();
    ASSERT_TRUE(WaitFor([form] { return form->lbjh2->currentRow() == 1; }, Timeout));
    EXPECT_TRUE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btn7->isEnabled());
    EXPECT_FALSE(form->btn6->isEnabled());
    form->btnStop->click();
    ASSERT_TRUE(WaitFor([form] { return !form->IsRunning(); }, Timeout));
    ticker.stop();
    RecordProperty("longest_timer_gap_ms", int(longestGap));
    EXPECT_TRUE(rig->sim().requests(next).empty());
    EXPECT_FALSE(form->DownloadedFlags[2]);
    EXPECT_TRUE(form->DownloadedFlags[1]);

    // 离开 during a run closes the dialog once the command in flight has ended.
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录失败\n已停止，未处理：003\n"), Q("提示"));
    form->btn1->click();
    ASSERT_TRUE(WaitFor([form] { return form->lbjh2->currentRow() == 1; }, Timeout));
    form->btn7->click();
    EXPECT_FALSE(FRmlscz.isNull());
    ASSERT_TRUE(WaitFor([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FRmlscz.isNull();
    }, Timeout));
}

}  // namespace

TESSALY_DB_TEST_SUITE(BatchDownloadSilent);
