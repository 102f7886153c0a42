// The deposit and consumption lists from the main window: condition searches against a
// hand count, names with quotes, the period's edges, the status lines, the reports and
// their periods, refusals of conditions that cannot run, and the rights.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTest>

#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "programtest.h"
#include "server_proxy.h"
#include "reports/selectxfls.h"
#include "reports/selectzjk.h"
#include "reports/xfls.h"
#include "reports/wheretail.h"
#include "reports/zjk.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "xlsx_reader.h"

namespace {

const QDate kToday(2024, 5, 6);
const QString kCaption = QStringLiteral("提示");

QString Q(const char* text) { return QString::fromUtf8(text); }

QDateTime At(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(kToday.addDays(day), QTime(hour, minute, second));
}

// One record row of the fixture.
struct Row {
    int ryid;
    QDateTime time;
    const char* group;  // xfzl
    const char* kind;   // xffs
    int fen;            // xfje
    int terminal;
    const char* operatorName;
    int count = 0;      // ExecCnt
};

}  // namespace

class Lists : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetClock([] { return QDateTime(kToday, QTime(12, 0)); });
        FRMfuncpub().CompanyName = Q("测试公司");
        addPerson(1, Q("张'三"), Q("财务'部"));
        addPerson(2, Q("李四"), Q("财务'部"));
        addPerson(3, Q("王五"), Q("后勤"));
        for (const char* dept : {"财务'部", "后勤"})
            ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {Q(dept)});
        addOperator(Q("O'Brien"), QStringLiteral("pw"), QStringLiteral("111111111111111"));
        FRMfuncpub().LoadLists();
        logInAsAdministrator();
    }
    void TearDown() override
    {
        ResetClock();
        ProgramTest::TearDown();
    }

    void addPerson(int ryid, const QString& name, const QString& dept)
    {
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc) values (?, 32, ?, ?, ?, ?)"),
                    {ryid, QStringLiteral("P%1").arg(ryid), name, QStringLiteral("%1").arg(ryid, 6, 10, QLatin1Char('0')),
                     dept});
    }
    void add(const QList<Row>& rows)
    {
        for (const Row& r : rows)
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                       "values (?, ?, ?, ?, 100, ?, 1, ?, ?, ?, ?)"),
                        {r.ryid, QStringLiteral("%1").arg(r.ryid, 6, 10, QLatin1Char('0')), r.terminal,
                         Money::FromFen(r.fen), r.time, Q(r.kind), Q(r.group), Q(r.operatorName), r.count});
    }

    // The texts of a grid column, row by row (every row read), joined by "|".
    static std::string column(RecordListForm* list, int c) { return cells(list, c).join(QLatin1Char('|')).toStdString(); }
    static QStringList cells(RecordListForm* list, int c)
    {
        list->Rows()->FetchAll();
        QStringList texts;
        QAbstractItemModel* model = list->rzdbgrd1->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, c).data().toString();
        return texts;
    }

    // The lists from the menu, once their status lines show today's totals.
    tFRMzjk* openDepositList()
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N19"))));
        WaitForTotals(FRMzjk.data());
        return FRMzjk.data();
    }
    // Today's deposits of the server tests: one of 150 yuan and a withdrawal of 20.
    void addTodaysDeposits()
    {
        add({{1, At(0, 8), "增款", "现金交费", 15000, 0, "管理员"}, {2, At(0, 9), "减款", "现金提取", -2000, 0, "管理员"}});
    }
    // "刷 新" on the deposit list shows today's deposits and their totals, without a box.
    void refreshShowsTodaysDeposits(tFRMzjk* list)
    {
        const qsizetype shown = prompts.shown().size();
        list->btnsx->click();
        EXPECT_EQ(list->Rows()->rowCount(), 2);
        WaitForTotals(list);
        EXPECT_EQ(list->lbl->text().toStdString(),
                  "统计日期:2024-05-06 至 2024-05-07   合计充值次数:0 次   合计增款:150 元  合计减款:20 元");
        EXPECT_EQ(prompts.shown().size(), shown) << prompts.shown().last();
    }
    tFRmxfls* openConsumptionList()
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N9"))));
        WaitForTotals(FRmxfls.data());
        return FRmxfls.data();
    }
    // A condition for a list's count that holds it back: until the test releases the advisory
    // lock kGate (PostgreSQL) or while SQLite counts to three million; `endless`: for
    // minutes, unless the count is cancelled.
    static constexpr int kGate = 31031;
    QString heldBack(bool endless) const
    {
        if (backend() == Backend::PostgreSQL)
            return endless ? QStringLiteral(" and (select count(*) from pg_sleep(600)) = 1")
                           : QStringLiteral(" and (select count(*) from pg_advisory_xact_lock_shared(%1)) = 1").arg(kGate);
        return QStringLiteral(" and (with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "select max(i) from n) > 0")
            .arg(endless ? QStringLiteral("4000000000") : QStringLiteral("3000000"));
    }
    // Opens today's rows in the consumption list with its count held back.
    static void openHeldBack(tFRmxfls* list, const QString& condition)
    {
        BuildReportSQL(kConsumptionList, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
        FRMfuncpub().ConsumeTotalsSQL.Append(condition);
        list->OpenList(FRMfuncpub().ListSQL);
    }

    // The condition form's search, once the list's status line shows its totals.
    static void search(QPushButton* button, RecordListForm* list)
    {
        button->click();
        WaitForTotals(list);
    }
    // Opens the condition form from the list's "查 找" and returns it (left open by the runner).
    template <class Form>
    Form* conditions(RecordListForm* list, FormSlot<Form>& slot)
    {
        Find<QPushButton>(list, QStringLiteral("btnsearch"))->click();
        return slot.data();
    }
};

