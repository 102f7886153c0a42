// The numbers of the report centre's lists and the two statements over the February
// fixture, every cell typed by hand: the transaction statement (its 增款 total less the
// record of no account is the deposit list's 合计增款 of the month), the subsidy receipt
// statement with the level subsidy on and off (grid, report and workbook), today's two
// lists on 2024-02-10, the replacement list and the refund list.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/mainwindow.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportsql.h"
#include "february_fixture.h"
#include "reports/bb_end.h"
#include "reports/datexfmx.h"
#include "reports/datezjkmx.h"
#include "reports/listtotals.h"
#include "reports/printhk.h"
#include "reports/selsubemprep.h"
#include "reports/subemprep.h"
#include "reports/ycth_select.h"
#include "ui/formhelpers.h"
#include "xlsx_reader.h"

using namespace february;

namespace {

// Compares the numbers of the statements and lists, typed by hand, with what the forms show, print
// and export over the February fixture. GridRows and Lines turn a grid's model into
// newline-separated, pipe-joined rows, so one expectation covers a whole grid. expectLines splits
// each expected row at '|', dropping empty cells, and looks for it as one printed line. Forms are
// reached through the menu items mniN3, mniN2 and N17 or the list openers, and results come from
// the grid, the last printed report and exported workbooks.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Reads model data rather than painted text; an empty model gives an empty list.
QStringList GridRows(QTableView* grid)
{
    QStringList rows;
    const QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

std::string Lines(const QStringList& rows)
{
    return rows.join(QLatin1Char('\n')).toStdString();
}

} // namespace

class ReportListNumbers : public FebruaryFixture {
protected:
    // Empty cells are skipped, so a spacer row "||" would leave nothing to match; callers remove
    // those rows first.
    void expectLines(const QString& text, const QStringList& rows)
    {
        for (const QString& row : rows)
            EXPECT_TRUE(PdfHasLine(text, row.split(QLatin1Char('|'), Qt::SkipEmptyParts)))
                << row.toStdString() << "\n" << text.toStdString();
    }
};

TEST_P(ReportListNumbers, TheTransactionStatementOfFebruary)
{
    // The grid rows exactly as shown, with "||" for its spacer rows.
    const QStringList rows = {
        Q("增款(合计)：|12|12641890.73"),
        Q("  其中  现金交费：|5|12597387.69"),
        Q("        单位补贴：|1|163.84"),
        Q("        因错退还：|1|20.48"),
        Q("        充次交费：|1|81.92"),
        Q("        补'款(旧)：|1|41943.04"),
        Q("||"),
        Q("减款(合计)：|5|-39333.94"),
        Q("  其中  补贴扣除：|1|-5242.88"),
        Q("        现金提取：|2|-2633.78"),
        Q("||"),
        Q("消费(合计)：|10|12345696.98"),
        Q("  其中  正常消费：|4|12345695.72"),
        Q("        补贴消费：|1|0.02"),
        Q("||"),
        Q("当前现金余额：|7|0"),
        Q("当前补贴余额：|7|0"),
        Q("当前卡内次数：|7|0"),
        Q("当前开卡押金：|7|327.68"),
    };
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("mniN3"))));
    Tfrm_bb_End* form = frm_bb_End.data();
    ASSERT_TRUE(form);
    form->dtp1->setDate(QDate(2024, 2, 1));
    form->dtp2->setDate(QDate(2024, 2, 29));
    // Announced before the click because the statistics end with this prompt.
    prompts.expect(PromptKind::Information, Q("统计交易信息成功"), Q("提示"));
    form->btn1->click();
    EXPECT_EQ(Lines(GridRows(form->dbgrd1)), Lines(rows));
    form->btn3->click();
    QStringList printed = rows;
    // The spacer rows are dropped before matching printed lines.
    printed.removeAll(Q("||"));
    expectLines(reports.lastText(), printed);

    // Cross-check: the deposit list's 合计增款 of the month is the 增款 total less the record
    // of no account (83886.08).
    BuildReportSQL(kDepositList, true, At(2, 1), At(2, 29, 23, 59, 59));
    EXPECT_EQ(DepositTotalsOf(ReadTotalsRow(DM_main().acn, FRMfuncpub().DepositTotalsSQL)).deposits.ToText(), QStringLiteral("12558004.65"));
}

