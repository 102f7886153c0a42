// The deposit summary from the main window over the February fixture: the three modes'
// cells typed by hand, in the grid, the printed report and the workbook; the run's own
// result table on the report connection; leaving during a run.
#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "app/mainwindow.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "core/transaction.h"
#include "february_fixture.h"
#include "core/mealcount.h"
#include "reports/printxfhz.h"
#include "reports/bb.h"
#include "reports/printzjkhz.h"
#include "reports/selectxfhz.h"
#include "reports/selectzjk.h"
#include "reports/selectzjkhz.h"
#include "reports/zjk.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "xlsx_reader.h"

using namespace february;

namespace {

// Shorthand for turning the UTF-8 literals below into QString.
QString Q(const char* text) { return QString::fromUtf8(text); }

// The grid heads after the key column, joined with '|' the way grid() joins them; each mode's own
// first head goes in front. One head holds a single quote and is compared exactly as written.
const char* const kHeads = "现金交费|单位补贴|因错退还|充次交费|补'款(旧)|开户押金|补贴扣除|现金提取|充值次数|增款|减款";

// What a mode must show: the rows of the grid (those named; every row when `allRows`), the
// number of rows, and the printed lines.
struct ModeCase {
    DepositSumMode mode;
    const char* keyHead;   // the grid's first head
    // Counts data rows only; the head line that grid() adds makes the list one longer.
    int rowCount;
    QList<const char*> rows;  // grid rows, "key|kinds...|充值次数|增款|减款"
    const char* title;
    const char* printHead;
    QList<const char*> printed;  // rows the report prints, "key|count|deposits|withdrawals"
};

}  // namespace

// Adds helpers on top of FebruaryFixture. They open the deposit summary's condition form from menu
// item N47, run it with a mode and period, read a result grid as '|'-joined lines and list the
// run's scratch tables.
class DepositSummary : public FebruaryFixture {
protected:
    void SetUp() override
    {
        FebruaryFixture::SetUp();
        // Skipped or fatally failed set-up means no usable database, so the extra insert is not
        // attempted.
        if (IsSkipped() || HasFatalFailure()) return;
        // An opening-deposit kind, so that its by-person column shows the accounts' deposits.
        ExecCommand(QStringLiteral("insert into zjlb (code, name, lb, memo) values (8, ?, ?, 1)"),
                    {Q("开户押金"), Q("增款")});
    }

    // The condition form from the menu item, set to February and the mode.
    tFRmselectzjkhz* conditions(DepositSumMode mode, const QDate& from = QDate(2024, 2, 1),
                                const QDate& to = QDate(2024, 2, 29))
    {
        // If the click opens no form, null is returned and the callers assert on it. rgItems is
        // indexed by the mode's integer value, so DepositSumMode's order must follow the radio
        // buttons.
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N47"))));
        tFRmselectzjkhz* form = FRmselectzjkhz.data();
        if (!form) return nullptr;
        form->dtp1->setDate(from);
        form->dtp2->setDate(to);
        form->rgItems[int(mode)]->setChecked(true);
        return form;
    }

    // A successful search hides the condition form. The print form is then taken from
    // FRMprintzjkhz and may be null, which callers assert against.
    tFRMprintzjkhz* run(DepositSumMode mode, const QDate& from = QDate(2024, 2, 1), const QDate& to = QDate(2024, 2, 29))
    {
        tFRmselectzjkhz* form = conditions(mode, from, to);
        if (!form) return nullptr;
        form->btnsearch->click();
        EXPECT_FALSE(form->isVisible());
        return FRMprintzjkhz.data();
    }