TEST_P(Lists, ADepositSearchListsExactlyTheRowsOfItsConditionsAndTheirTotals)
{
    add({
        {1, At(0, 8), "增款", "现金交费", 1000, 1, "O'Brien"},          // matches
        {2, At(0, 9), "增款", "现金交费", 2550, 3, "O'Brien"},          // matches
        {1, At(0, 10), "增款", "充次交费", 1200, 3, "O'Brien", 5},      // matches
        {3, At(0, 8), "增款", "现金交费", 1000, 1, "O'Brien"},          // other department
        {1, At(0, 8), "增款", "单位补贴", 1000, 1, "O'Brien"},          // other kind
        {1, At(0, 8), "增款", "现金交费", 1000, 1, "管理员"},           // other operator
        {1, At(0, 8), "增款", "现金交费", 999, 1, "O'Brien"},           // below 10
        {1, At(0, 8), "增款", "现金交费", 1000, 2, "O'Brien"},          // other terminal
        {1, At(0, 11), "减款", "现金交费", -5000, 1, "O'Brien"},        // a withdrawal: below 10
        {1, At(-1, 23, 59, 59), "增款", "现金交费", 1000, 1, "O'Brien"},  // yesterday
        {1, At(0, 8), "消费", "现金交费", 1000, 1, "O'Brien"},          // a consumption
    });
    tFRMzjk* list = openDepositList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(cells(list, 0).size(), 9);  // today's rows that are not consumptions

    auto* form = conditions(list, FRMselectzjk);
    ASSERT_NE(form, nullptr);
    form->cbbmmc->setCurrentText(Q("财务'部"));
    for (int i = 0; i < form->lbzjlb->count(); ++i) {
        const QString kind = form->lbzjlb->item(i)->text();
        form->lbzjlb->item(i)->setSelected(kind == Q("现金交费") || kind == Q("充次交费"));
    }
    form->cbb1->setCurrentText(Q("O'Brien"));
    form->cbbjf->setCurrentText(QStringLiteral(">="));
    form->edtxfje->setText(QStringLiteral("10"));
    form->edtjh->setText(QStringLiteral("1,3"));
    form->cbpx1->setCurrentIndex(4);  // 增减金额
    form->ck2->setChecked(false);
    search(form->btnsearch, list);

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(column(list, 5), "10|12|25.5");
    EXPECT_EQ(column(list, 1), "张'三|张'三|李四");
    EXPECT_EQ(list->lbl->text().toStdString(),
              "统计日期:2024-05-06 至 2024-05-06 23:59:59   合计充值次数:5 次   合计增款:47.5 元  合计减款:0 元");
}

TEST_P(Lists, TheDetailReportMenuSearchesIntoANewDepositList)
{
    add({{1, At(0, 8), "增款", "现金交费", 1000, 0, "x"}, {3, At(0, 9), "增款", "单位补贴", 2000, 0, "x"}});
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N21"))));
    auto* form = FRMselectzjk.data();
    ASSERT_NE(form, nullptr);
    ClickItem(main->item(QStringLiteral("N21")));  // nothing while a condition form exists
    EXPECT_EQ(runner.opened().count(QStringLiteral("FRMselectzjk")), 1);
    form->cbbmmc->setCurrentText(Q("后勤"));
    form->btnsearch->click();
    ASSERT_FALSE(FRMzjk.isNull());
    WaitForTotals(FRMzjk.data());
    EXPECT_EQ(column(FRMzjk.data(), 1), "王五");
    FRMzjk->show();  // a later showing keeps the search's rows
    EXPECT_EQ(column(FRMzjk.data(), 1), "王五");
}

