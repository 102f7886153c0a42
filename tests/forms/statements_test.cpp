// The two statements of the report menu, from the main window: the transaction statement
// "交易信息表" and the subsidy receipt statement "补贴领取信息表", against hand counts of a
// month with records on both of its midnights, a record of no account, a kind named with a
// quote and an amount of 12345678.25; their reports; a run stopped by leaving; and the result
// tables, private to the report connection and gone with their forms.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "programtest.h"
#include "reports/bb_end.h"
#include "reports/selsubemprep.h"
#include "reports/subemprep.h"
#include "ui/formhelpers.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese texts compare equal to the program's
// strings.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Every time falls in 2024, a leap year, so February 29 exists; the default of noon keeps a record
// away from both midnights unless an hour is given.
QDateTime At(int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
}

// One lssj row for add: group goes to xfzl, kind to xffs, and the card number is derived from
// ryid.
struct Record {
    int ryid;
    QDateTime time;
    const char* group;
    const char* kind;
    // 10000 units make one yuan; for example, 1000000 units are 100 and 123456782500 units are
    // 12345678.25.
    qint64 units;  // xfje in ten-thousandths
    // Stored as ExecCnt; only the count-card record in addMonth sets it.
    int count = 0;
};

// Lets the forms closed so far go.
void Settle()
{
    // Flushing deferred deletions lets the guarded form pointers read null before a test checks
    // them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The texts of every row of a grid, cells joined by "|".
QStringList GridRows(QTableView* grid)
{
    // Cells are read through the model's display data, so an empty cell gives an empty string; a
    // blank row of three columns reads "||".
    QStringList rows;
    const QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

}  // namespace

// Fixes the clock at 2024-03-15 noon, so the print time of a report can be compared; adds six
// accounts, two departments and one extra kind named with a quote.
class Statements : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetClock([] { return At(3, 15); });
        FRMfuncpub().CompanyName = Q("测试公司");
        struct Person {
            int ryid;
            int state;
            const char* type;
            const char* level;
            const char* dept;
            const char* name;
            qint64 cash, subsidy, deposit;  // units
            int counts;
        };
        // Five accounts have rfzt 32 and 000005 has 0; the balances sum to cash 1317345 units
        // (131.7345), subsidy 20, deposit 90 and 12 counts, the "当前" rows of the statement, which
        // count all six accounts.
        const Person people[] = {
            {1, 32, "计费卡", "A", "一部", "O'Brien", 1005000, 200000, 200000, 0},
            {2, 32, "计费卡", "B", "一部甲组", "李四", 300000, 0, 500000, 0},
            {3, 32, "计费卡", "C", "O'Brien部", "王五", 0, 0, 0, 0},
            {4, 32, "计次卡", "A", "一部", "赵六", 0, 0, 200000, 12},
            {5, 0, "计费卡", "A", "一部", "孙七", 0, 0, 0, 0},
            {6, 32, "计费卡", "A", "一部", "周八", 12345, 0, 0, 0},
        };
        // The card number is ryid padded to six digits with zeros, so ryid 1 gets "000001", the
        // same text add writes into lssj.
        for (const Person& p : people)
            ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, CardType, UserGB, bmmc, ryxm, rybh, rfkh, rfye, Mrfye, "
                                       "yj, SurCnt) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {p.ryid, p.state, Q(p.type), Q(p.level), Q(p.dept), Q(p.name), QStringLiteral("P%1").arg(p.ryid),
                         QStringLiteral("%1").arg(p.ryid, 6, 10, QLatin1Char('0')), Money::FromUnits(p.cash),
                         Money::FromUnits(p.subsidy), Money::FromUnits(p.deposit), p.counts});
        // Only two departments are listed; "一部甲组" is used by 李四 but has no bmxx row.
        for (const char* dept : {"一部", "O'Brien部"})
            ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {Q(dept)});
        // Kind code 7 is an 增款 kind whose name holds a quote and brackets; the statement lists it
        // as its own row under 增款.
        ExecCommand(QStringLiteral("insert into zjlb (code, name, lb, memo) values (7, ?, ?, 1)"),
                    {Q("补'款(旧)"), Q("增款")});
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // Restores the clock so later suites do not see the fixed time.
        ResetClock();
        ProgramTest::TearDown();
    }

    // Each record becomes one lssj row with terminal 0, balance 0, bs 1 and operator 管理员.
    void add(const QList<Record>& records)
    {
        for (const Record& r : records)
            ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky, ExecCnt) "
                                       "values (?, ?, 0, ?, 0, ?, 1, ?, ?, ?, ?)"),
                        {r.ryid, QStringLiteral("%1").arg(r.ryid, 6, 10, QLatin1Char('0')), Money::FromUnits(r.units),
                         r.time, Q(r.kind), Q(r.group), Q("管理员"), r.count});
    }

    // February's 增款 sum is 1000000+2000000+100+123456782500+200000 units, 12345998.26 over 5
    // records; 开户押金 counts in that total without a row of its own, as 计次消费 does in 消费's 3 records.
    // The records at 3/1 00:00 and 1/31 23:59:59 fall outside February.
    void addMonth()
    {
        add({
            {1, At(2, 1, 0), "增款", "现金交费", 1000000},           // the first midnight: in
            {2, At(2, 10, 0), "增款", "单位补贴", 2000000},
            {1, At(2, 29, 23, 59, 59), "增款", "补'款(旧)", 100},    // the last second: in
            {1, At(3, 1, 0), "增款", "现金交费", 10000000},          // the next midnight: out
            {1, At(1, 31, 23, 59, 59), "增款", "现金交费", 10000000},  // the day before: out
            {0, At(2, 5), "增款", "现金交费", 123456782500},       // no account: counted
            {1, At(2, 9), "增款", "开户押金", 200000},             // a kind zjlb does not list
            {1, At(2, 6), "减款", "现金提取", -500000},
            {2, At(2, 7), "减款", "补贴扣除", -123400},
            {1, At(2, 8), "消费", "正常消费", 85000},
            {2, At(2, 8), "消费", "补贴消费", 30000},
            {4, At(2, 9), "消费", "计次消费", 0, 1},
        });
    }

    // Returns the guarded pointer after clicking mniN3, null if no form opened; the dates are set
    // only on a form that exists.
    Tfrm_bb_End* openTransactionStatement(const QDate& first, const QDate& last)
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("mniN3"))));
        Tfrm_bb_End* form = frm_bb_End.data();
        if (form) {
            form->dtp1->setDate(first);
            form->dtp2->setDate(last);
        }
        return form;
    }

    // Whether `connection` sees a table of that name.
    static bool Sees(const QSqlDatabase& connection, const char* table)
    {
        // A failing count query means the connection cannot see the table; the DbError is taken as
        // "not seen".
        try {
            QSqlQuery query = NewQuery(connection);
            RunSQL2(query, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QString::fromLatin1(table)), 1);
            return true;
        } catch (const DbError&) {
            return false;
        }
    }
};