    // Entry 0 is the head line and each later entry is one model row, so for N data rows the list
    // holds N + 1 entries.
    static QStringList grid(QTableView* view)
    {
        QStringList rows;
        QAbstractItemModel* model = view->model();
        QStringList heads;
        for (int c = 0; c < model->columnCount(); ++c) heads << model->headerData(c, Qt::Horizontal).toString();
        rows << heads.join(QLatin1Char('|'));
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Collects the report connection's tables whose names start with tempzjkhz. Tests count them
    // to see that a new run replaces its table, that closing drops it, and that a refused search
    // writes none.
    QStringList scratchTables()
    {
        QStringList tables;
        for (const QString& table : TableNames(ReportConnection()))
            if (table.startsWith(QStringLiteral("tempzjkhz"))) tables << table;
        return tables;
    }
};

TEST_P(DepositSummary, EachModeHoldsExactlyTheHandCountedCellsInGridReportAndWorkbook)
{
    // Two namesakes, told apart by their cards only: the person key is never cut.
    for (int ryid : {101, 102})
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, yj, CardType) "
                                   "values (?, 32, ?, ?, ?, ?, 0, ?)"),
                    {ryid, QStringLiteral("P%1").arg(ryid), Q("司马相如子长"), QStringLiteral("000%1").arg(ryid),
                     kDeptOne, Q("计费卡")});
    // Cells counted by hand from the fixture. The last two columns hold each row's deposits and
    // withdrawals, and the month's row is their sum over people: withdrawals -2621.44 - 5242.88 -
    // 12.34 - 31457.28 = -39333.94. Deposits 42444.8 + 675.84 + 12347029.93 + 167772.16 + 81.92 =
    // 12558004.65.
    const QList<ModeCase> cases = {
        {DepositSumMode::ByDay, "日期", 29,
         {"2024-02-01|10.24|0|0|0|0|0|0|0|0|10.24|0",
          "2024-02-03|0|0|0|81.92|0|0|0|0|10|81.92|0",
          "2024-02-06|0|0|0|0|0|327.68|0|0|0|327.68|0",
          "2024-02-09|0|0|0|0|0|0|0|0|0|0|0",  // the record of 02-10 00:00:00 counts on 02-10 only
          "2024-02-10|40.96|0|20.48|0|0|0|0|0|0|61.44|0",
          "2024-02-13|0|0|0|0|0|0|0|0|0|0|-31457.28",
          "2024-02-15|0|0|0|0|0|0|0|0|0|0|0",  // the record without a person counts nowhere
          "2024-02-20|12345678.25|0|0|0|0|0|0|0|0|12345678.25|0",
          "2024-02-29|167772.16|0|0|0|0|0|0|0|0|167772.16|0"},
         "增减款汇总表(按日期)", "增减日期",
         {"2024-02-10|0|61.44|0", "2024-02-20|0|12345678.25|0", "2024-02-29|0|167772.16|0"}},
        {DepositSumMode::ByPerson, "人员", 9,
         {"张三(000001)|10.24|163.84|0|0|41943.04|327.68|0|-2621.44|0|42444.8|-2621.44",
          "李'四(000002)|0|0|20.48|0|0|0|-5242.88|0|0|675.84|-5242.88",
          "O'Brien(000003)|12345719.21|0|0|0|0|0|0|-12.34|0|12347029.93|-12.34",
          "诸葛孔明卧龙先生(000004)|167772.16|0|0|0|0|0|0|0|0|167772.16|0",
          "司马相如子长(000101)|0|0|0|0|0|0|0|0|0|0|0", "司马相如子长(000102)|0|0|0|0|0|0|0|0|0|0|0",
          "赵六(000005)|0|0|0|81.92|0|0|0|0|10|81.92|0",
          "钱七(000006)|0|0|0|0|0|0|0|0|0|0|-31457.28",
          "孙八(000007)|0|0|0|0|0|0|0|0|0|0|0"},
         "增减款汇总表(按个人)", "人员姓名卡号",
         {"张三(000001)|0|42444.8|-2621.44", "O'Brien(000003)|0|12347029.93|-12.34", "赵六(000005)|10|81.92|0",
          "诸葛孔明卧龙先生(000004)|0|167772.16|0", "司马相如子长(000101)|0|0|0", "司马相如子长(000102)|0|0|0"}},
        {DepositSumMode::ByMonth, "月份", 1,
         {"2024-02|12513501.61|163.84|20.48|81.92|41943.04|327.68|-5242.88|-2633.78|10|12558004.65|-39333.94"},
         "增减款汇总表(按月份)", "月份", {"2024-02|10|12558004.65|-39333.94"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.title);
        tFRMprintzjkhz* form = run(c.mode);
        ASSERT_NE(form, nullptr);
        const QStringList rows = grid(form->rzdbgrd1);
        // One head line plus the mode's rows, so a missing or extra row fails here before any cell
        // is compared.
        ASSERT_EQ(rows.size(), c.rowCount + 1);
        EXPECT_EQ(rows[0].toStdString(), Q(c.keyHead).toStdString() + "|" + kHeads);
        for (const char* row : c.rows) EXPECT_TRUE(rows.contains(Q(row))) << row;
        // The status ends with the mode's own name, the three characters inside the title's
        // brackets, which start at index 7.
        const QString status = Q("统计日期2024-02-01 至 2024-02-29              汇总类别:") + Q(c.title).mid(7, 3);
        EXPECT_EQ(form->st->text().toStdString(), status.toStdString());

        form->btn1->click();
        ASSERT_FALSE(reports.printed().isEmpty());
        // Each mode prints with its own report layout, chosen by the mode.
        EXPECT_EQ(reports.printed().last().report.name.toStdString(),
                  std::string(c.mode == DepositSumMode::ByDay ? "prprtprprq"
                              : c.mode == DepositSumMode::ByPerson ? "prprtgr" : "prprtYF"));
        // Spaces are removed on both sides before matching, so layout padding does not matter. The
        // adjusted total is 12558004.65 less the 20.48 in the third kind column, which gives
        // 12557984.17.
        const QString text = WithoutSpaces(reports.lastText());
        for (const char* expected :
             {c.title, c.printHead, "合计增款", "合计减款", "测试公司", "统计时间：2024-02-01至2024-02-2923:59:59",
              "制表人：管理员", "列印日期：2024-03-05", "页码：1", "总充值次数：10", "总增款：12558004.65",
              "总增款-因错退还：12557984.17", "总减款：-39333.94", "电话号码：010-12345678", "地址：北京路1号"})
            EXPECT_TRUE(text.contains(WithoutSpaces(Q(expected)))) << expected << "\n" << text.toStdString();
        if (c.mode == DepositSumMode::ByMonth) {
            EXPECT_FALSE(text.contains(Q("12513501.61")));  // the kind columns are not printed
        }
        // The rows read back cell by cell (a long key, and the count's head, wrap).
        const QStringList cells =
            ExpectCellsWithinTheirColumns(reports.printed().last().report, reports.printed().last().pdfPath);
        // Joining the cells with '|' lets an expected line "key|count|deposits|withdrawals" match
        // as consecutive cells.
        const QString rowsRead = cells.join(QLatin1Char('|'));
        for (const char* line : c.printed)
            EXPECT_TRUE(rowsRead.contains(WithoutSpaces(Q(line)))) << line << "\n" << rowsRead.toStdString();
        // Finds the count's head among the report's texts and joins the PDF words read inside its
        // box. The result must spell the whole head, so wrapping it lost no character.
        const QList<PrintedText> texts = PrintedTexts(reports.printed().last().report);
        const auto countHead = std::find_if(texts.begin(), texts.end(),
                                            [](const PrintedText& t) { return t.text == Q("合计充值次数"); });
        ASSERT_NE(countHead, texts.end());
        QString headRead;
        for (const PdfWord& word : PdfWordsWithin(reports.printed().last().report, *countHead,
                                                  PdfWords(reports.printed().last().pdfPath)))
            headRead += word.text;
        EXPECT_EQ(headRead, Q("合计充值次数"));

        // One workbook per mode, named by the mode's integer. The file choice and the success
        // message are queued before the click that asks for them.
        const QString file = home() + QStringLiteral("zjkhz%1.xlsx").arg(int(c.mode));
        prompts.chooseFile(file).expect(PromptKind::Information, Q("导出成功！"));
        form->btnBTNexcel->click();
        const QList<XlsxSheet> book = ReadXlsx(file);
        ASSERT_EQ(book.size(), 1);
        QStringList sheet;
        for (int r = 0; r < book[0].rows.size(); ++r) sheet << book[0].RowTexts(r).join(QLatin1Char('|'));
        // The workbook must hold the grid's lines exactly, head line included.
        EXPECT_EQ(sheet.join(QLatin1Char('\n')).toStdString(), rows.join(QLatin1Char('\n')).toStdString());
    }
    // Three runs, one print form: only the last run's table is left.
    EXPECT_EQ(scratchTables().size(), 1);
    // Closing the print form drops the last scratch table. processEvents runs the events queued by
    // the close before the check.
    FRMprintzjkhz->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(scratchTables().isEmpty());
}