TEST_P(Lists, TodaysDepositListShowsItsWithdrawalsAsAPositiveSumAndPrintsItsTotals)
{
    add({{1, At(0, 8), "减款", "现金提取", -5000, 0, "管理员"},
         {2, At(0, 9), "减款", "现金提取", -2000, 0, "管理员"},
         {2, At(0, 10), "增款", "现金交费", 3000, 0, "管理员"},
         {2, At(1, 0), "增款", "现金交费", 900, 0, "管理员"}});  // tomorrow's
    // The day is every instant before the next midnight, also the last half second.
    ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                               "values (1, '000001', 0, 10, 100, '2024-05-06 23:59:59.4', 1, ?, ?, ?, 0)"),
                {Q("现金交费"), Q("增款"), Q("管理员")});
    tFRMzjk* list = openDepositList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->lbl->text().toStdString(),
              "统计日期:2024-05-06 至 2024-05-07   合计充值次数:0 次   合计增款:40 元  合计减款:70 元");
    EXPECT_EQ(cells(list, 0).mid(1), Q("2024-05-06 10:00:00|2024-05-06 09:00:00|2024-05-06 08:00:00").split(QLatin1Char('|')));  // newest first
    EXPECT_TRUE(cells(list, 0).first().startsWith(Q("2024-05-06 23:59:59"))) << column(list, 0);
    list->btnsx->click();
    EXPECT_EQ(list->Rows()->rowCount(), 4);

    // The print waits for the totals it prints.
    list->btnprint->click();
    EXPECT_TRUE(reports.printed().isEmpty());
    WaitForTotals(list);
    ASSERT_EQ(reports.printed().size(), 1);
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"增减款明细表", "测试公司", "第1页共1页", "增减时间：2024-05-06至2024-05-07",
                                 "合计增款：40元", "合计减款：70元", "合计充值次数：0次", "-50", "张'三"})
        EXPECT_TRUE(text.contains(WithoutSpaces(Q(expected)))) << expected << "\n" << text.toStdString();
}

TEST_P(Lists, AnEmptyDayShowsZeroTotalsAndRefusesToPrintOrExport)
{
    tFRMzjk* deposits = openDepositList();
    ASSERT_NE(deposits, nullptr);
    EXPECT_EQ(deposits->lbl->text().toStdString(),
              "统计日期:2024-05-06 至 2024-05-07   合计充值次数:0 次   合计增款:0 元  合计减款:0 元");
    prompts.expect(PromptKind::Warning, Q("无流水可供列印"), kCaption)
        .expect(PromptKind::Warning, Q("无增减款流水可供导出"), kCaption)
        .expect(PromptKind::Warning, Q("无流水可供列印"), kCaption)
        .expect(PromptKind::Warning, Q("无数据可导出"), kCaption);
    deposits->btnprint->click();
    deposits->btnBTNexcel->click();
    tFRmxfls* consumption = openConsumptionList();
    ASSERT_NE(consumption, nullptr);
    consumption->btn5->click();
    consumption->btnBTNexcel->click();
    EXPECT_TRUE(reports.printed().isEmpty());
}

