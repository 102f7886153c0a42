// The report centre from the toolbar over the February fixture: today's two summaries on
// 2024-02-10 (records at its first second count), the cancelled-card report read afresh at
// every click, the hidden links and the links that act through menu items.
#include <QAction>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTest>

#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/query.h"
#include "february_fixture.h"
#include "reports/bb.h"
#include "reports/selectxfhz.h"
#include "ui/formhelpers.h"

using namespace february;

namespace {

// Drives the report centre opened from the btnt4 toolbar item: each test clicks a link or presses
// a key, then checks the centre's widgets or the text of the last printed report. The February
// fixture supplies the records, and SetClock fixes "today" where a summary depends on it.
// openCentre returns the guarded frmbb pointer, which is null if nothing opened. expectLines
// checks each pipe-separated row as one printed line and shows the whole text on a miss.
QString Q(const char* text) { return QString::fromUtf8(text); }

} // namespace

class ReportCentre : public FebruaryFixture {
protected:
    tfrmbb* openCentre()
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("btnt4"))));
        return frmbb.data();
    }
    void click(ReportLink* link) { QTest::mouseClick(link, Qt::LeftButton); }
    // Each row is checked on its own, so every missing row reports separately.
    void expectLines(const QString& text, const QList<const char*>& rows)
    {
        for (const char* row : rows)
            EXPECT_TRUE(PdfHasLine(text, Cells(row))) << row << "\n" << text.toStdString();
    }
};

TEST_P(ReportCentre, TodaysSummariesCountTheRecordsOfTheDayFromItsFirstSecond)
{
    // Now is fixed at 18 o'clock on 2024-02-10.
    SetClock([] { return At(2, 10, 18); });
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);

    click(centre->lbl2);
    const QString deposits = reports.lastText();
    // The day's only deposit is one 现金交费 of 40.96, so the amount due equals it.
    expectLines(deposits, {"增 款|现金交费|1|40.96|40.96", "充次交费|0|0", "单位补贴|0|0", "开户押金|0|0",
                           "换卡交费|0|0", "设备充值|0|0", "减 款|现金提取|0|0|0", "补贴扣除|0|0", "退还余额|0|0",
                           "退还押金|0|0", "合计充值次数|0 次", "今日单位补贴汇总金额：0元",
                           "合计金额|今日应上交金额：40.96 元"});
    EXPECT_TRUE(deposits.contains(Q("2024-02-10 至 2024-02-10")));

    click(centre->lbl4);
    // The total −20.32 is the 0.16 count-card consumption less the 20.48 error refund.
    expectLines(reports.lastText(), {"正常消费|0|0", "补贴消费|0|0", "计时进入|0|0", "计时退出|0|0", "计次消费|1|0.16",
                                     "现金记账|0|0", "计次记账|0|0", "因错退还|1|20.48", "合  计|今日共消费总额：-20.32 元"});
}

TEST_P(ReportCentre, TodaysDepositSummarySubtotalsAndDerivedAmounts)
{
    // lssj is emptied so only the four records below count.
    ExecCommand(QStringLiteral("delete from lssj"));
    const QList<std::pair<const char*, qint64>> rows = {
        {"现金交费", 20000}, {"现金提取", -5000}, {"单位补贴", 30000}, {"补贴扣除", -12000}};
    for (const auto& [kind, fen] : rows)
        ExecCommand(QStringLiteral("insert into lssj (ryid, xfje, xfsj, xffs, xfzl, ExecCnt) values (1, ?, ?, ?, ?, 0)"),
                    {Money::FromFen(fen), At(3, 5, 9), Q(kind), fen > 0 ? Q("增款") : Q("减款")});
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);
    click(centre->lbl2);
    // The last cell is the running subtotal: 500 = 200 现金交费 + 300 单位补贴, and −170 = −50 现金提取 − 120
    // 补贴扣除. Derived lines: subsidy 300 − 120 = 180; amount due 200 − 50 = 150.
    expectLines(reports.lastText(), {"增 款|现金交费|1|200|500", "减 款|现金提取|1|-50|-170",
                                     "今日单位补贴汇总金额：180元", "合计金额|今日应上交金额：150 元"});
    // The derived amounts stand under the 操作方式 column, as "N 次" above them.
    const QList<PdfWord> words = PdfWords(reports.printed().last().pdfPath);
    // Left edges are compared within half a unit of the PDF's word boxes.
    const qreal column = PdfWordStarting(words, Q("现金交费")).box.left();
    for (const char* line : {"今日单位补贴汇总金额", "今日应上交金额"})
        EXPECT_NEAR(PdfWordStarting(words, Q(line)).box.left(), column, 0.5) << line;
}