// On paper each key and amount keeps every character within its column: two namesakes told
// apart by their cards, a withdrawal of -1 234 567.89 with its sign, deposits of ten digits.
TEST_P(DepositSummary, ThePrintedKeysAndAmountsKeepEveryCharacterWithinTheirColumns)
{
    // A second person with the same long name as person 4 but card 000104, so both keys must print
    // whole and stay distinct.
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, yj, CardType) "
                               "values (104, 32, 'P104', ?, '000104', ?, 0, ?)"),
                {Q("诸葛孔明卧龙先生"), kDeptOne, Q("计费卡")});
    // A withdrawal of -123456789 fen, printed as -1234567.89, which puts a signed seven-digit
    // amount in its column.
    ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                               "values (104, '000104', 0, ?, 0, ?, 900, ?, ?, ?, 0)"),
                {Money::FromFen(-123456789), At(2, 22, 9), Q("现金提取"), Q("减款"), Q("管理员")});
    for (DepositSumMode mode : {DepositSumMode::ByPerson, DepositSumMode::ByDay}) {
        tFRMprintzjkhz* form = run(mode);
        ASSERT_NE(form, nullptr);
        form->btn1->click();
        ASSERT_FALSE(reports.printed().isEmpty());
        const QStringList cells =
            ExpectCellsWithinTheirColumns(reports.printed().last().report, reports.printed().last().pdfPath);
        EXPECT_TRUE(cells.contains(Q("-1234567.89"))) << cells.join(QLatin1Char('|')).toStdString();
        // The widest deposit differs by mode: a person's total by person, a single day's total by
        // day.
        const char* const deposit = mode == DepositSumMode::ByPerson ? "12347029.93" : "12345678.25";
        EXPECT_TRUE(cells.contains(Q(deposit))) << cells.join(QLatin1Char('|')).toStdString();
        if (mode == DepositSumMode::ByPerson) {
            for (const char* key : {"诸葛孔明卧龙先生(000004)", "诸葛孔明卧龙先生(000104)"})
                EXPECT_TRUE(cells.contains(Q(key))) << key;
        }
        // The company's telephone and address on the line after the summary.
        const QList<PdfWord> words = PdfWords(reports.printed().last().pdfPath);
        // The phone line must start below the summary and less than 30 units under it, which keeps
        // it on the next line.
        const qreal summary = PdfWordStarting(words, Q("总减款")).box.top();
        EXPECT_GT(PdfWordStarting(words, Q("电话号码")).box.top(), summary);
        EXPECT_LT(PdfWordStarting(words, Q("电话号码")).box.top(), summary + 30);
    }
}