TEST_P(Lists, AConsumptionSearchTakesTheGroupKindsAndTheLastSecondOfThePeriod)
{
    ExecCommand(QStringLiteral("insert into fz (zm) values (?)"), {Q("一楼'东")});
    ExecCommand(QStringLiteral("insert into fz (zm) values (?)"), {Q("空组")});
    for (const char* terminal : {"001", "003"})
        ExecCommand(QStringLiteral("insert into fzmx (zm, jh) values (?, ?)"), {Q("一楼'东"), QString::fromLatin1(terminal)});
    add({
        {1, At(-1, 0), "消费", "正常消费", 500, 1, "x"},            // the first second: in
        {1, At(0, 23, 59, 59), "消费", "计时进入", 100, 3, "x"},     // the last second: in
        {2, At(0, 12), "消费", "计时退出", 200, 1, "x", 0},          // in
        {2, At(0, 12), "消费", "计次消费", 0, 1, "x", 1},            // kind not ticked
        {3, At(0, 12), "消费", "正常消费", 300, 2, "x"},             // terminal outside the group
        {1, At(1, 0), "消费", "正常消费", 700, 1, "x"},              // the next day: out
        {1, At(0, 12), "增款", "现金交费", 900, 1, "x"},             // a deposit
    });
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);

    auto* form = conditions(list, FRMselectxfls);
    ASSERT_NE(form, nullptr);
    form->dtp1->setDate(kToday.addDays(-1));
    form->cbfz->setCurrentText(Q("一楼'东"));
    for (int i = 0; i < form->chklstCumLst->count(); ++i) {
        const QString kind = form->chklstCumLst->item(i)->text();
        form->chklstCumLst->item(i)->setCheckState(kind == Q("正常消费") || kind == Q("计时消费") ? Qt::Checked
                                                                                                 : Qt::Unchecked);
    }
    search(form->btnsearch, list);
    EXPECT_EQ(column(list, 0), "2024-05-06 23:59:59|2024-05-06 12:00:00|2024-05-05 00:00:00");
    EXPECT_EQ(list->lbl->text().toStdString(), "统计日期:2024-05-05 至 2024-05-06 23:59:59   合计交易笔数:3 次   金额消费:8 元   "
                                               "计次消费:0 次   现金记账消费:0 次   计次记账消费:0 次");

    // A group without terminals lists nothing.
    form = conditions(list, FRMselectxfls);
    form->cbfz->setCurrentText(Q("空组"));
    form->btnsearch->click();
    EXPECT_EQ(column(list, 0), "");

    // No kind ticked: an empty list and zero totals.
    form = conditions(list, FRMselectxfls);
    form->mniN2->trigger();
    search(form->btnsearch, list);
    EXPECT_EQ(column(list, 0), "");
    EXPECT_TRUE(list->lbl->text().contains(Q("合计交易笔数:0 次   金额消费:0 元")));
}

TEST_P(Lists, ATerminalListOrATimeThatCannotBeReadStopsTheSearchWithTheFormOpen)
{
    add({{1, At(0, 8), "消费", "正常消费", 500, 1, "x"}});
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    const QString before = list->lbl->text();
    auto* form = conditions(list, FRMselectxfls);
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Warning, Q("机号输入有误，多机以逗号分开(1,2)"), kCaption)
        .expect(PromptKind::Error, QStringLiteral("“25:00:00”不是有效的时间"));
    form->edtjh->setText(QStringLiteral("1,,2"));
    form->btnsearch->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(column(list, 0), "");
    // The emptied list keeps its period, without the totals of the rows it no longer shows.
    EXPECT_TRUE(before.contains(Q("合计交易笔数:1 次"))) << before.toStdString();
    EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07"));

    form->edtjh->setText(QStringLiteral("1"));
    form->me1->setText(QStringLiteral("25:00:00"));
    form->btnsearch->click();
    EXPECT_TRUE(form->isVisible());
}

// An open that fails leaves an empty list with its period alone, never the totals of the rows
// read before; the next open that succeeds counts its own.
TEST_P(Lists, AnOpenThatFailsShowsNoTotalsOfAnEarlierReadAndTheNextOpenCountsItsOwn)
{
    add({{1, At(0, 8), "增款", "现金交费", 15000, 0, "管理员"}});
    tFRMzjk* list = openDepositList();
    ASSERT_NE(list, nullptr);
    const std::string counted = "统计日期:2024-05-06 至 2024-05-07   合计充值次数:0 次   合计增款:150 元  合计减款:0 元";
    EXPECT_EQ(list->lbl->text().toStdString(), counted);

    ExecCommand(QStringLiteral("ALTER TABLE lssj RENAME TO lssj_away"));
    const qsizetype before = prompts.shown().size();  // the log-in's
    prompts.expect(PromptKind::Error, {}, kCaption);
    list->btnsx->click();
    ASSERT_EQ(prompts.shown().size(), before + 1);
    if (backend() == Backend::PostgreSQL) {
        EXPECT_EQ(prompts.shown().last().text, Q("数据库中缺少所需的数据表（42P01）"));
    }
    EXPECT_EQ(list->Rows()->rowCount(), 0);
    EXPECT_FALSE(list->CountingTotals());
    EXPECT_EQ(list->lbl->text().toStdString(), "统计日期:2024-05-06 至 2024-05-07");

    ExecCommand(QStringLiteral("ALTER TABLE lssj_away RENAME TO lssj"));
    list->btnsx->click();
    WaitForTotals(list);
    EXPECT_EQ(list->Rows()->rowCount(), 1);
    EXPECT_EQ(list->lbl->text().toStdString(), counted);
}

