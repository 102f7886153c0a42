// The meal-count summary from the main window over the February fixture: every mode's
// cells typed by hand, in the grid, the printed report and the workbook; the cut of long
// keys; the edges of days, months and meal periods; and the run's own mode and period.
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include "app/mainwindow.h"
#include "core/gbktext.h"
#include "core/mealcount.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/scratchtable.h"
#include "core/summaryrun.h"
#include "february_fixture.h"
#include "reports/printxfhz.h"
#include "reports/selectxfhz.h"
#include "ui/formhelpers.h"
#include "xlsx_reader.h"

using namespace february;

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The rows of a mode over every day of February: the days named in `days` hold their
// cells, every other day its zeros.
QList<QStringList> FebruaryDays(const QMap<int, const char*>& days, const char* zeros, bool weekday)
{
    // Walks from 2024-02-01 until the month changes, which gives 29 rows in the leap year. Each
    // day missing from `days` gets the `zeros` cells. The weekday column follows the date only
    // when `weekday` is set, as in the by-period mode.
    QList<QStringList> rows;
    for (QDate d(2024, 2, 1); d.month() == 2; d = d.addDays(1)) {
        QStringList row{d.toString(QStringLiteral("yyyy-MM-dd"))};
        if (weekday)
            row << WeekdayText(d);
        row << Cells(days.value(d.day(), zeros));
        rows << row;
    }
    return rows;
}

struct ModeCase {
    int mode;
    const char* status;  // the category in the status text
    QList<QStringList> rows;
};

// Hand counts over the ten 消费 records dated inside February: 1+2+4+8+512+16+32+64+1234+1234567825
// fen is 12345696.98. The 3 on 02-10 is that record's ExecCnt, while its day count stays 1. By
// department, the total leaves out 李'四's two records (0.02 and 5.12), giving 8 and 12345691.84. By
// terminal, it leaves out the 0.32 on terminal 9, giving 9 and 12345696.66. By period, 02-01
// 00:00:00 falls outside, so the total is 12345696.98 − 0.01 = 12345696.97.
QList<ModeCase> FebruaryCases()
{
    return {
        {kMealByDay, "按日期",
         FebruaryDays({{1, "1|0.01|1|0|0|0|0|0"},
                       {4, "2|0.06|0|1|1|0|0|0"},
                       {5, "1|0.08|0|0|1|0|0|0"},
                       {7, "1|5.12|1|0|0|0|0|0"},
                       {10, "1|0.16|0|0|0|3|0|0"},
                       {12, "1|0.32|0|0|0|0|1|0"},
                       {15, "1|0.64|0|0|0|0|0|1"},
                       {20, "1|12.34|1|0|0|0|0|0"},
                       {29, "1|12345678.25|1|0|0|0|0|0"}},
                      "0|0|0|0|0|0|0|0", false)
             + QList<QStringList>{Cells("合计：|10|12345696.98|4|1|2|3|1|1")}},
        {kMealByDepartment, "按部门",
         {Cells("一部|5|12345691.08|3|0|0|3|1|0"), Cells("O'Brien部|2|0.12|0|0|2|0|0|0"),
          Cells("第一后勤保障服务中心|1|0.64|0|0|0|0|0|1"), Cells("合计：|8|12345691.84|3|0|2|3|1|1")}},
        {kMealByTerminal, "按机号",
         {Cells("001|一楼大厅|5|13.11|2|0|2|0|0|1"), Cells("002|二楼|0|0|0|0|0|0|0|0"),
          Cells("003|三楼|4|12345683.55|2|1|0|3|0|0"), Cells("007|七号窗口|0|0|0|0|0|0|0|0"),
          Cells("合计：||9|12345696.66|4|1|2|3|0|1")}},
        {kMealByPerson, "按个人",
         {Cells("000001(张三)|3|12345678.58|2|0|0|0|1|0"), Cells("000002(李'四)|2|5.14|1|1|0|0|0|0"),
          Cells("000003(O'Brien)|2|0.12|0|0|2|0|0|0"), Cells("000004(诸葛孔明卧龙|1|0.64|0|0|0|0|0|1"),
          Cells("000005(赵六)|1|0.16|0|0|0|3|0|0"), Cells("000006(钱七)|1|12.34|1|0|0|0|0|0"),
          Cells("合计：|10|12345696.98|4|1|2|3|1|1")}},
        {kMealByMonth, "按月份",
         {Cells("2024-02|10|12345696.98|4|1|2|3|1|1"), Cells("合计：|10|12345696.98|4|1|2|3|1|1")}},
        // 02-01 00:00:00 and 02-10 00:00:00 belong to the 夜宵 of the day before (the first is
        // outside the days); 02-15 13:00:00 counts in 中餐 only.
        {kMealByPeriod, "按时段",
         FebruaryDays({{4, "0|0|1|0.02|0|0|2|0.12|0.14"},
                       {7, "1|5.12|0|0|0|0|0|0|5.12"},
                       {9, "0|0|0|0|0|0|1|0.16|0.16"},
                       {12, "0|0|1|0.32|0|0|0|0|0.32"},
                       {15, "0|0|1|0.64|0|0|0|0|0.64"},
                       {20, "0|0|1|12.34|0|0|0|0|12.34"},
                       {29, "0|0|0|0|0|0|1|12345678.25|12345678.25"}},
                      "0|0|0|0|0|0|0|0|0", true)
             + QList<QStringList>{Cells("合计：||1|5.12|4|13.32|0|0|4|12345678.53|12345696.97")}},
    };
}