// No text of the report prints smaller than the least size, and none is cut: a Latin name of
// twenty bytes in the key, and the count's head over its narrow column with ordinary data, wrap
// onto a second line where one line would print them smaller (read back from the PDF).
TEST_P(DepositSummary, NamesAndHeadsTooWideForTheLeastSizeWrapWithEveryCharacter)
{
    struct Case {
        const char* what;
        DepositSumMode mode;
        const char* probe;  // a text of the report that wraps
    };
    const Case cases[] = {
        {"a Latin name of twenty bytes", DepositSumMode::ByPerson, "MAXIMILIAN WOLFGANGS(000105)"},
        {"the count's head by month", DepositSumMode::ByMonth, "合计充值次数"},
    };
    // This name is twenty characters and, with its card, makes the key that must wrap by person.
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, yj, CardType) "
                               "values (105, 32, 'P105', 'MAXIMILIAN WOLFGANGS', '000105', ?, 0, ?)"),
                {kDeptOne, Q("计费卡")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tFRMprintzjkhz* form = run(c.mode);
        ASSERT_NE(form, nullptr);
        form->btn1->click();
        ASSERT_FALSE(reports.printed().isEmpty());
        const auto& printed = reports.printed().last();
        ExpectCellsWithinTheirColumns(printed.report, printed.pdfPath);
        // Every text read from the PDF must be at least one kPdfSizeStep below kLeastPointSize, or
        // larger; nothing may be shrunk further to fit.
        for (const PdfSizedText& text : PdfTextSizes(printed.pdfPath))
            EXPECT_GE(text.pointSize, kLeastPointSize - kPdfSizeStep) << text.text.toStdString();
        const QList<PrintedText> texts = PrintedTexts(printed.report);
        const auto probe = std::find_if(texts.begin(), texts.end(),
                                        [&](const PrintedText& text) { return text.text == Q(c.probe); });
        ASSERT_NE(probe, texts.end());
        // Exactly two lines: the text wrapped once instead of printing smaller.
        EXPECT_EQ(probe->lines.size(), 2) << probe->lines.join(QLatin1Char('|')).toStdString();
        QString read;
        // The words found inside the probe's box, joined, must equal the probe without its spaces,
        // so no character was cut.
        for (const PdfWord& word : PdfWordsWithin(printed.report, *probe, PdfWords(printed.pdfPath))) read += word.text;
        EXPECT_EQ(read, WithoutSpaces(Q(c.probe)));
    }
}