// A list open with its totals while the server ends the program's sessions (a restart): the
// next "刷 新" finds every connection it uses open again, the list's own and its count's,
// and shows the rows and their totals without a box.
TEST_P(Lists, AfterTheServerEndedTheSessionsTheNextRefreshShowsTheRowsAndTheirTotals)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    addTodaysDeposits();
    tFRMzjk* list = openDepositList();
    ASSERT_NE(list, nullptr);
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        endProgramSessions();
        refreshShowsTodaysDeposits(list);
    }
}

// The server away longer than a tick of the main window's clock, which could not open the
// connections again meanwhile: the first "刷 新" once it is back shows the rows and their
// totals without a box.
TEST_P(Lists, AfterTheServerWasAwayPastAClockTickTheNextRefreshShowsTheRowsAndTheirTotals)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    addTodaysDeposits();
    tFRMzjk* list = openDepositList();
    ASSERT_NE(list, nullptr);
    serverAwayPastATickOf(main->tmr1);
    refreshShowsTodaysDeposits(list);
}

// The count of the rows shown failed (its session ended while it waited): the status line
// shows the period alone, and the print counts the rows again before it prints their totals.
TEST_P(Lists, APrintAfterACountThatFailedCountsTheRowsAgain)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    add({{1, At(0, 8), "消费", "正常消费", 500, 1, "x"}, {2, At(0, 9), "消费", "现金记账", 250, 1, "x"}});
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    QueryScalar(QStringLiteral("select pg_advisory_lock(%1)").arg(kGate));
    openHeldBack(list, heldBack(false));
    const QString waiting = QStringLiteral("select count(*) from pg_locks where locktype = 'advisory' and not granted");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QueryScalar(waiting) == "1"; }, 60000));
    const qsizetype before = prompts.shown().size();  // the log-in's
    prompts.expect(PromptKind::Error, {}, kCaption);
    ExecCommand(QStringLiteral("select pg_terminate_backend(pid, 10000) from pg_locks "
                               "where locktype = 'advisory' and not granted"));
    WaitForTotals(list);
    ASSERT_EQ(prompts.shown().size(), before + 1);
    EXPECT_TRUE(prompts.shown().last().text.startsWith(Q("与数据库服务器的连接已断开，请稍后再试"))) << prompts.shown().last();
    EXPECT_FALSE(prompts.shown().last().text.contains(QStringLiteral("terminating"))) << prompts.shown().last();
    EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07"));
    QueryScalar(QStringLiteral("select pg_advisory_unlock(%1)").arg(kGate));

    list->btn5->click();
    WaitForTotals(list);
    EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07   合计交易笔数:2 次   金额消费:7.5 元   计次消费:0 次   "
                                   "现金记账消费:1 次   计次记账消费:0 次"));
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_TRUE(WithoutSpaces(reports.lastText()).contains(Q("合计交易笔数：2笔")));
}

TEST_P(Lists, ParsedTerminalListsTakeNumbersUpTo255Only)
{
    EXPECT_EQ(ParseTerminalList(QStringLiteral("1,3")), (QList<int>{1, 3}));
    EXPECT_EQ(ParseTerminalList(QStringLiteral(" 0 , 255")), (QList<int>{0, 255}));
    for (const char* bad : {"", "1,,2", "1,", "a", "1;2", "256", "1 2", "0x1", "-1", "0001"})
        EXPECT_THROW(ParseTerminalList(QString::fromLatin1(bad)), BadCondition) << bad;
}

TEST_P(Lists, EachListPrintsThePeriodItWasOpenedFor)
{
    add({{1, At(0, 8), "增款", "现金交费", 1000, 0, "x"}, {1, At(-20, 8), "消费", "正常消费", 100, 1, "x"}});
    tFRMzjk* deposits = openDepositList();
    tFRmxfls* consumption = openConsumptionList();
    ASSERT_TRUE(deposits && consumption);
    auto* form = conditions(consumption, FRMselectxfls);
    form->dtp1->setDate(QDate(2024, 4, 1));
    form->dtp2->setDate(QDate(2024, 4, 30));
    search(form->btnsearch, consumption);
    EXPECT_TRUE(consumption->lbl->text().startsWith(Q("统计日期:2024-04-01 至 2024-04-30 23:59:59")));

    deposits->btnprint->click();
    EXPECT_TRUE(WithoutSpaces(reports.lastText()).contains(WithoutSpaces(Q("增减时间：2024-05-06 至 2024-05-07"))));
    consumption->btn5->click();
    const QString printed = WithoutSpaces(reports.lastText());
    EXPECT_TRUE(printed.contains(WithoutSpaces(Q("增减时间：2024-04-01 至 2024-04-30 23:59:59"))));
    EXPECT_TRUE(printed.contains(WithoutSpaces(Q("合计交易笔数：1 笔"))));
    EXPECT_TRUE(printed.contains(QStringLiteral("2024/04/1608:00")));  // the time as the report prints it
}