TEST_P(Statements, TheTransactionStatementSumsEveryRecordOfTheMonthOnce)
{
    addMonth();
    const QStringList feb = {
        Q("增款(合计)：|5|12345998.26"),
        Q("  其中  现金交费：|2|12345778.25"),
        Q("        单位补贴：|1|200"),
        Q("        因错退还：|0|"),
        Q("        充次交费：|0|"),
        Q("        补'款(旧)：|1|0.01"),
        Q("||"),
        Q("减款(合计)：|2|-62.34"),
        Q("  其中  补贴扣除：|1|-12.34"),
        Q("        现金提取：|1|-50"),
        Q("||"),
        Q("消费(合计)：|3|11.5"),
        Q("  其中  正常消费：|1|8.5"),
        Q("        补贴消费：|1|3"),
        Q("||"),
        Q("当前现金余额：|6|131.7345"),
        Q("当前补贴余额：|6|20"),
        Q("当前卡内次数：|6|12"),
        Q("当前开卡押金：|6|90"),
    };
    struct Case {
        QDate first, last;
        QStringList rows;
    };
    // Widening to 1/31 through 3/1 brings in the two records of 1000 each, raising 增款 to 7 records
    // and 12347998.26 and 现金交费 to 4 records and 12347778.25.
    QStringList wider = feb;  // two more days, three months: both excluded records come in
    wider[0] = Q("增款(合计)：|7|12347998.26");
    wider[1] = Q("  其中  现金交费：|4|12347778.25");
    const Case cases[] = {{QDate(2024, 2, 1), QDate(2024, 2, 29), feb}, {QDate(2024, 1, 31), QDate(2024, 3, 1), wider}};
    for (const Case& c : cases) {
        Tfrm_bb_End* form = openTransactionStatement(c.first, c.last);
        ASSERT_TRUE(form);
        // The expectation is set before the click because the prompt comes during it.
        prompts.expect(PromptKind::Information, Q("统计交易信息成功"), Q("提示"));
        form->btn1->click();
        EXPECT_EQ(GridRows(form->dbgrd1).join(QLatin1Char('\n')).toStdString(), c.rows.join(QLatin1Char('\n')).toStdString());
        // The progress bar is back at 0 once a run has finished.
        EXPECT_EQ(form->pb1->value(), 0);
        form->btn3->click();
        const QString text = WithoutSpaces(reports.lastText());
        for (const char* expected : {"交易信息表", "增款(合计)：512345998.26", "补'款(旧)：10.01", "页码：1", "制表人：",
                                     "电话号码："})
            if (c.first.month() == 2) {
                EXPECT_TRUE(text.contains(Q(expected))) << expected << "\n" << text.toStdString();
            }
        EXPECT_TRUE(text.contains(Q("增减时间：") + DateText(c.first) + Q("至") + DateText(c.last)));
        EXPECT_TRUE(text.contains(WithoutSpaces(Q("列印时间：") + DateTimeText(now())))) << text.toStdString();
        // The kinds indented by "  其中  " and by eight blanks start at one place; the company's
        // telephone follows the last row.
        const QList<PdfWord> words = PdfWords(reports.printed().last().pdfPath);
        // The two kinds start within half a point of each other.
        EXPECT_NEAR(PdfWordStarting(words, Q("现金交费")).box.left(), PdfWordStarting(words, Q("单位补贴")).box.left(), 0.5);
        EXPECT_NEAR(PdfWordStarting(words, Q("正常消费")).box.left(), PdfWordStarting(words, Q("补贴消费")).box.left(), 0.5);
        const qreal lastRow = PdfWordStarting(words, Q("当前开卡押金")).box.top();
        EXPECT_GT(PdfWordStarting(words, Q("电话号码")).box.top(), lastRow);
        // The telephone line lies below the last row, by less than 30.
        EXPECT_LT(PdfWordStarting(words, Q("电话号码")).box.top(), lastRow + 30);
        form->btn2->click();
        // After the close and the flush the pointer is null, so the next case opens a new form.
        Settle();
        EXPECT_FALSE(frm_bb_End);
    }
}