TEST_P(DepositSummary, TheMonthsDepositsAreTheDepositListsTotal)
{
    tFRMprintzjkhz* form = run(DepositSumMode::ByMonth);
    ASSERT_NE(form, nullptr);
    // The month's deposit total as Money, compared below with the total label of the deposit list
    // over the same period.
    EXPECT_EQ(form->Totals().deposits, Money::FromUnits(125580046500));

    // Opens the deposit list through N21 for February; its label must show the same deposit sum as
    // the summary.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N21"))));
    tfrmselectzjk* list = FRMselectzjk.data();
    ASSERT_NE(list, nullptr);
    list->dtp1->setDate(QDate(2024, 2, 1));
    list->dtp2->setDate(QDate(2024, 2, 29));
    list->btnsearch->click();
    ASSERT_FALSE(FRMzjk.isNull());
    WaitForTotals(FRMzjk.data());
    EXPECT_TRUE(FRMzjk->lbl->text().contains(Q("合计增款:12558004.65 元"))) << FRMzjk->lbl->text().toStdString();
}

TEST_P(DepositSummary, FiltersNarrowTheRecordsAndTheirRefusalsLeaveTheFormOpen)
{
    tFRmselectzjkhz* form = conditions(DepositSumMode::ByMonth);
    ASSERT_NE(form, nullptr);
    // Department kDeptQuote with amounts above 100 leaves the month row's first kind cell at
    // 12345678.25, and every other kind cell at 0.
    form->cbbmmc->setCurrentText(kDeptQuote);
    form->cbbjf->setCurrentText(QStringLiteral(">"));
    form->edtxfje->setText(QStringLiteral("100"));
    form->btnsearch->click();
    ASSERT_FALSE(FRMprintzjkhz.isNull());
    EXPECT_EQ(grid(FRMprintzjkhz->rzdbgrd1).value(1).toStdString(),
              "2024-02|12345678.25|0|0|0|0|0|0|0|0|12346988.97|0");
}