// Reads each cell's default-role data as text, straight from the grid's model.
QList<QStringList> GridRows(QTableView* grid)
{
    QList<QStringList> rows;
    QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells;
    }
    return rows;
}

// One line per row, with cells joined by "|". It returns a std::string so that a failed EXPECT_EQ
// prints both tables line by line.
std::string Joined(const QList<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

class MealCount : public FebruaryFixture {
protected:
    // Opens the condition form through the main window's N46 item. The result is whatever
    // FRmselectxfhz holds afterwards, so callers check it for null.
    tFRmselectxfhz* openConditions()
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N46"))));
        return FRmselectxfhz.data();
    }
    // Runs a search for the mode and the days from the main window; returns the print form.
    tfrmprintxfhz* search(int mode, const QDate& first = QDate(2024, 2, 1), const QDate& last = QDate(2024, 2, 29))
    {
        // Returns frmprintxfhz after the click. That is null when no print form has been opened,
        // as after a refused first search.
        tFRmselectxfhz* form = openConditions();
        if (!form)
            return nullptr;
        form->dtp1->setDate(first);
        form->dtp2->setDate(last);
        form->SetMode(mode);
        form->btnsearch->click();
        return frmprintxfhz.data();
    }
};

TEST_P(MealCount, EveryModeHoldsTheHandCountedCellsInTheGridTheReportAndTheWorkbook)
{
    // Each mode's expected rows are checked four ways: in the grid, in the status text, as lines
    // of the printed text and as rows of the exported workbook.
    for (const ModeCase& c : FebruaryCases()) {
        SCOPED_TRACE(c.status);
        tfrmprintxfhz* print = search(c.mode);
        ASSERT_NE(print, nullptr);
        EXPECT_FALSE(FRmselectxfhz) << "the condition form closes after a search";
        EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)), Joined(c.rows));
        EXPECT_EQ(print->st->text().toStdString(),
                  (Q("统计日期：2024-02-01 至 2024-02-29 23:59:59              汇总类别:") + Q(c.status)).toStdString());

        print->btnPrint->click();
        const QString text = reports.lastText();
        // Each expected row must appear as one line of the layout text. PdfHasLine drops empty
        // cells such as the blank location of the terminal total.
        for (const QStringList& row : c.rows)
            EXPECT_TRUE(PdfHasLine(text, row)) << row.join(QLatin1Char('|')).toStdString() << "\n" << text.toStdString();
        // Every cell whole within its column on paper (the key 000004(诸葛孔明卧龙 too).
        ExpectCellsWithinTheirColumns(reports.printed().last().report, reports.printed().last().pdfPath);

        const QString path = home() + QStringLiteral("summary%1").arg(c.mode);
        // The file choice and the success prompt are queued before the click that raises them. The
        // test reads the result at the chosen name plus .xlsx.
        prompts.chooseFile(path).expect(PromptKind::Information, Q("导出成功！"));
        print->btnBTNexcel->click();
        const QList<XlsxSheet> book = ReadXlsx(path + QStringLiteral(".xlsx"));
        ASSERT_EQ(book.size(), 1);
        QList<QStringList> written;
        // Sheet row 0 is skipped; the remaining rows must equal the expected cells exactly.
        for (int r = 1; r < book[0].rows.size(); ++r)
            written << book[0].RowTexts(r);
        EXPECT_EQ(Joined(written), Joined(c.rows));
    }
}