TEST_P(Lists, TheListsOpenOnlyUnderTheirRightsAndTheDownloadButtonWaitsForItsForm)
{
    addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000000000100000"));  // 增减款操作 only
    logIn(QStringLiteral("clerk"), QStringLiteral("pw"));
    EXPECT_TRUE(main->item(QStringLiteral("btnt2"))->isEnabled());
    EXPECT_FALSE(main->item(QStringLiteral("N9"))->isEnabled());
    EXPECT_FALSE(ClickItem(main->item(QStringLiteral("btnt3"))));
    EXPECT_TRUE(FRmxfls.isNull());
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("btnt2"))));
    ASSERT_FALSE(FRMzjk.isNull());
    EXPECT_EQ(FRMzjk->parentWidget()->parentWidget(), main->img1->viewport());  // an MDI child
    // Opened at the top left, as wide as its columns (not squeezed to its buttons), as high as
    // the main window less three toolbar heights.
    EXPECT_EQ(FRMzjk->parentWidget()->pos(), QPoint(0, 0));
    EXPECT_GE(FRMzjk->width(), 1000);
    EXPECT_EQ(FRMzjk->parentWidget()->height(), main->MdiChildHeight());

    logInAsAdministrator();
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->btnhz->isEnabled());
    list->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FRmxfls.isNull());
    int downloads = 0;
    mainWindowHooks().openBatchDownload = [&downloads](QWidget*) {
        ++downloads;
        ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                   "values (1, '000001', 1, 5, 0, ?, 1, ?, ?, 'x', 0)"),
                    {At(0, 11), Q("正常消费"), Q("消费")});
    };
    list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->btnhz->isEnabled());
    list->btnhz->click();
    mainWindowHooks().openBatchDownload = nullptr;
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(cells(list, 0).size(), 1);  // back on today's rows, with what was collected
}

TEST_P(Lists, LeavingAListClosesItsWholeWindowAndAListThatStaysKeepsIt)
{
    for (const char* item : {"N19", "N9"}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(ClickItem(main->item(QString::fromLatin1(item))));
        ASSERT_EQ(main->img1->subWindowList().size(), 1);
        QWidget* list = main->img1->subWindowList().first()->widget();
        Find<QPushButton>(list, QStringLiteral("btnclose"))->click();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main->img1->subWindowList().isEmpty()) << "no empty frame is left";
    }
    // Minimising and restoring a list leaves its window as it was.
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    QMdiSubWindow* window = main->img1->subWindowList().first();
    window->showMinimized();
    window->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(main->img1->subWindowList().size(), 1);
    EXPECT_EQ(window->widget(), list);
}

TEST_P(Lists, TheExportWritesTheListsRowsAndACancelledDialogWritesNothing)
{
    add({{1, At(0, 8), "消费", "正常消费", 1250, 3, "x"}, {2, At(0, 9), "消费", "补贴消费", 300, 1, "x"}});
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    prompts.chooseFile(QString());
    list->btnBTNexcel->click();
    EXPECT_TRUE(QDir(home()).entryList({QStringLiteral("*.xlsx")}).isEmpty());

    const QString path = home() + QStringLiteral("消费流水");
    prompts.chooseFile(path).expect(PromptKind::Information, Q("导出成功！"));
    list->btnBTNexcel->click();
    const QList<XlsxSheet> book = ReadXlsx(path + QStringLiteral(".xlsx"));
    ASSERT_EQ(book.size(), 1);
    ASSERT_EQ(book[0].rows.size(), 3);
    EXPECT_EQ(book[0].RowTexts(0).join(QLatin1Char('|')).toStdString(),
              "消费时间|人员姓名|卡号|部门信息|机号|消费次数|消费金额|卡内余额/次数|消费方式|消费类型");
    EXPECT_EQ(book[0].RowTexts(1).join(QLatin1Char('|')).toStdString(),
              "2024-05-06 09:00:00|李四|000002|财务'部|1|0|3|100|补贴消费|消费");
    EXPECT_TRUE(book[0].rows[2][2].isText);  // the card number keeps its zeros
}

