// The account reconciliation from the main window: every account's records against its
// balances, the abnormal accounts first by ascending difference, on both back ends.
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/mainwindow.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/transaction.h"
#include "ui/formhelpers.h"
#include "programtest.h"
#include "core/mealcount.h"
#include "reports/bb.h"
#include "reports/printxfhz.h"
#include "reports/selectxfhz.h"
#include "reports/yczmfx.h"
#include "xlsx_reader.h"

namespace {

// Seeds accounts and their records straight into ryxx and lssj, opens the reconciliation form
// through the report centre's F3 link, runs it, and compares the grid's rows as pipe-joined cells.
// Each Case holds its balances and record amounts in fen. addAccount derives the card number, ryid
// and person number from the index it is given, so the expected card column depends on that index.
// The tests cover the ordering of abnormal rows, a single typed card, export, the life of temp1 on
// the report connection, leaving mid-run, and an open meal-count print form that must keep its
// table.
QString Q(const char* text) { return QString::fromUtf8(text); }

// One account of the table and its records.
struct Case {
    const char* name;
    int cash;     // rfye, fen
    int subsidy;  // Mrfye
    int deposit;  // yj
    QList<std::pair<const char*, int>> records;  // xffs, xfje in fen (withdrawals negative)
    // Compared only in the ordering test; tests that check their rows by hand pass an empty
    // string.
    const char* expected;  // 卡号|余额|押金|换卡交费|增款|减款|消费|状态|差额
};

// The index zero-padded to six digits, e.g. 7 gives "000007", which is the 卡号 the expected rows
// start with.
QString Card(int index) { return QStringLiteral("%1").arg(index, 6, 10, QLatin1Char('0')); }

// Picks the xfzl group stored with a record: the listed withdrawal kinds give 减款, the listed
// consumption kinds give 消费, and every other kind, such as 现金交费, 开户押金 or 换卡交费, falls through to
// 增款.
QString GroupOf(const QString& kind)
{
    static const QStringList withdrawals = {Q("补贴扣除"), Q("现金提取"), Q("退还余额"), Q("退还押金")};
    static const QStringList consumption = {Q("正常消费"), Q("补贴消费"), Q("计时进入"), Q("计时退出"),
                                            Q("计次消费"), Q("现金记账"), Q("计次记账"), Q("因错退还")};
    if (withdrawals.contains(kind)) return Q("减款");
    if (consumption.contains(kind)) return Q("消费");
    return Q("增款");
}

}  // namespace

class Reconciliation : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // If the base SetUp skipped the test or failed, no login is attempted.
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
    }

    // Writes one ryxx row (ryid index*10, rfzt 32, person number P<index>, department 一部, the
    // three balances converted from fen), then one lssj row for each record, in list order.
    void addAccount(int index, const Case& c)
    {
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, rfye, Mrfye, yj) "
                                   "values (?, 32, ?, ?, ?, ?, ?, ?, ?)"),
                    {index * 10, QStringLiteral("P%1").arg(index), Q(c.name), Card(index), Q("一部"),
                     Money::FromFen(c.cash), Money::FromFen(c.subsidy), Money::FromFen(c.deposit)});
        // bs numbers the account's records from 1 in list order; every record carries the same
        // time, 2024-02-01 08:00.
        int bs = 0;
        // Amounts are stored as given, so withdrawals arrive already negative; xfjh and rfye are 0
        // and the administrator is the operator.
        for (const auto& [kind, fen] : c.records)
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                       "values (?, ?, 0, ?, 0, ?, ?, ?, ?, ?, 0)"),
                        {index * 10, Card(index), Money::FromFen(fen), QDateTime(QDate(2024, 2, 1), QTime(8, 0)), ++bs,
                         Q(kind), GroupOf(Q(kind)), Admin()});
    }

    // The reconciliation from the report centre's hidden link 异常帐目分析 (F3 shows it).
    Tfrmyczmfx* open()
    {
        // A failed click is recorded by the expectation, and the null check below then ends the
        // call.
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("btnt4"))));
        tfrmbb* centre = frmbb.data();
        if (!centre) return nullptr;
        QApplication::setActiveWindow(centre);
        QTest::keyClick(centre, Qt::Key_F3);
        // The link must be visible after F3; otherwise the click below would not open the form.
        EXPECT_TRUE(centre->lbl->isVisibleTo(centre));
        QTest::mouseClick(centre->lbl, Qt::LeftButton);
        // Null if the click created no form, which each caller asserts against.
        return frmyczmfx.data();
    }

    // Reads the grid's model, not its painted cells, so a row reads like
    // "000001|50|0|0|100|20|30|正常|0"; an empty model gives an empty list.
    static QStringList rows(Tfrmyczmfx* form)
    {
        QStringList texts;
        QAbstractItemModel* model = form->rzdbgrd1->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
            texts << cells.join(QLatin1Char('|'));
        }
        return texts;
    }
};

