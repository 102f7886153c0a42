// The batch download while a terminal keeps silent: the window keeps serving, and 停止 and
// 离开 end the run after the command in flight (the library's retry time for a silent serial
// terminal).
#include <QCoreApplication>

#include "batch_download_fixture.h"
#include "timer_gaps.h"

namespace {

class BatchDownloadSilent : public BatchDownload {
protected:
    // 001 and 003 on TCP, 002 on the serial line, each with `records` records.
    struct Terminals {
        termsim::TerminalId first, serial, next;
    };
    Terminals AddThreeTerminals(int records)
    {
        const Terminals t{rig->AddTcpTerminal(1), rig->AddSerialTerminal(2), rig->AddTcpTerminal(3)};
        for (auto id : {t.first, t.serial, t.next})
            rig->AddRecords(id, records, std::uint32_t(rig->sim().state(id).number));
        return t;
    }
};

// 停止 while a silent terminal holds its command: the window keeps serving its timers, the
// silent terminal fails, the terminals after it are named and sent nothing.
TEST_P(BatchDownloadSilent, StopEndsTheRunAfterTheCommandInFlight)
{
    const auto [first, slow, next] = AddThreeTerminals(3);
    rig->sim().injectFault(slow, {.kind = termsim::FaultKind::Silence, .count = 1000, .command = GetDownLoadCode});
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);

    LongestTimerGap gaps;
    // 停止 once the silent terminal has heard its first request: that command is in flight.
    const auto heard = [this, slow] { return !rig->sim().requests(slow).empty(); };
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录失败\n已停止，未处理：003\n"), Q("提示"));
    form->btn1->click();
    ASSERT_TRUE(WaitFor(heard, Timeout));
    EXPECT_TRUE(form->btnStop->isEnabled());
    EXPECT_TRUE(form->btn7->isEnabled());
    EXPECT_FALSE(form->btn6->isEnabled());
    form->btnStop->click();
    ASSERT_TRUE(WaitFor([form] { return !form->IsRunning(); }, Timeout));
    RecordProperty("longest_timer_gap_ms", gaps.Stop());
    EXPECT_TRUE(rig->sim().requests(next).empty());
    EXPECT_FALSE(form->DownloadedFlags[2]);
    EXPECT_TRUE(form->DownloadedFlags[1]);

    // 离开 during a run closes the dialog once the command in flight has ended.
    rig->sim().clearLogs();
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录失败\n已停止，未处理：003\n"), Q("提示"));
    form->btn1->click();
    ASSERT_TRUE(WaitFor(heard, Timeout));
    form->btn7->click();
    EXPECT_FALSE(FRmlscz.isNull());
    ASSERT_TRUE(WaitFor([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FRmlscz.isNull();
    }, Timeout));
}


// 停止 during the totals of a silent terminal: its eight requests end after the one in
// flight (each waits out the library's retries), and the terminal after it hears nothing.
TEST_P(BatchDownloadSilent, StopEndsTheTotalsAfterTheRequestInFlight)
{
    constexpr std::uint8_t GetMaxRecordCode = 0x24;
    const auto [first, slow, next] = AddThreeTerminals(0);
    rig->sim().setTotal(first, 0x26, 1, 12345);
    rig->sim().injectFault(slow, {.kind = termsim::FaultKind::Silence, .count = 1000});
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);

    LongestTimerGap gaps;
    prompts.expect(PromptKind::Information, {}, Q("信息"));
    form->btn3->click();
    ASSERT_TRUE(WaitFor([form] { return form->lbjh2->currentRow() == 1; }, Timeout));
    form->btnStop->click();
    ASSERT_TRUE(WaitFor([form] { return !form->IsRunning(); }, Timeout));
    RecordProperty("longest_timer_gap_ms", gaps.Stop());

    EXPECT_TRUE(rig->sim().requests(next).empty());
    for (const auto& request : rig->sim().requests(slow))
        EXPECT_EQ(request.code, GetMaxRecordCode);
    const QString text = prompts.shown().last().text;
    EXPECT_TRUE(text.contains(Q("001号设备总消费金额：123.45元\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("002号设备获取最大记录数失败\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(Q("已停止，未处理：003\n"))) << text.toStdString();
    EXPECT_TRUE(form->btn3->isEnabled());
}

// A serial terminal that does not hear the first request of a download is answered on the
// library's second send: its download ends like the others.
TEST_P(BatchDownloadSilent, ATerminalDeafToItsFirstRequestIsDownloadedOnTheResend)
{
    const auto deaf = AddThreeTerminals(13).serial;
    rig->sim().injectFault(deaf, {.kind = termsim::FaultKind::AnswerOnlyNthSend, .value = 2});
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录完毕\n3号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    EXPECT_EQ(Offsets(deaf), (QList<int>{0, 0, 12, 13}));
    EXPECT_EQ(Rows(QStringLiteral("lssj"), 2), 13);
}

}  // namespace

TESSALY_DB_TEST_SUITE(BatchDownloadSilent);
