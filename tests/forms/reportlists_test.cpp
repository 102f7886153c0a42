// The report centre's small lists: today's deposit and consumption lists (the day from its
// midnight to the next, excluded), the card-replacement list and the refund list (whole days
// from the first date to the last), each against a hand count of its rows, totals, report
// and workbook, with the refusals and messages of each.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/mainwindow.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "programtest.h"
#include "reports/datexfmx.h"
#include "reports/datezjkmx.h"
#include "reports/printhk.h"
#include "reports/ycth_select.h"
#include "ui/formhelpers.h"
#include "xlsx_reader.h"

namespace {

// Every time in these tests is measured from this day, which SetUp also makes the clock's day. For
// example, At(0, 0) is 2024-02-10 00:00:00 and At(1, 0) is the next midnight.
const QDate kToday(2024, 2, 10);

QString Q(const char* text) { return QString::fromUtf8(text); }

// `day` is an offset in days from kToday. For example, At(-1, 23, 59, 59) is 2024-02-09 23:59:59,
// the last second before today.
QDateTime At(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(kToday.addDays(day), QTime(hour, minute, second));
}

// One lssj record as add() inserts it. `fen` becomes Money::FromFen, so 2400 prints as 24, and
// `count` fills ExecCnt.
struct Row {
    int ryid;
    QDateTime time;
    const char* group;  // xfzl
    const char* kind;   // xffs
    int fen;            // xfje
    int count = 0;      // ExecCnt
    int terminal = 0;
};

// Zero-pads to six digits: 12 gives "000012". The person rows and the lssj and hk rows all get
// this same card, which is how a card typed as "12" finds person 12.
QString Card(int ryid) { return QStringLiteral("%1").arg(ryid, 6, 10, QLatin1Char('0')); }

}  // namespace

class ReportLists : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Returns before the clock or the database is touched when the base setup skipped or
        // failed.
        if (IsSkipped() || HasFatalFailure()) return;
        // Noon of kToday, so "today" for the lists is 2024-02-10.
        SetClock([] { return QDateTime(kToday, QTime(12, 0)); });
        FRMfuncpub().CompanyName = Q("测试公司");
        // Persons 1, 2 and 12 exist; rows with ryid 0 belong to no one. Person 1's name carries a
        // quote, and that name is looked for in the refund report and must be absent from the
        // workbook.
        for (int ryid : {1, 2, 12})
            ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc) values (?, 32, ?, ?, ?, ?)"),
                        {ryid, QStringLiteral("P%1").arg(ryid), ryid == 1 ? Q("O'Brien") : Q("李四%1").arg(ryid),
                         Card(ryid), Q("一部")});
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // The clock goes back before the base teardown, so a fixed time never leaks into later
        // tests.
        ResetClock();
        ProgramTest::TearDown();
    }

    void add(const QList<Row>& rows)
    {
        // Each row gets the same balance (100), bs 1 and sky; only person, time, amount, kind,
        // group, count and terminal vary.
        for (const Row& r : rows)
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                       "values (?, ?, ?, ?, 100, ?, 1, ?, ?, ?, ?)"),
                        {r.ryid, Card(r.ryid), r.terminal, Money::FromFen(r.fen), r.time, Q(r.kind), Q(r.group),
                         Q("管理员"), r.count});
    }

    // The xfsj texts of a list's grid, in its order.
    static QStringList times(RecordListForm* list)
    {
        // Fetches every row first, so rowCount covers the whole result and not only what the model
        // has read so far.
        list->Rows()->FetchAll();
        QStringList texts;
        // Column 0 is taken as the time, per the comment above.
        for (int r = 0; r < list->rzdbgrd1->model()->rowCount(); ++r)
            texts << list->rzdbgrd1->model()->index(r, 0).data().toString();
        return texts;
    }
    // Spaces are stripped, so expected texts need none of the report's padding.
    QString lastReport() const { return WithoutSpaces(reports.lastText()); }
};