TEST_P(MealCount, TheTransactionCountMatchesTheConsumptionListOfThePeriod)
{
    tfrmprintxfhz* print = search(kMealByDay);
    ASSERT_NE(print, nullptr);
    // Counts the February 消费 rows whose ryid has an ryxx row, over the same bounds as the search.
    // For the fixture that is 10, the count cell of the by-day total.
    const QString listed = QueryScalar(QStringLiteral("select count(*) from lssj a, ryxx b where a.ryid = b.ryid and "
                                                      "xfzl = ? and xfsj between ? and ?"),
                                       {Q("消费"), At(2, 1), At(2, 29, 23, 59, 59)});
    const QStringList totals = GridRows(print->rzdbgrd1).last();
    EXPECT_EQ(totals[1], listed);
}

TEST_P(MealCount, MonthsCoverThePeriodAndCountOnlyRecordsInsideIt)
{
    // From 01-20 to 03-05, the records of 01-31 23:59:59 (2.56) and 03-01 00:00:00 (1.28) join
    // February's ten. That gives 12 records and 12345696.98 + 2.56 + 1.28 = 12345700.82.
    tfrmprintxfhz* print = search(kMealByMonth, QDate(2024, 1, 20), QDate(2024, 3, 5));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)),
              Joined({Cells("2024-01|1|2.56|1|0|0|0|0|0"), Cells("2024-02|10|12345696.98|4|1|2|3|1|1"),
                      Cells("2024-03|1|1.28|1|0|0|0|0|0"), Cells("合计：|12|12345700.82|6|1|2|3|1|1")}));
}

TEST_P(MealCount, ConditionsNarrowTheRecordsAndBindQuotedValues)
{
    tFRmselectxfhz* form = openConditions();
    ASSERT_NE(form, nullptr);
    form->dtp1->setDate(QDate(2024, 2, 1));
    form->dtp2->setDate(QDate(2024, 2, 29));
    form->SetMode(kMealByMonth);
    // kDeptQuote contains a quote, yet its two records (0.04 and 0.08) must still be found, giving
    // 2 and 0.12.
    form->cbbmmc->setCurrentText(kDeptQuote);
    form->btnsearch->click();
    ASSERT_NE(frmprintxfhz, nullptr);
    EXPECT_EQ(Joined(GridRows(frmprintxfhz->rzdbgrd1).mid(0, 1)), Joined({Cells("2024-02|2|0.12|0|0|2|0|0|0")}));

    form = openConditions();
    form->dtp1->setDate(QDate(2024, 2, 1));
    form->dtp2->setDate(QDate(2024, 2, 29));
    form->SetMode(kMealByMonth);
    // G1 holds only terminal 003 and the terminal field says 3, so the month row matches the 003
    // row of the by-terminal case.
    form->cbfz->setCurrentText(QStringLiteral("G1"));
    form->edtjh->setText(QStringLiteral("3"));
    form->btnsearch->click();
    EXPECT_EQ(Joined(GridRows(frmprintxfhz->rzdbgrd1).mid(0, 1)), Joined({Cells("2024-02|4|12345683.55|2|1|0|3|0|0")}));
}

TEST_P(MealCount, ANoMatchLeavesTheOpenPrintFormAndItsTableAsTheyWere)
{
    tfrmprintxfhz* print = search(kMealByMonth);
    ASSERT_NE(print, nullptr);
    const std::string before = Joined(GridRows(print->rzdbgrd1));
    // The warning is queued before the search that raises it; February 2023 holds no records.
    prompts.expect(PromptKind::Warning, Q("该条件下无查询消费记录"), Q("提示"));
    tFRmselectxfhz* form = openConditions();
    form->dtp1->setDate(QDate(2023, 2, 1));
    form->dtp2->setDate(QDate(2023, 2, 28));
    form->btnsearch->click();
    EXPECT_TRUE(FRmselectxfhz) << "the condition form stays open";
    EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)), before);
    form->close();
}