TEST_P(Statements, LeavingDuringTheFirstMonthKeepsTheEarlierStatementAndClosingDropsTheTable)
{
    addMonth();
    Tfrm_bb_End* form = openTransactionStatement(QDate(2024, 2, 1), QDate(2024, 2, 29));
    ASSERT_TRUE(form);
    prompts.expect(PromptKind::Information, Q("统计交易信息成功"), Q("提示"));
    form->btn1->click();
    const QStringList before = GridRows(form->dbgrd1);
    // 19 rows, the same count as the feb list of the first test.
    ASSERT_EQ(before.size(), 19);

    // A second run over three months, left while its first month is read.
    form->dtp1->setDate(QDate(2024, 1, 1));
    form->dtp2->setDate(QDate(2024, 3, 31));
    // The zero-delay click fires only once the event loop runs, which happens inside btn1's run,
    // so the form is left mid-run.
    QTimer::singleShot(0, form->btn2, &QPushButton::click);
    form->btn1->click();
    Settle();
    EXPECT_FALSE(frm_bb_End) << "the form closes once its run has stopped";
    // The only success prompt is the one from the first run.
    EXPECT_EQ(prompts.texts().count(Q("统计交易信息成功")), 1) << "the stopped run tells nothing";
    // Its table went with it; another connection never saw it.
    EXPECT_FALSE(Sees(ReportConnection(), "RepAllMoney"));
    EXPECT_FALSE(Sees(db(), "RepAllMoney"));

    form = openTransactionStatement(QDate(2024, 2, 1), QDate(2024, 2, 29));
    ASSERT_TRUE(form);
    prompts.expect(PromptKind::Information, Q("统计交易信息成功"), Q("提示"));
    form->btn1->click();
    EXPECT_TRUE(Sees(ReportConnection(), "RepAllMoney"));
    EXPECT_FALSE(Sees(db(), "RepAllMoney"));
    // Stopped on a later run, the form keeps the statement it had.
    form->dtp1->setDate(QDate(2023, 1, 1));
    // Leaving through reject rather than btn2 also stops the run.
    QTimer::singleShot(0, form, [form] { form->reject(); });
    form->btn1->click();
    EXPECT_FALSE(form->isVisible());
    Settle();
    EXPECT_FALSE(frm_bb_End);
}