TEST_P(Reconciliation, EveryAccountIsComparedExactlyAndTheAbnormalOnesComeFirstByDifference)
{
    // Worked example: 甲 should keep 100 − 20 − 30 = 50 and does, so 差额 is 0; 乙 keeps 60, 60 − 50 =
    // 10, hence 异常. For 壬, 20 + 3 × 0.1 = 20.3 added, less 0.1 + 0.2 = 0.3 consumed, gives exactly
    // the 20 kept.
    const QList<Case> cases = {
        // 现金交费 100, 正常消费 30, 现金提取 −20 against 50: as recorded.
        {"甲", 5000, 0, 0, {{"现金交费", 10000}, {"正常消费", 3000}, {"现金提取", -2000}},
         "000001|50|0|0|100|20|30|正常|0"},
        // The same with 60 kept: 10 more than the records explain.
        {"乙", 6000, 0, 0, {{"现金交费", 10000}, {"正常消费", 3000}, {"现金提取", -2000}},
         "000002|60|0|0|100|20|30|异常|10"},
        // Subsidy and cash balances are compared as one sum.
        {"丙", 0, 5000, 0, {{"单位补贴", 8000}, {"补贴消费", 3000}}, "000003|50|0|0|80|0|30|正常|0"},
        // 因错退还 counts in 增款 and lowers the consumption.
        {"丁", 7500, 0, 0, {{"现金交费", 10000}, {"正常消费", 3000}, {"因错退还", 500}}, "000004|75|0|0|105|0|30|正常|0"},
        // Deposits in and out change nothing; the deposit column shows yj.
        {"戊", 5000, 0, 2000, {{"现金交费", 5000}, {"开户押金", 2000}, {"退还押金", -2000}}, "000005|50|20|0|50|0|0|正常|0"},
        // Count-card and booked consumption change nothing.
        {"己", 4000, 0, 0, {{"现金交费", 4000}, {"计次消费", 500}, {"现金记账", 700}, {"计次记账", 300}},
         "000006|40|0|0|40|0|0|正常|0"},
        // Less kept than recorded: a negative difference, first of all.
        {"庚", 1000, 0, 0, {{"现金交费", 3000}}, "000007|10|0|0|30|0|0|异常|-20"},
        // The card fee is shown, not compared; 补贴扣除 and 退还余额 count by their amount.
        {"辛", 2000, 0, 0, {{"现金交费", 10000}, {"换卡交费", 1000}, {"补贴扣除", -5000}, {"退还余额", -3000}},
         "000008|20|0|10|100|80|0|正常|0"},
        // Device top-ups and timed consumption; tenths that binary fractions cannot hold add up exactly.
        {"壬", 2000, 0, 0,
         {{"设备充值", 2000}, {"设备充值", 10}, {"设备充值", 10}, {"设备充值", 10}, {"计时进入", 10}, {"计时退出", 20}},
         "000009|20|0|0|20.3|0|0.3|正常|0"},
        // No record at all.
        {"癸", 0, 0, 0, {}, "000010|0|0|0|0|0|0|正常|0"},
    };
    // Case k is added with index k + 1, so cases[6] (庚) gets card 000007.
    for (int i = 0; i < cases.size(); ++i) addAccount(i + 1, cases[i]);

    Tfrmyczmfx* form = open();
    ASSERT_NE(form, nullptr);
    // The prompt is announced before the click because the run ends with the 处理完毕 information box.
    prompts.expect(PromptKind::Information, Q("处理完毕"), Q("信息"));
    form->BitBtn1->click();
    // Abnormal rows come first by ascending difference: 庚 at −20, then 乙 at 10. The normal rows
    // follow in card order.
    const QStringList expected = {cases[6].expected, cases[1].expected, cases[0].expected, cases[2].expected,
                                  cases[3].expected, cases[4].expected, cases[5].expected, cases[7].expected,
                                  cases[8].expected, cases[9].expected};
    // The whole grid is compared as one newline-joined string, so a failure shows every row at
    // once.
    EXPECT_EQ(rows(form).join(QLatin1Char('\n')).toStdString(), QStringList(expected).join(QLatin1Char('\n')).toStdString());
}