TEST_P(MealCount, AnEmptyMasterTableIsRefusedWithItsOwnMessage)
{
    // With jhsz emptied, the by-terminal search is refused. No print form exists yet in this test,
    // so search returns null.
    ExecCommand(QStringLiteral("delete from jhsz"));
    prompts.expect(PromptKind::Warning, Q("无机号信息可统计"), Q("提示"));
    EXPECT_EQ(search(kMealByTerminal), nullptr);
    EXPECT_TRUE(FRmselectxfhz);
    FRmselectxfhz->close();
}

TEST_P(MealCount, ATerminalListThatIsNoListIsRefusedAndNothingRuns)
{
    tFRmselectxfhz* form = openConditions();
    ASSERT_NE(form, nullptr);
    // The empty item between the commas makes the list invalid, and no print form is created.
    form->edtjh->setText(QStringLiteral("1,,3"));
    prompts.expect(PromptKind::Warning, Q("机号输入有误，多机以逗号分开(1,2)"), Q("提示"));
    form->btnsearch->click();
    EXPECT_EQ(frmprintxfhz, nullptr);
    form->close();
}

TEST_P(MealCount, TheDefaultsAreTheCurrentMonthAndTheFirstMode)
{
    tFRmselectxfhz* form = openConditions();
    ASSERT_NE(form, nullptr);
    // The fixture's clock stands at 2024-03-05, so the default period is all of March.
    EXPECT_EQ(form->dtp1->date(), QDate(2024, 3, 1));
    EXPECT_EQ(form->dtp2->date(), QDate(2024, 3, 31));
    EXPECT_EQ(form->me1->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(form->me2->text(), QStringLiteral("23:59:59"));
    EXPECT_EQ(form->cbbmmc->currentText(), Q("<所有部门信息>"));
    EXPECT_EQ(form->cbfz->currentText(), Q("<全部>"));
    EXPECT_EQ(form->Mode(), kMealByDay);
    form->close();
}

TEST_P(MealCount, LeavingDuringTheFirstSliceKeepsTheEarlierResultAndWritesNothing)
{
    tfrmprintxfhz* print = search(kMealByMonth);
    ASSERT_NE(print, nullptr);
    const std::string before = Joined(GridRows(print->rzdbgrd1));
    tFRmselectxfhz* form = openConditions();
    form->dtp1->setDate(QDate(2024, 1, 1));
    form->dtp2->setDate(QDate(2024, 3, 31));
    form->SetMode(kMealByDay);
    // The click on "离 开" waits in the queue until the window handles events after the first slice.
    QMetaObject::invokeMethod(form->btnclose, &QPushButton::click, Qt::QueuedConnection);
    form->btnsearch->click();
    // After the stop, the grid, the stored run's kind and the re-enabled search button all still
    // reflect the earlier by-month search.
    EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)), before);
    EXPECT_EQ(frmprintxfhz->Run().sumKind, kMealByMonth);
    EXPECT_TRUE(form->btnsearch->isEnabled());
    print->ShowRun(print->Run());  // the table itself is the earlier one
    EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)), before);
    QStringList scratch;
    // Gathers the report connection's tables whose names begin with "temp" in any case. The only
    // one expected is TempTab, so the stopped run left none of its own.
    for (const QString& table : TableNames(ReportConnection()))
        if (table.startsWith(QStringLiteral("temp"), Qt::CaseInsensitive))
            scratch << table;
    EXPECT_EQ(scratch.join(QLatin1Char(',')).toStdString(), "TempTab") << "no table is left by the stopped run";
}

TEST_P(MealCount, TheResultTableIsPrivateToTheReportConnection)
{
    ASSERT_NE(search(kMealByMonth), nullptr);
    // Checked on the main connection, where the table built on the report connection must not be
    // visible.
    EXPECT_FALSE(TableExists(QString::fromLatin1(kMealCountTable))) << "the main connection never sees it";
}