TEST_P(DepositSummary, AnEmptyPeriodOrAnAmountThatIsNoNumberStopsTheSearchWithTheFormOpen)
{
    tFRmselectzjkhz* form = conditions(DepositSumMode::ByDay, QDate(2023, 5, 1), QDate(2023, 5, 31));
    ASSERT_NE(form, nullptr);
    // A period with no records is refused with a warning, and no print form is created. The prompt
    // is queued before the click that raises it.
    prompts.expect(PromptKind::Warning, Q("条件下无可用消费记录"), Q("提示"));
    form->btnsearch->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(FRMprintzjkhz.isNull());

    form->dtp1->setDate(QDate(2024, 2, 1));
    form->dtp2->setDate(QDate(2024, 2, 29));
    form->cbbjf->setCurrentText(QStringLiteral("="));
    // "1.2.3" does not parse as an amount, and the warning quotes it as typed.
    form->edtxfje->setText(QStringLiteral("1.2.3"));
    prompts.expect(PromptKind::Warning, Q("金额输入有误：1.2.3"), Q("提示"));
    form->btnsearch->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(FRMprintzjkhz.isNull());
    // Neither refused search leaves a scratch table behind.
    EXPECT_TRUE(scratchTables().isEmpty());
}

TEST_P(DepositSummary, LeavingDuringTheFirstSliceKeepsTheEarlierResultAndWritesNoTable)
{
    tFRMprintzjkhz* print = run(DepositSumMode::ByMonth);
    ASSERT_NE(print, nullptr);
    const QStringList before = grid(print->rzdbgrd1);
    const QStringList tables = scratchTables();
    // The first run's single table, kept to compare after the abandoned run.
    ASSERT_EQ(tables.size(), 1);

    print->btn4->click();  // the condition form again, from the print form
    tFRmselectzjkhz* form = FRmselectzjkhz.data();
    ASSERT_NE(form, nullptr);
    form->dtp1->setDate(QDate(2023, 12, 1));  // three months: three slices
    form->dtp2->setDate(QDate(2024, 2, 29));
    form->rgItems[int(DepositSumMode::ByDay)]->setChecked(true);
    bool searchEnabledDuringRun = true;
    // The click below runs the search synchronously. This zero-delay timer fires only when the run
    // lets events through, which is when the search button must be disabled and the close button
    // is clicked.
    QTimer::singleShot(0, form, [form, &searchEnabledDuringRun] {
        searchEnabledDuringRun = form->btnsearch->isEnabled();
        form->btnclose->click();  // "离 开" while the first slice is done
    });
    form->btnsearch->click();
    EXPECT_FALSE(searchEnabledDuringRun);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Running());
    // Leaving mid-run keeps the earlier month grid, its mode and its table unchanged.
    EXPECT_EQ(grid(print->rzdbgrd1), before);
    EXPECT_EQ(print->Mode(), DepositSumMode::ByMonth);
    EXPECT_EQ(scratchTables(), tables);
}

TEST_P(DepositSummary, ANewRunReplacesALongResultWhileAListIsBeingRead)
{
    // 300 records today: the deposit list reads its first rows and keeps its statement open.
    {
        Transaction transaction;
        // 300 deposits of one unit each, a second apart with distinct bs values, written in one
        // transaction.
        for (int i = 0; i < 300; ++i)
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                       "values (1, '000001', 0, 1, 0, ?, ?, ?, ?, ?, 0)"),
                        {At(3, 5, 8).addSecs(i), 1000 + i, Q("现金交费"), Q("增款"), Q("管理员")});
        transaction.Commit();
    }
    // N19 opens the deposit list, which must already show rows before the summaries run.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N19"))));
    ASSERT_FALSE(FRMzjk.isNull());
    ASSERT_GT(FRMzjk->rzdbgrd1->model()->rowCount(), 0);

    // 431 days: a long result read into the print form.
    tFRMprintzjkhz* print = run(DepositSumMode::ByDay, QDate(2023, 1, 1), QDate(2024, 3, 6));
    ASSERT_NE(print, nullptr);
    // 2023-01-01 to 2024-03-06 is 365 + 31 + 29 + 6 = 431 days, one row each.
    EXPECT_EQ(print->rzdbgrd1->model()->rowCount(), 431);
    print = run(DepositSumMode::ByPerson);  // replaces (drops) the long table
    ASSERT_NE(print, nullptr);
    // Seven people here, against the nine of the first test, which added the two namesakes.
    EXPECT_EQ(print->rzdbgrd1->model()->rowCount(), 7);
    EXPECT_EQ(scratchTables().size(), 1);
    // The open list still shows its rows after the long table was replaced.
    EXPECT_EQ(FRMzjk->rzdbgrd1->model()->rowCount() > 0, true);
}