TEST_P(Reconciliation, ATypedCardChecksItsAccountAloneAndAnUnknownCardFindsNobody)
{
    addAccount(1, {"甲", 5000, 0, 0, {{"现金交费", 5000}}, ""});
    // 乙 keeps 1 with no record behind it, so its only row reads difference 1, 异常.
    addAccount(2, {"乙", 100, 0, 0, {}, ""});
    Tfrmyczmfx* form = open();
    ASSERT_NE(form, nullptr);
    form->Edit1->setText(QStringLiteral("000002"));
    prompts.expect(PromptKind::Information, Q("处理完毕"), Q("信息"));
    QApplication::setActiveWindow(form);
    form->rzdbgrd1->setFocus();
    // F4 runs the analysis like BitBtn1 even when pressed on the focused grid; only the typed card
    // 000002 is analysed.
    QTest::keyClick(form->rzdbgrd1, Qt::Key_F4);  // the form's key, also while the grid has the focus
    EXPECT_EQ(rows(form).join(QLatin1Char('\n')).toStdString(), "000002|1|0|0|0|0|0|异常|1");

    // Card 000009 belongs to nobody: a warning comes instead of the result, no rows are shown, and
    // no temp1 table is left on the report connection.
    form->Edit1->setText(QStringLiteral("000009"));
    prompts.expect(PromptKind::Warning, Q("当前无可供分析人员"), Q("提示"));
    form->BitBtn1->click();
    EXPECT_TRUE(rows(form).isEmpty());
    EXPECT_FALSE(TableExists(ReportConnection(), QStringLiteral("temp1")));
    // With no result table, F5 warns instead of asking for a file.
    prompts.expect(PromptKind::Warning, Q("无帐目分析表可供导出"), Q("提示"));
    QTest::keyClick(form, Qt::Key_F5);
}