TEST_P(MealCount, TheMenuItemsOpenNothingWithoutTheRight)
{
    // N24 opens nothing while N46 is disabled, and it opens the condition form once N46 is enabled
    // again.
    main->item(QStringLiteral("N46"))->setEnabled(false);
    ClickItem(main->item(QStringLiteral("N24")));
    EXPECT_FALSE(FRmselectxfhz);
    main->item(QStringLiteral("N46"))->setEnabled(true);
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N24"))));
    ASSERT_TRUE(FRmselectxfhz);
    FRmselectxfhz->close();
}

TEST_P(MealCount, ARunOfAnotherSummaryLeavesTheOpenPrintFormsModeAndPeriod)
{
    tfrmprintxfhz* print = search(kMealByDay);
    ASSERT_NE(print, nullptr);
    // A deposit summary by person over another period, as its run hands itself over.
    PublishSummaryRun({1, At(1, 1), At(1, 31, 23, 59, 59), QStringLiteral("tempzjkhzgr1")});
    // After another summary's run (kind 1, over January) is published, the open form must still
    // print its own by-day title and February period.
    print->btnPrint->click();
    const QString text = reports.lastText();
    EXPECT_TRUE(text.contains(Q("消费流水汇总表(按日期)")));
    EXPECT_TRUE(text.contains(Q("2024-02-01 至 2024-02-29 23:59:59"))) << text.toStdString();
    EXPECT_TRUE(print->st->text().endsWith(Q("汇总类别:按日期")));
}

TEST_P(MealCount, ARunWhileAListAndALongPrintFormAreOpenReplacesTheTable)
{
    // Adds 300 more 消费 rows at 2024-03-05 08:00:00 plus i seconds, with bs from 1000. They fall
    // outside both searches below.
    for (int i = 0; i < 300; ++i)
        ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, xfsj, bs, xffs, xfzl, ExecCnt) "
                                   "values (1, '000001', 1, 1, ?, ?, ?, ?, 0)"),
                    {At(3, 5, 8).addSecs(i), 1000 + i, Q("正常消费"), Q("消费")});
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N9"))));  // today's 300 records, partly read
    tfrmprintxfhz* print = search(kMealByDay, QDate(2023, 1, 25), QDate(2024, 2, 28));
    ASSERT_NE(print, nullptr);
    // From 2023-01-25 to 2024-02-28 is 7 + 334 + 31 + 28 = 400 days; with the total row that makes
    // 401.
    EXPECT_EQ(print->rzdbgrd1->model()->rowCount(), 401);
    // The second search reuses the same print form and replaces its table with the by-month
    // result.
    ASSERT_EQ(search(kMealByMonth), print);
    EXPECT_EQ(Joined(GridRows(print->rzdbgrd1)),
              Joined({Cells("2024-02|10|12345696.98|4|1|2|3|1|1"), Cells("合计：|10|12345696.98|4|1|2|3|1|1")}));
}

TEST_P(MealCount, EachConnectionHasItsOwnResultTableAndNoOtherSeesIt)
{
    QSqlDatabase first = OpenDatabaseLike(DM_main().acn, QStringLiteral("workstation1"));
    QSqlDatabase second = OpenDatabaseLike(DM_main().acn, QStringLiteral("workstation2"));
    QSqlDatabase third = OpenDatabaseLike(DM_main().acn, QStringLiteral("workstation3"));
    const QString table = QString::fromLatin1(kMealCountTable);
    // Builds a meal count over February with no extra condition on one connection and writes it to
    // that connection's scratch table. The ASSERT inside returns from the lambda only.
    auto build = [&](const QSqlDatabase& connection, int mode) {
        const SummarySnapshot snapshot(SnapshotKind::Consumption, At(2, 1), At(2, 29, 23, 59, 59),
                                       BoundSql{QStringLiteral(" and 1=1"), {}});
        const MealCountBuild result =
            BuildMealCount(connection, snapshot, mode, QDate(2024, 2, 1), QDate(2024, 2, 29), {}, {});
        ASSERT_EQ(result.outcome, MealCountOutcome::Built);
        WriteScratchTable(connection, table, result.table.columns, result.table.rows);
    };
    build(first, kMealByMonth);
    build(second, kMealByDay);
    // By month gives February plus the total row, 2 rows; by day gives 29 days plus the total, 30
    // rows.
    EXPECT_EQ(ReadScratchTable(first, table, MealCountColumns(kMealByMonth)).rows.size(), 2);
    EXPECT_EQ(ReadScratchTable(second, table, MealCountColumns(kMealByDay)).rows.size(), 30);
    EXPECT_FALSE(TableExists(third, table));
    // Dropping temp tables through the third connection must leave the first connection's 2 rows
    // in place.
    DropTempTables(third);  // another workstation's sweep
    EXPECT_EQ(ReadScratchTable(first, table, MealCountColumns(kMealByMonth)).rows.size(), 2);
    for (QSqlDatabase* connection : {&first, &second, &third})
        CloseDatabase(*connection);
}