TEST_P(ReportLists, TodaysListsHoldTheDayFromItsMidnightToTheNextAndPrintTheirOwnPeriods)
{
    // Hand count for today, 2024-02-10: the deposits are 10000 + 2400 + 1234 = 13634 fen, which is
    // 136.34, with a count of 5 from the 2400 row. The withdrawals are 3000 + 2000 = 50.00. The
    // consumptions are 850 + 600 + 0 = 14.5 over three rows. The rows at tomorrow's midnight,
    // yesterday, and with no person stay out.
    add({
        {1, At(0, 0), "增款", "现金交费", 10000},           // today's midnight: today
        {1, At(0, 9), "增款", "充次交费", 2400, 5},
        {2, At(0, 10), "减款", "现金提取", -3000},
        {2, At(0, 11), "减款", "现金提取", -2000},
        {12, At(0, 23, 59, 59), "增款", "单位补贴", 1234},   // the day's last second
        {1, At(1, 0), "增款", "现金交费", 99900},           // tomorrow's midnight: tomorrow
        {1, At(-1, 23, 59, 59), "增款", "现金交费", 88800},  // yesterday
        {0, At(0, 8), "增款", "现金交费", 77700},           // no person
        {1, At(0, 12), "消费", "正常消费", 850, 0, 3},
        {2, At(0, 0), "消费", "现金记账", 600, 0, 1},
        {12, At(0, 12, 30), "消费", "计次记账", 0, 1, 1},
        {1, At(1, 0), "消费", "正常消费", 5000, 0, 3},
    });

    OpenTodayDepositList(main);
    ASSERT_TRUE(frm_Datezjkmx);
    WaitForTotals(frm_Datezjkmx.data());
    Tfrm_Datezjkmx* deposits = frm_Datezjkmx.data();
    // Newest first; both the midnight row and the 23:59:59 row are in.
    EXPECT_EQ(times(deposits), QStringList({"2024-02-10 23:59:59", "2024-02-10 11:00:00", "2024-02-10 10:00:00",
                                            "2024-02-10 09:00:00", "2024-02-10 00:00:00"}));
    EXPECT_EQ(Find<QLabel>(deposits, QStringLiteral("stat1"))->text(),
              Q("今日增减合计：     合计充值次数:5 次   合计增款:136.34 元  合计减款:50 元"));
    deposits->btnprint->click();
    EXPECT_TRUE(lastReport().contains(Q("增减时间：2024-02-10至2024-02-10"))) << lastReport().toStdString();
    for (const char* text : {"增减款明细表", "第1页共1页", "合计充值次数：5次", "合计增款：136.34元", "合计减款：50元"})
        EXPECT_TRUE(lastReport().contains(Q(text))) << text;

    OpenTodayConsumptionList(main);
    ASSERT_TRUE(frm_Datexfmx);
    WaitForTotals(frm_Datexfmx.data());
    Tfrm_Datexfmx* consumption = frm_Datexfmx.data();
    EXPECT_EQ(times(consumption),
              QStringList({"2024-02-10 12:30:00", "2024-02-10 12:00:00", "2024-02-10 00:00:00"}));
    EXPECT_EQ(Find<QLabel>(consumption, QStringLiteral("stat1"))->text(),
              Q("今日消费统计：     合计交易笔数:3 次   金额消费:14.5 元   计次消费:1 次   现金记账消费:1 次   计次记账消费:1 次"));
    consumption->btn5->click();
    // The consumption report prints the excluded next midnight's day as its end, 2024-02-11, where
    // the deposit report prints 2024-02-10.
    for (const char* text : {"消费流水表", "增减时间：2024-02-10至2024-02-11", "合计交易笔数：3笔", "金额消费：14.5元",
                             "计次消费：1次", "现金记账消费：1次", "计次记账消费：1次"})
        EXPECT_TRUE(lastReport().contains(Q(text))) << text << "\n" << lastReport().toStdString();

    // A later list of another period does not change what an open one prints.
    SetClock([] { return QDateTime(kToday.addDays(1), QTime(8, 0)); });
    // Printed after the clock moved to the next day, yet it keeps the period the list was opened
    // with.
    deposits->btnprint->click();
    EXPECT_TRUE(lastReport().contains(Q("增减时间：2024-02-10至2024-02-10")));
}

TEST_P(ReportLists, TodaysListsWithoutRowsRefuseToPrintAndExport)
{
    // Both rows fall on yesterday, so both of today's lists are empty.
    add({{1, At(-1, 12), "增款", "现金交费", 100}, {1, At(-1, 12), "消费", "正常消费", 100}});
    OpenTodayDepositList(main);
    ASSERT_TRUE(frm_Datezjkmx);
    WaitForTotals(frm_Datezjkmx.data());
    EXPECT_EQ(Find<QLabel>(frm_Datezjkmx, QStringLiteral("stat1"))->text(),
              Q("今日增减合计：     合计充值次数:0 次   合计增款:0 元  合计减款:0 元"));
    // Prompts are expected in this order: the print refusal, then the export refusal.
    prompts.expect(PromptKind::Warning, Q("无流水可供列印"), Q("提示"))
        .expect(PromptKind::Warning, Q("无增减款流水可供导出"), Q("提示"));
    frm_Datezjkmx->btnprint->click();
    frm_Datezjkmx->btnBTNexcel->click();

    OpenTodayConsumptionList(main);
    ASSERT_TRUE(frm_Datexfmx);
    WaitForTotals(frm_Datexfmx.data());
    prompts.expect(PromptKind::Warning, Q("无流水可供列印"), Q("提示"))
        .expect(PromptKind::Warning, Q("无流水可供导出"), Q("提示"));
    frm_Datexfmx->btn5->click();
    frm_Datexfmx->btnBTNexcel->click();
    // Neither list printed anything.
    EXPECT_TRUE(reports.printed().isEmpty());
}