TEST_P(Statements, PrintingBeforeAnyQueryIsRefused)
{
    Tfrm_bb_End* form = openTransactionStatement(QDate(2024, 2, 1), QDate(2024, 2, 29));
    ASSERT_TRUE(form);
    // With no query run yet, printing warns and prints nothing.
    prompts.expect(PromptKind::Warning, Q("无交易信息可打印"), Q("提示"));
    form->btn3->click();
    EXPECT_TRUE(reports.printed().isEmpty());
}

// Adds February 单位补贴 records and sets the level subsidies to A 100 and B 150, with no row for C.
class SubsidyStatementForm : public Statements {
protected:
    void SetUp() override
    {
        Statements::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Account 000001 receives 2000000+5000 units, 200.5; the records at 3/1 00:00 and 1/31
        // 23:59:59 fall outside February.
        add({
            {1, At(2, 10, 0), "增款", "单位补贴", 2000000},
            {1, At(2, 29, 23, 59, 59), "增款", "单位补贴", 5000},
            {6, At(3, 1, 0), "增款", "单位补贴", 1000000},           // the next midnight: out
            {6, At(1, 31, 23, 59, 59), "增款", "单位补贴", 1000000},  // the day before: out
            {4, At(2, 10), "增款", "单位补贴", 1000000},             // a count card: never listed
            {2, At(2, 10), "增款", "现金交费", 1000000},             // another kind
        });
        ExecCommand(QStringLiteral("update BtMoneyInfo set btMoney = ? where GBName = ?"), {Money::FromYuan(100), Q("A")});
        ExecCommand(QStringLiteral("update BtMoneyInfo set btMoney = ? where GBName = ?"), {Money::FromYuan(150), Q("B")});
        // Without a BtMoneyInfo row, level C is due 0, as 000003's rows show.
        ExecCommand(QStringLiteral("delete from BtMoneyInfo where GBName = ?"), {Q("C")});
    }

    // Runs the statement from the menu with the dialog set by `fill`; the form is left open.
    TfrmSubEmpRep* run(const std::function<void(TfrmSelSubEmpRep&)>& fill)
    {
        runner.onModal(QStringLiteral("frmSelSubEmpRep"), [fill](QDialog& dialog) {
            auto& conditions = static_cast<TfrmSelSubEmpRep&>(dialog);
            conditions.show();
            fill(conditions);
            conditions.btnsearch->click();
        });
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("mniN2"))));
        return frmSubEmpRep.data();
    }
};