TEST_P(MealCount, TheReportByPeriodHeadsEachPeriodOverItsCountAndAmount)
{
    tfrmprintxfhz* print = search(kMealByPeriod);
    ASSERT_NE(print, nullptr);
    print->btnPrint->click();
    const QString text = reports.lastText();
    EXPECT_TRUE(text.contains(QRegularExpression(Q("早餐\\s+中餐\\s+晚餐\\s+夜宵")))) << text.toStdString();
    // The header row must show 星期 followed by four 人次/金额 pairs.
    EXPECT_TRUE(text.contains(QRegularExpression(Q("星期\\s+(人次\\s+金额\\s+){3}人次\\s+金额"))));
}

TEST_P(MealCount, ThePrintFormsSearchRunsAgainIntoTheSameForm)
{
    tfrmprintxfhz* print = search(kMealByMonth);
    ASSERT_NE(print, nullptr);
    // btn1 reopens the condition form, and its search must fill this same print form.
    print->btn1->click();
    ASSERT_TRUE(FRmselectxfhz);
    FRmselectxfhz->dtp1->setDate(QDate(2024, 2, 1));
    FRmselectxfhz->dtp2->setDate(QDate(2024, 2, 29));
    FRmselectxfhz->SetMode(kMealByDepartment);
    FRmselectxfhz->btnsearch->click();
    EXPECT_EQ(frmprintxfhz.data(), print);
    EXPECT_TRUE(print->st->text().endsWith(Q("汇总类别:按部门")));
    // Three department rows plus the total row.
    EXPECT_EQ(print->rzdbgrd1->model()->rowCount(), 4);
}

TESSALY_DB_TEST_SUITE(MealCount);

TEST(GbkText, KeysAreCutToTheColumnsBytesWithoutSplittingACharacter)
{
    // 20 bytes hold "000004(" (7 bytes) and 诸葛孔明卧龙 (6 × 2 = 12), 19 in all; adding 先 would make
    // 21. The 😀x cases show the emoji taking 4 bytes: a limit of 3 keeps nothing, while 5 keeps
    // the emoji and x.
    const struct {
        const char* text;
        int bytes;
        const char* cut;
    } cases[] = {
        {"000004(诸葛孔明卧龙先生)", 20, "000004(诸葛孔明卧龙"},
        {"第一后勤保障服务中心食堂", 20, "第一后勤保障服务中心"},
        {"O'Brien部", 20, "O'Brien部"},
        {"abc", 2, "ab"},
        {"a张", 2, "a"},
        {"😀x", 3, ""},
        {"😀x", 5, "😀x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutToGbkWidth(Q(c.text), c.bytes).toStdString(), std::string(c.cut)) << c.text;
        // Whatever the cut returns must itself measure within the byte limit.
        EXPECT_LE(GbkWidth(CutToGbkWidth(Q(c.text), c.bytes)), c.bytes);
    }
}

TEST(GbkText, CaptionsAreCutToTheColumnsCharactersWithoutSplittingOne)
{
    // Counted in characters, not UTF-16 units, so 😀 counts as one and "a😀b" cut to 2 keeps "a😀".
    // The first case keeps eight spaces and twelve characters and drops 补贴：.
    const struct {
        const char* text;
        int characters;
        const char* cut;
    } cases[] = {
        {"        第一后勤保障服务中心食堂补贴：", 20, "        第一后勤保障服务中心食堂"},
        {"第一后勤保障服务中心食堂补贴", 20, "第一后勤保障服务中心食堂补贴"},
        {"abc", 2, "ab"},
        {"a😀b", 2, "a😀"},
        {"😀😀😀", 2, "😀😀"},
        {"", 20, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutToCharacters(Q(c.text), c.characters).toStdString(), std::string(c.cut)) << c.text;
}