class ReplacementList : public ReportLists {
protected:
    void SetUp() override
    {
        ReportLists::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // One hk record. Its fee goes to hkjf, while hkje is 2500 fen on every row.
        struct Hk {
            int ryid;
            const char* oldCard;
            const char* reason;
            QDateTime time;
            int feeFen;
        };
        // Of the five rows, only the first three fall within 2024-02-07 to 2024-02-09.
        const Hk rows[] = {
            {1, "900001", "卡丢失", At(-3, 0), 1000},         // the first day's midnight
            {1, "900002", "卡损坏", At(-2, 10), 0},
            {2, "900003", "卡丢失", At(-1, 23, 59, 59), 0},   // the last day's last second
            {12, "900004", "卡损坏", At(0, 0), 500},          // the next midnight: outside
            {2, "900005", "卡丢失", At(-4, 23, 59, 59), 800},  // the day before: outside
        };
        for (const Hk& r : rows)
            ExecCommand(QStringLiteral("insert into hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) values (?, ?, ?, ?, ?, ?, ?)"),
                        {r.ryid, Q(r.oldCard), Card(r.ryid), Q(r.reason), r.time, Money::FromFen(2500),
                         Money::FromFen(r.feeFen)});
    }

    tfrmprinthk* openFromMenu()
    {
        // Menu item N17 opens the form, whose period is then set to kToday - 3 through kToday - 1.
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N17"))));
        tfrmprinthk* form = frmprinthk.data();
        if (form) {
            form->dtp1->setDate(kToday.addDays(-3));
            form->dtp2->setDate(kToday.addDays(-1));
        }
        return form;
    }
};

TEST_P(ReplacementList, ListsTheReplacementsOfItsConditionsOverWholeDays)
{
    struct Case {
        const char* reason;
        const char* card;
        bool feePaid;
        const char* oldCards;  // in the report, in time order
        const char* count;
        const char* fees;
    };
    // The 10 in fees is 900001's 1000 fen; 900002 and 900003 paid nothing. With ck1 checked, only
    // 900001, the one with a fee, is left. Card 000002 matches 900003 alone.
    const Case cases[] = {
        {"<全部>", "", false, "900001 900002 900003", "3", "10"},
        {"卡丢失", "", false, "900001 900003", "2", "10"},
        {"卡丢失", "", true, "900001", "1", "10"},
        {"卡损坏", "", false, "900002", "1", "0"},
        {"<全部>", "000002", false, "900003", "1", "0"},
    };
    tfrmprinthk* form = openFromMenu();
    ASSERT_TRUE(form);
    for (const Case& c : cases) {
        form->cbhkyy->setCurrentText(Q(c.reason));
        form->edtrfkh->setText(Q(c.card));
        form->ck1->setChecked(c.feePaid);
        // The count before the click shows that exactly one report was added.
        const qsizetype before = reports.printed().size();
        form->BitBtn3->click();
        ASSERT_EQ(reports.printed().size(), before + 1) << c.reason << c.card;
        const TableReport& report = reports.printed().last().report;
        QStringList oldCards;
        for (const QStringList& row : report.rows) oldCards << row.value(1);
        EXPECT_EQ(oldCards.join(QLatin1Char(' ')), Q(c.oldCards)) << c.reason << " " << c.card;
        const QString text = lastReport();
        EXPECT_TRUE(text.contains(Q("合计人数：") + Q(c.count))) << text.toStdString();
        EXPECT_TRUE(text.contains(Q("合计金额：") + Q(c.fees))) << text.toStdString();
        EXPECT_TRUE(text.contains(Q("换卡时间：2024-02-07至2024-02-09")));
        EXPECT_TRUE(text.contains(Q("换卡人数明细表")));
    }
    // After the last case (card 000002), the report names its person.
    EXPECT_TRUE(lastReport().contains(Q("李四2")));

    // Card 000012's only replacement is at the next midnight, outside the period, so a warning
    // comes instead of a report.
    prompts.expect(PromptKind::Warning, Q("当前条件下无可用信息"), Q("提示"));
    form->edtrfkh->setText(QStringLiteral("000012"));
    const qsizetype before = reports.printed().size();
    form->BitBtn3->click();
    EXPECT_EQ(reports.printed().size(), before);
}