TEST_P(ReportListNumbers, TheSubsidyStatementOfFebruaryWithTheLevelSubsidyOnAndOff)
{
    // Level B gets a 150 yuan subsidy, so 000002 shows 150 unclaimed when ISbt is 1 and 0 when it
    // is 0.
    ExecCommand(QStringLiteral("update ryxx set UserGB = ? where ryid = ?"), {QStringLiteral("B"), int(kLi)});
    ExecCommand(QStringLiteral("update BtMoneyInfo set btMoney = ? where GBName = ?"),
                {Money::FromYuan(150), QStringLiteral("B")});
    struct Case {
        int levelOn;
        QStringList rows;  // card|state|amount
        const char* status;
    };
    const Case cases[] = {
        {1,
         {Q("000001|已领取|163.84"), Q("000002|未领取|150"), Q("000003|未领取|0"), Q("000004|未领取|0")},
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：1  已领取金额：163.84  未领取金额：150"},
        {0,
         {Q("000001|已领取|163.84"), Q("000002|未领取|0"), Q("000003|未领取|0"), Q("000004|未领取|0")},
         "统计时间：2024-02-01 至 2024-02-29  已领取人数：1  已领取金额：163.84  未领取金额：0"},
    };
    for (const Case& c : cases) {
        ExecCommand(QStringLiteral("update BtInfo set ISbt = ?"), {c.levelOn});
        // Registered before mniN2 is clicked, because that click opens the condition dialog
        // modally; the handler fills in February and searches.
        runner.onModal(QStringLiteral("frmSelSubEmpRep"), [](QDialog& dialog) {
            auto& conditions = static_cast<TfrmSelSubEmpRep&>(dialog);
            conditions.show();
            conditions.dtpSDate->setDate(QDate(2024, 2, 1));
            conditions.dtpEDate->setDate(QDate(2024, 2, 29));
            conditions.btnsearch->click();
        });
        ASSERT_TRUE(ClickItem(main->item(QStringLiteral("mniN2"))));
        TfrmSubEmpRep* form = frmSubEmpRep.data();
        ASSERT_TRUE(form);
        QStringList shown;
        for (const QString& row : GridRows(form->rzdbgrdSub)) {
            const QStringList cells = row.split(QLatin1Char('|'));
            // Grid columns 3, 0 and 7 give the card|state|amount order of the expected rows.
            shown << cells[3] + QLatin1Char('|') + cells[0] + QLatin1Char('|') + cells[7];
        }
        EXPECT_EQ(Lines(shown), Lines(c.rows));
        EXPECT_EQ(form->txtlbl->text(), Q(c.status));

        form->btnPrint->click();
        const QString text = reports.lastText();
        EXPECT_TRUE(PdfHasLine(text, {Q("已领取"), QStringLiteral("P1"), Q("张三"), QStringLiteral("000001"), kDeptOne,
                                      Q("计费卡"), QStringLiteral("163.84")}))
            << text.toStdString();
        EXPECT_TRUE(WithoutSpaces(text).contains(Q("未领取金额：") + (c.levelOn ? Q("150") : Q("0"))));

        // The path sub1 or sub0 under AppDir; the export adds ".xlsx".
        const QString path = QDir(AppDir()).filePath(QStringLiteral("sub%1").arg(c.levelOn));
        prompts.chooseFile(path).expect(PromptKind::Information, Q("导出成功！"));
        form->btnBTNexcel->click();
        const QList<XlsxSheet> book = ReadXlsx(path + QStringLiteral(".xlsx"));
        ASSERT_EQ(book.size(), 1);
        // A header row plus the four accounts; RowTexts(r + 1) skips the header.
        ASSERT_EQ(book.first().rows.size(), 5);
        for (int r = 0; r < 4; ++r) {
            const QStringList cells = book.first().RowTexts(r + 1);
            EXPECT_EQ(cells.value(3) + QLatin1Char('|') + cells.value(0) + QLatin1Char('|') + cells.value(7), c.rows[r]);
        }
        form->btnclose->click();
        // Flushing the deletion lets the next pass's mniN2 click create a fresh form.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_P(ReportListNumbers, TheListsOfTheTenthOfFebruary)
{
    SetClock([] { return At(2, 10, 12); });
    OpenTodayDepositList(main);
    ASSERT_TRUE(frm_Datezjkmx);
    // The totals label is checked only after it has been filled.
    WaitForTotals(frm_Datezjkmx.data());
    EXPECT_EQ(frm_Datezjkmx->Rows()->rowCount(), 2);
    EXPECT_EQ(Find<QLabel>(frm_Datezjkmx, QStringLiteral("stat1"))->text(),
              Q("今日增减合计：     合计充值次数:0 次   合计增款:61.44 元  合计减款:0 元"));
    frm_Datezjkmx->btnprint->click();
    EXPECT_TRUE(PdfHasLine(reports.lastText(), {QStringLiteral("2024-02-10 00:00:00"), QStringLiteral("000002"), Q("李'四"),
                                                QStringLiteral("0"), QStringLiteral("20.48"), QStringLiteral("0"),
                                                Q("因错退还"), Q("增款"), Q("管理员")}))
        << reports.lastText().toStdString();

    OpenTodayConsumptionList(main);
    ASSERT_TRUE(frm_Datexfmx);
    WaitForTotals(frm_Datexfmx.data());
    EXPECT_EQ(Find<QLabel>(frm_Datexfmx, QStringLiteral("stat1"))->text(),
              Q("今日消费统计：     合计交易笔数:1 次   金额消费:0.16 元   计次消费:3 次   现金记账消费:0 次   计次记账消费:0 次"));

    // N17 opens the replacement list; BitBtn3 prints it.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N17"))));
    ASSERT_TRUE(frmprinthk);
    frmprinthk->BitBtn3->click();
    EXPECT_TRUE(PdfHasLine(reports.lastText(), {Q("李'四"), QStringLiteral("000012"), QStringLiteral("000002"),
                                                QStringLiteral("2024-02-10 00:00"), QStringLiteral("10"), Q("卡损坏")}))
        << reports.lastText().toStdString();
    EXPECT_TRUE(WithoutSpaces(reports.lastText()).contains(Q("合计人数：1合计金额：10")));

    OpenRefundList(main);
    ASSERT_TRUE(frm_ycth_select);
    frm_ycth_select->dtp1->setDate(QDate(2024, 2, 1));
    frm_ycth_select->dtp2->setDate(QDate(2024, 2, 29));
    // btn1 prints the refund list for February directly.
    frm_ycth_select->btn1->click();
    EXPECT_TRUE(PdfHasLine(reports.lastText(), {Q("李'四"), QStringLiteral("000002"), QStringLiteral("1"),
                                                QStringLiteral("20.48"), QStringLiteral("0"), Q("因错退还"),
                                                QStringLiteral("2024-02-10 00:00:00"), Q("管理员")}))
        << reports.lastText().toStdString();
    EXPECT_TRUE(WithoutSpaces(reports.lastText()).contains(Q("合计人数：1合计金额：20.48")));
}

TESSALY_DB_TEST_SUITE(ReportListNumbers);