TEST_P(Reconciliation, TheResultIsExportedAndStaysPrivateToTheReportConnectionUntilTheFormCloses)
{
    // A name with a quote must not disturb the insert or the run.
    addAccount(1, {"O'Brien", 5000, 0, 0, {{"现金交费", 5000}}, ""});
    addAccount(2, {"乙", 100, 0, 0, {}, ""});
    Tfrmyczmfx* form = open();
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("处理完毕"), Q("信息"));
    form->BitBtn1->click();
    // temp1 is visible only on the report connection: neither the main connection acn nor a third
    // connection opened like it sees the table.
    EXPECT_TRUE(TableExists(ReportConnection(), QStringLiteral("temp1")));
    EXPECT_FALSE(TableExists(DM_main().acn, QStringLiteral("temp1")));
    QSqlDatabase other = OpenDatabaseLike(DM_main().acn, QStringLiteral("third"));
    EXPECT_FALSE(TableExists(other, QStringLiteral("temp1")));
    CloseDatabase(other);

    // chooseFile answers the save dialog with this path. The sheet holds the header and the two
    // rows, with abnormal 000002 first.
    const QString file = home() + QStringLiteral("yczm.xlsx");
    prompts.chooseFile(file);
    prompts.expect(PromptKind::Information, Q("导出成功！"));
    form->BitBtn2->click();
    const QList<XlsxSheet> book = ReadXlsx(file);
    ASSERT_EQ(book.size(), 1);
    ASSERT_EQ(book[0].rows.size(), 3);
    EXPECT_EQ(book[0].RowTexts(0).join(QLatin1Char('|')).toStdString(), "卡号|余额|押金|换卡交费|增款|减款|消费|状态|差额");
    EXPECT_EQ(book[0].RowTexts(1).join(QLatin1Char('|')).toStdString(), "000002|1|0|0|0|0|0|异常|1");
    EXPECT_EQ(book[0].RowTexts(2).join(QLatin1Char('|')).toStdString(), "000001|50|0|0|50|0|0|正常|0");

    QApplication::setActiveWindow(form);
    // F8 closes the form, which clears the guarded pointer and drops temp1.
    QTest::keyClick(form, Qt::Key_F8);
    EXPECT_TRUE(frmyczmfx.isNull());
    EXPECT_FALSE(TableExists(ReportConnection(), QStringLiteral("temp1")));
}

TEST_P(Reconciliation, LeavingDuringTheFirstBatchStopsTheRunAndLeavesNoTable)
{
    {
        Transaction transaction;
        // Twenty accounts more than one batch guarantee a second batch, so the form serves events
        // after the first. The inserts commit together in one transaction.
        for (int i = 1; i <= kReconciliationBatch + 20; ++i)
            ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, ryxm, rfkh, rfye) values (?, 32, ?, ?, 1)"),
                        {i, QStringLiteral("p%1").arg(i), Card(i)});
        transaction.Commit();
    }
    Tfrmyczmfx* form = open();
    ASSERT_NE(form, nullptr);
    // The window is served between batches: 离开 is clicked during the first one.
    QTimer::singleShot(0, form->BitBtn3, &QPushButton::click);
    form->BitBtn1->click();
    EXPECT_TRUE(frmyczmfx.isNull());
    EXPECT_FALSE(TableExists(ReportConnection(), QStringLiteral("temp1")));
}

TEST_P(Reconciliation, AnOpenMealCountPrintFormKeepsItsTableThroughAnAnalysis)
{
    addAccount(1, {"甲", 0, 0, 0, {{"正常消费", 300}}, ""});
    // N46 opens the meal-count selector; a monthly search over February opens the print form,
    // which reads kMealCountTable from the report connection.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N46"))));
    tFRmselectxfhz* meals = FRmselectxfhz.data();
    ASSERT_NE(meals, nullptr);
    meals->dtp1->setDate(QDate(2024, 2, 1));
    meals->dtp2->setDate(QDate(2024, 2, 29));
    meals->SetMode(kMealByMonth);
    meals->btnsearch->click();
    ASSERT_FALSE(frmprintxfhz.isNull());

    Tfrmyczmfx* form = open();
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("处理完毕"), Q("信息"));
    form->BitBtn1->click();
    form->BitBtn3->click();
    // Lets the close requested by 离开 finish before the pointer is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frmyczmfx.isNull());
    // The analysis and its cleanup must leave the meal-count table in place: it still reads with
    // the monthly columns, and printing still gives the monthly summary.
    EXPECT_TRUE(TableExists(ReportConnection(), QString::fromLatin1(kMealCountTable)));
    EXPECT_NO_THROW(ReadScratchTable(ReportConnection(), QString::fromLatin1(kMealCountTable), MealCountColumns(kMealByMonth)));
    frmprintxfhz->btnPrint->click();
    EXPECT_TRUE(reports.lastText().contains(Q("消费流水汇总表(按月份)")));
}

TESSALY_DB_TEST_SUITE(Reconciliation);