TEST_P(ReplacementList, WritesTheWorkbookWithoutTheNameThenPrints)
{
    tfrmprinthk* form = openFromMenu();
    ASSERT_TRUE(form);
    // With ck2 checked, the same click writes the workbook and then prints.
    form->ck2->setChecked(true);
    const QString path = QDir(AppDir()).filePath(QStringLiteral("xls/换卡情况表.xlsx"));
    prompts.expect(PromptKind::Information, Q("数据成功导出") + QDir::toNativeSeparators(path));
    form->BitBtn3->click();
    EXPECT_EQ(reports.printed().size(), 1);
    const QList<XlsxSheet> book = ReadXlsx(path);
    ASSERT_EQ(book.size(), 1);
    const XlsxSheet& sheet = book.first();
    // One head row and the three rows of the period.
    ASSERT_EQ(sheet.rows.size(), 4);
    EXPECT_EQ(sheet.RowTexts(0).join(QLatin1Char(',')).toLower(), QStringLiteral("ryid,oldrfkh,newrfkh,hkyy,hksj,hkje,hkjf"));
    // The second column is oldrfkh, in time order.
    EXPECT_EQ(sheet.RowTexts(1).value(1), QStringLiteral("900001"));
    EXPECT_EQ(sheet.RowTexts(3).value(1), QStringLiteral("900003"));
    // Row 1 is person 1's; the workbook holds only hk's columns, so the name is absent.
    EXPECT_FALSE(sheet.RowTexts(1).join(QString()).contains(Q("O'Brien")));

    // The menu opens one instance: a second click brings the open one forward.
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N17"))));
    EXPECT_EQ(frmprinthk.data(), form);
}

// Uses ReportLists' fixture as it stands.
class RefundList : public ReportLists {};

TEST_P(RefundList, PrintsTheRefundsOfWholeDaysOfACardOrOfAll)
{
    // Within 2024-02-08 to 2024-02-10 are the 150, 1234 and 200 fen refunds: 1584 fen, printed as
    // 15.84, over three rows. Card 12 has 150 + 200 = 3.5 over two rows, so the head count counts
    // rows, not distinct persons.
    add({
        {12, At(-2, 0), "增款", "因错退还", 150},          // the first day's midnight
        {1, At(-1, 13), "增款", "因错退还", 1234},
        {12, At(0, 23, 59, 59), "增款", "因错退还", 200},  // the last day's last second
        {12, At(1, 0), "增款", "因错退还", 400},           // the next midnight: outside
        {1, At(-1, 14), "增款", "现金交费", 5000},         // another kind
        {0, At(-1, 14), "增款", "因错退还", 700},          // no person
    });
    OpenRefundList(main);
    ASSERT_TRUE(frm_ycth_select);
    Tfrm_ycth_select* form = frm_ycth_select.data();
    // From two days before today through today, printed as 2024-02-08 to 2024-02-10.
    form->dtp1->setDate(kToday.addDays(-2));
    form->dtp2->setDate(kToday);
    form->btn1->click();
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_EQ(reports.printed().last().report.rows.size(), 3);
    for (const char* text : {"因错退还明细表", "统计时间：2024-02-08至2024-02-10", "合计人数：3", "合计金额：15.84", "O'Brien"})
        EXPECT_TRUE(lastReport().contains(Q(text))) << text << "\n" << lastReport().toStdString();

    // "12" is card 000012; the edit is empty afterwards.
    form->edtrfkh->setText(QStringLiteral("12"));
    form->btn1->click();
    ASSERT_EQ(reports.printed().size(), 2);
    EXPECT_TRUE(lastReport().contains(Q("合计人数：2"))) << lastReport().toStdString();
    EXPECT_TRUE(lastReport().contains(Q("合计金额：3.5")));
    EXPECT_TRUE(form->edtrfkh->text().isEmpty());

    // "1x" is refused with an error and left in the edit. Card 2 has no refunds, so it gets an
    // information message instead of a report.
    prompts.expect(PromptKind::Error, Q("“1x”不是有效的整数"))
        .expect(PromptKind::Information, Q("该条件下无任何查询信息！"), Q("提示"));
    form->edtrfkh->setText(QStringLiteral("1x"));
    form->btn1->click();
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("1x"));
    form->edtrfkh->setText(QStringLiteral("2"));
    form->btn1->click();
    // Neither click added a report.
    EXPECT_EQ(reports.printed().size(), 2);
}

// Each fixture runs through the project's database test suite macro.
TESSALY_DB_TEST_SUITE(ReportLists);
TESSALY_DB_TEST_SUITE(ReplacementList);
TESSALY_DB_TEST_SUITE(RefundList);