TEST_P(Lists, TheRowsShowAtOnceAndTheTotalsFollowWhenTheirCountEndsAndAPrintWaitsForThem)
{
    add({{1, At(0, 8), "消费", "正常消费", 500, 1, "x"}, {2, At(0, 9), "消费", "现金记账", 250, 1, "x"}});
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    const bool postgres = backend() == Backend::PostgreSQL;
    if (postgres)
        QueryScalar(QStringLiteral("select pg_advisory_lock(%1)").arg(kGate));
    openHeldBack(list, heldBack(false));
    EXPECT_EQ(list->Rows()->rowCount(), 2);
    EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07   合计统计中……"));
    EXPECT_TRUE(list->CountingTotals());
    // The print waits for the totals it prints.
    list->btn5->click();
    EXPECT_TRUE(reports.printed().isEmpty());
    if (postgres) {
        // The count waits for the lock while the window handles its events.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return QueryScalar("select count(*) from pg_locks where locktype = 'advisory' and not granted") == "1"; },
            60000));
        EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07   合计统计中……"));
        EXPECT_TRUE(reports.printed().isEmpty());
        QueryScalar(QStringLiteral("select pg_advisory_unlock(%1)").arg(kGate));
    }
    WaitForTotals(list);
    EXPECT_EQ(list->lbl->text(), Q("统计日期:2024-05-06 至 2024-05-07   合计交易笔数:2 次   金额消费:7.5 元   计次消费:0 次   "
                                   "现金记账消费:1 次   计次记账消费:0 次"));
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_TRUE(WithoutSpaces(reports.lastText()).contains(Q("合计交易笔数：2笔")));
}

TEST_P(Lists, ANewOpenCancelsTheRunningCountAndOnlyItsOwnTotalsShow)
{
    add({{1, At(0, 8), "消费", "正常消费", 500, 1, "x"}, {2, At(-1, 9), "消费", "正常消费", 250, 1, "x"}});
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    QStringList shown;  // the status line at each count's end
    QObject::connect(list, &RecordListForm::totalsShown, list, [&] { shown << list->lbl->text(); });
    const struct {
        const char* what;
        std::function<void()> open;
        const char* line;
    } cases[] = {
        {"a search",
         [&] {
             auto* form = conditions(list, FRMselectxfls);
             form->dtp1->setDate(kToday.addDays(-1));
             form->btnsearch->click();
         },
         "统计日期:2024-05-05 至 2024-05-06 23:59:59   合计交易笔数:2 次   金额消费:7.5 元   计次消费:0 次   现金记账消费:0 次   "
         "计次记账消费:0 次"},
        {"刷 新", [&] { list->btnrefresh->click(); },
         "统计日期:2024-05-06 至 2024-05-07   合计交易笔数:1 次   金额消费:5 元   计次消费:0 次   现金记账消费:0 次   "
         "计次记账消费:0 次"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        // The first count would run for minutes: the second, behind it on the list's own
        // connection, ends only because the new open cancelled it.
        openHeldBack(list, heldBack(true));
        c.open();
        WaitForTotals(list);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, QStringList{Q(c.line)});
        EXPECT_EQ(list->lbl->text(), Q(c.line));
    }
}

TEST_P(Lists, LeavingAListCancelsItsRunningCount)
{
    tFRmxfls* list = openConsumptionList();
    ASSERT_NE(list, nullptr);
    openHeldBack(list, heldBack(true));
    ASSERT_TRUE(list->CountingTotals());
    // A count that would run for minutes: the list is freed once its count has ended.
    list->btnclose->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FRmxfls.isNull());
}