TEST_P(SubsidyStatementForm, ListsEachAccountOnceWithWhatItReceivedOrIsDue)
{
    struct Case {
        bool levelOn;
        const char* state;  // the choice of cbbSubState
        const char* dept;   // the choice of cbbmmc, "" for all
        const char* rows;   // "card state amount" by ryid
        const char* status;
    };
    // Due amounts follow levels: 000002 (B) 150, 000003 (C) 0, 000006 (A) 100, totalling 250
    // unreceived; 000004, a count card, and 000005, whose rfzt is 0, never appear.
    const Case cases[] = {
        {true, "<所有状态>", "", "000001 已领取 200.5,000002 未领取 150,000003 未领取 0,000006 未领取 100",
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：1  已领取金额：200.5  未领取金额：250"},
        {true, "已领取", "", "000001 已领取 200.5",
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：1  已领取金额：200.5  未领取金额：0"},
        {true, "未领取", "", "000002 未领取 150,000003 未领取 0,000006 未领取 100",
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：0  已领取金额：0  未领取金额：250"},
        {true, "<所有状态>", "O'Brien部", "000003 未领取 0",
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：0  已领取金额：0  未领取金额：0"},
        // Without the level subsidy the received amount still counts; nothing else is due.
        {false, "<所有状态>", "", "000001 已领取 200.5,000002 未领取 0,000003 未领取 0,000006 未领取 0",
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：1  已领取金额：200.5  未领取金额：0"},
    };
    for (const Case& c : cases) {
        // ISbt is set before each run and decides whether anything is due by level.
        ExecCommand(QStringLiteral("update BtInfo set ISbt = ?"), {c.levelOn ? 1 : 0});
        TfrmSubEmpRep* form = run([&](TfrmSelSubEmpRep& dialog) {
            dialog.dtpSDate->setDate(QDate(2024, 2, 1));
            dialog.dtpEDate->setDate(QDate(2024, 2, 29));
            dialog.cbbSubState->setCurrentText(Q(c.state));
            // An empty department leaves the dialog's default choice.
            if (*c.dept) dialog.cbbmmc->setCurrentText(Q(c.dept));
        });
        ASSERT_TRUE(form) << c.state;
        QStringList rows;
        for (const QString& row : GridRows(form->rzdbgrdSub)) {
            const QStringList cells = row.split(QLatin1Char('|'));
            // Columns 3, 0 and 7 give card, state and amount, in the order of the Case's rows.
            rows << cells[3] + QLatin1Char(' ') + cells[0] + QLatin1Char(' ') + cells[7];
        }
        EXPECT_EQ(rows.join(QLatin1Char(',')), Q(c.rows)) << c.state << " " << c.dept;
        EXPECT_EQ(form->txtlbl->text(), Q(c.status));
        form->btnPrint->click();
        const QString text = WithoutSpaces(reports.lastText());
        EXPECT_TRUE(text.contains(Q("补贴领取信息表"))) << text.toStdString();
        EXPECT_TRUE(text.contains(Q("统计时间：2024-02-01至2024-02-29")));
        // The printed count of those who received must match the form's own totals.
        EXPECT_TRUE(text.contains(Q("已领取人数：") + QString::number(form->StatementTotals().received)));
        form->btnclose->click();
        Settle();
        EXPECT_FALSE(frmSubEmpRep);
        // Closing the form drops its temporary table from the report connection.
        EXPECT_FALSE(Sees(ReportConnection(), "TempTabSub"));
    }
}

TEST_P(SubsidyStatementForm, NoAccountOrACancelledDialogShowsNoStatement)
{
    // No account of the card: the dialog warns and stays; leaving it opens nothing.
    runner.onModal(QStringLiteral("frmSelSubEmpRep"), [this](QDialog& dialog) {
        auto& conditions = static_cast<TfrmSelSubEmpRep&>(dialog);
        conditions.show();
        // Card 000004 belongs to the count-card account, which is never listed, so no account can
        // be counted.
        conditions.edtrfkh->setText(QStringLiteral("000004"));
        // Set before the search, as the warning comes during the click.
        prompts.expect(PromptKind::Warning, Q("无人员可统计"), Q("提示"));
        conditions.btnsearch->click();
        EXPECT_TRUE(conditions.isVisible());
        EXPECT_FALSE(Sees(ReportConnection(), "TempTabSub"));
        conditions.btnclose->click();
    });
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("mniN2"))));
    // A left dialog opens no statement form and prints nothing.
    EXPECT_FALSE(frmSubEmpRep);
    EXPECT_TRUE(reports.printed().isEmpty());
}

TESSALY_DB_TEST_SUITE(Statements);
TESSALY_DB_TEST_SUITE(SubsidyStatementForm);