TEST_P(DepositSummary, ADepositRunLeavesAnOpenMealCountPrintFormWithItsOwnModeAndPeriod)
{
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N46"))));
    tFRmselectxfhz* meals = FRmselectxfhz.data();
    ASSERT_NE(meals, nullptr);
    meals->dtp1->setDate(QDate(2024, 2, 1));
    meals->dtp2->setDate(QDate(2024, 2, 29));
    meals->SetMode(kMealByDay);
    meals->btnsearch->click();
    ASSERT_FALSE(frmprintxfhz.isNull());

    ASSERT_NE(run(DepositSumMode::ByPerson, QDate(2024, 2, 10), QDate(2024, 2, 15)), nullptr);
    // The shared SumKind now holds the deposit run's mode. The meal print form must still print
    // with its own by-day mode and February period.
    EXPECT_EQ(FRMfuncpub().SumKind, int(DepositSumMode::ByPerson));
    frmprintxfhz->btnPrint->click();
    const QString text = reports.lastText();
    EXPECT_TRUE(text.contains(Q("消费流水汇总表(按日期)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("2024-02-01 至 2024-02-29 23:59:59"))) << text.toStdString();
    // The 29 days of February plus the total row.
    EXPECT_EQ(frmprintxfhz->rzdbgrd1->model()->rowCount(), 30);  // its 29 days and "合计："
}

TEST_P(DepositSummary, TheReportCentresLinkActsThroughTheMenuItemAndItsRight)
{
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("btnt4"))));
    tfrmbb* centre = frmbb.data();
    ASSERT_NE(centre, nullptr);
    // While N47 is disabled, the centre's b5 opens nothing. Once it is enabled again, the click
    // opens the form once through runner.
    main->item(QStringLiteral("N47"))->setEnabled(false);
    QTest::mouseClick(centre->b5, Qt::LeftButton);
    EXPECT_TRUE(FRmselectzjkhz.isNull()) << "inert while 增减款汇总 is disabled";
    main->item(QStringLiteral("N47"))->setEnabled(true);
    QTest::mouseClick(centre->b5, Qt::LeftButton);
    ASSERT_FALSE(FRmselectzjkhz.isNull());
    EXPECT_EQ(runner.opened().count(QStringLiteral("FRmselectzjkhz")), 1);
    // The defaults: the current month from its first second to its last, by day.
    EXPECT_EQ(FRmselectzjkhz->dtp1->date(), QDate(2024, 3, 1));
    // The defaults cover the current month, March here, from its first second to its last.
    EXPECT_EQ(FRmselectzjkhz->dtp2->date(), QDate(2024, 3, 31));
    EXPECT_EQ(FRmselectzjkhz->dtp3->time(), QTime(0, 0));
    EXPECT_EQ(FRmselectzjkhz->dtp4->time(), QTime(23, 59, 59));
    EXPECT_EQ(FRmselectzjkhz->Mode(), DepositSumMode::ByDay);
    EXPECT_EQ(FRmselectzjkhz->cbb1->itemText(0), QString());
    FRmselectzjkhz->close();
}

// The TEST_P tests above run only once the suite is instantiated, which this macro does.
TESSALY_DB_TEST_SUITE(DepositSummary);