TEST_P(ReportCentre, TheCancelledCardReportReadsTheCancellationsAtEveryClick)
{
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);
    // The fixture's cancellations already include 钱七.
    click(centre->b3);
    EXPECT_TRUE(reports.lastText().contains(Q("钱七")));
    // A cancellation added after the first print must show on the next click, so the report cannot
    // reuse its earlier result.
    ExecCommand(QStringLiteral("insert into zx (rfkh, ryxm, thye, thyj, zxsj) values (?, ?, ?, ?, ?)"),
                {QStringLiteral("000005"), Q("赵六"), Money::FromFen(100), Money(), At(3, 5, 9)});
    click(centre->b3);
    EXPECT_TRUE(reports.lastText().contains(Q("赵六")));

    ExecCommand(QStringLiteral("delete from zx"));
    // With zx empty, the click warns instead of printing.
    prompts.expect(PromptKind::Warning, Q("无注销人员信息！"), Q("提示"));
    click(centre->b3);
}

TEST_P(ReportCentre, TheFunctionKeysShowAndHideTheHiddenLinks)
{
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);
    EXPECT_FALSE(centre->lbl->isVisibleTo(centre));
    EXPECT_FALSE(centre->lblBlkRec->isVisibleTo(centre));
    const struct {
        Qt::Key key;
        bool lbl;
        bool blkRec;
    } steps[] = {{Qt::Key_F3, true, false}, {Qt::Key_F7, true, true}, {Qt::Key_F2, false, true},
                 {Qt::Key_F8, false, false}, {Qt::Key_F5, false, false}};
    for (const auto& step : steps) {
        QTest::keyClick(centre, step.key);
        EXPECT_EQ(centre->lbl->isVisibleTo(centre), step.lbl) << step.key;
        EXPECT_EQ(centre->lblBlkRec->isVisibleTo(centre), step.blkRec) << step.key;
    }
    QTest::keyClick(centre, Qt::Key_F3);
    centre->close();
    // Flushing the deferred delete lets the next openCentre create a fresh centre instead of
    // returning the closing one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    centre = openCentre();
    ASSERT_NE(centre, nullptr);
    EXPECT_FALSE(centre->lbl->isVisibleTo(centre)) << "a new centre starts with both hidden";
}

TEST_P(ReportCentre, IsABorderlessChildWindowOfTheMainWindowThatClosesWithCtrlF4)
{
    // The main window is shown so the child window's geometry is laid out.
    main->show();
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);
    ASSERT_EQ(main->img1->subWindowList().size(), 1);
    QMdiSubWindow* window = main->img1->subWindowList().first();
    EXPECT_EQ(window->widget(), centre);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->pos(), QPoint(100, 124));
    EXPECT_EQ(centre->size(), QSize(464, 288));
    EXPECT_EQ(centre->window(), main) << "it stays inside the main window";
    // A second toolbar click returns the existing centre and adds no second child window.
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("btnt4"))));
    EXPECT_EQ(frmbb.data(), centre);
    EXPECT_EQ(main->img1->subWindowList().size(), 1) << "one centre";

    QTest::keyClick(centre, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // The pointer clears only after the deferred deletion runs, so both event flushes are needed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frmbb.isNull());
    EXPECT_TRUE(main->img1->subWindowList().isEmpty()) << "closed with its window";
}

TEST_P(ReportCentre, TheSummaryLinksActThroughTheirMenuItems)
{
    tfrmbb* centre = openCentre();
    ASSERT_NE(centre, nullptr);
    // b7 acts through the N46 menu item, so with the item disabled the click opens nothing.
    main->item(QStringLiteral("N46"))->setEnabled(false);
    click(centre->b7);
    EXPECT_FALSE(FRmselectxfhz) << "inert while 消费流水汇总 is disabled";
    main->item(QStringLiteral("N46"))->setEnabled(true);
    click(centre->b7);
    ASSERT_TRUE(FRmselectxfhz);
    FRmselectxfhz->close();
}

TEST_P(ReportCentre, TheToolbarButtonOpensOneCentre)
{
    tfrmbb* first = openCentre();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), Q("报表列印中心"));
    EXPECT_EQ(openCentre(), first);
}

TESSALY_DB_TEST_SUITE(ReportCentre);