// SQLite's sampled statistics made the reports' index of kind and time look selective (a
// thousand rows a kind where one kind held most of the year): the list then read and sorted
// every record of the period before its first row. Whatever the statistics and the
// conditions, the list walks the time index in its order.
TEST_P(Lists, TheConsumptionListWalksTheTimeIndexWhateverTheStatisticsOfTheKinds)
{
    if (backend() != Backend::SQLite)
        GTEST_SKIP() << "SQLite's planner and its statistics";
    ExecCommand("ANALYZE");
    ExecCommand("DELETE FROM sqlite_stat1 WHERE tbl = 'lssj'");
    ExecCommand("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('lssj', 'lssj_by_kind_time', '5000000 1001 1'), "
                "('lssj', 'lssj_by_kind', '5000000 1001'), ('lssj', 'lssj_by_time', '5000000 1'), "
                "('lssj', 'lssj_by_account', '5000000 1000 1'), ('ryxx', NULL, '5000')");
    ExecCommand("ANALYZE sqlite_schema");  // loads the statistics above
    struct Case {
        const char* what;
        const char* department;
    };
    for (const Case c : {Case{"every kind", ""}, Case{"every kind of a department", "食堂"}}) {
        BuildReportSQL(kConsumptionList, true, At(-300, 0), At(0, 23, 59, 59));
        ConsumeConditions conditions;
        conditions.kinds = QStringList{Q("正常消费"), Q("补贴消费"), Q("计时消费"), Q("计次消费"), Q("现金记账"), Q("计次记账")};
        conditions.department = Q(c.department);
        conditions.sortIndex = 0;
        conditions.descending = true;
        const BoundSql statement = ListStatementOf(BuildConsumeWhere(conditions));
        QSqlQuery plan = NewDMQuery();
        RunSQL(plan, QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql, true, statement.values);
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        const QString shown = steps.join(QStringLiteral(" | "));
        EXPECT_TRUE(shown.contains(QStringLiteral("lssj_by_time"))) << c.what << ": " << qPrintable(shown);
        EXPECT_FALSE(shown.contains(QStringLiteral("TEMP B-TREE"))) << c.what << ": " << qPrintable(shown);
    }
}

TESSALY_DB_TEST_SUITE(Lists);

// The program's connections reach the test server through a proxy that can stop answering.
class ListsBehindAProxy : public BehindAProxy<Lists> {
protected:
    void SetUp() override
    {
        BehindAProxy::SetUp();
        if (IsSkipped() || HasFatalFailure() || backend() != Backend::PostgreSQL) return;
        addTodaysDeposits();
    }

    // The deposit and the consumption lists, open with their totals: each holds a connection
    // of its own beside the program's.
    tFRMzjk* openBothLists()
    {
        tFRMzjk* deposits = openDepositList();
        EXPECT_NE(openConsumptionList(), nullptr);
        return deposits;
    }
};

// The server stops answering with two lists open (its sessions end, a new connection waits
// unanswered): each "刷 新" shows the lost connection's box after one connect time-out, having
// tried one connection, not each of them before, in its nested handler and after the failure.
// Once the server answers again, the next one shows the rows without a box.
TEST_P(ListsBehindAProxy, ARefreshWaitsForAServerThatStoppedAnsweringOneConnectTimeOut)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server that stops answering";
    tFRMzjk* list = openBothLists();
    ASSERT_NE(list, nullptr);
    main->tmr1->stop();  // the clicks alone try the connections
    proxy->SetSilent(true);
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        const int tried = proxy->UnansweredConnections();
        prompts.expect(PromptKind::Error, Q("与数据库服务器的连接已断开，请稍后再试"), kCaption);
        QElapsedTimer waited;
        waited.start();
        list->btnsx->click();
        EXPECT_LT(waited.elapsed(), kOneOperationMs);
        const int tries = proxy->UnansweredConnections() - tried;
        EXPECT_GE(tries, 1);
        EXPECT_LE(tries, 2) << "one opening and the question why it failed";
    }
    prompts.expectScriptUsedUp();

    proxy->SetSilent(false);
    refreshShowsTodaysDeposits(list);
}

// The main window's clock after the server stopped answering: the tick that finds the broken
// connections waits for one of them, and the ticks after it try none, until an operation does.
TEST_P(ListsBehindAProxy, TheClockTriesNoConnectionThatTheServerLeftUnanswered)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server that stops answering";
    ASSERT_NE(openBothLists(), nullptr);
    ASSERT_TRUE(main->tmr1->isActive());
    int ticks = 0;
    QObject::connect(main->tmr1, &QTimer::timeout, main, [&ticks] { ++ticks; });
    proxy->SetSilent(true);
    // A tick has tried a connection when the proxy has seen it (the tick is over by then).
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->UnansweredConnections() > 0; }, 60000));
    const int tried = proxy->UnansweredConnections();
    EXPECT_LE(tried, 2) << "one opening and the question why it failed";
    const int tickOfTheTry = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= tickOfTheTry + 3; }, 60000));
    EXPECT_EQ(proxy->UnansweredConnections(), tried);
}

TESSALY_DB_TEST_SUITE(ListsBehindAProxy);
