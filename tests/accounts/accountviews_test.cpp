// The account views on both back ends: the search's query and its two roles, the balance
// report and its export, the account detail, the blacklist, and that the main window opens
// them from their items.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>

#include <set>

#include "accounts/accountselection.h"
#include "accounts/hmd.h"
#include "accounts/importexcel.h"
#include "accounts/ql.h"
#include "accounts/ryxxmx.h"
#include "accounts/searchryxx.h"
#include "app/accountitems.h"
#include "app/mainwindow.h"
#include "controls/mygrid.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "programtest.h"
#include "ui/mainframe.h"
#include "xlsx_reader.h"

namespace {

// Defaults for one ryxx row. Each field feeds one column in addAccount, and a test's designated
// initializers override only the fields it names. Every account that keeps the default opening
// time of 2025-01-10 10:00 makes that the earliest opening date the search form starts from.
struct Account {
    int ryid = 1;
    QString name = QStringLiteral("员工");
    QString department = QStringLiteral("食堂");
    QString cardType = QStringLiteral("计费卡");
    int state = 32;
    Money cash{};
    int counts = 0;
    QDateTime opened{QDate(2025, 1, 10), QTime(10, 0)};
};

// The account list as the views see it: a current account and the rows it was told to show.
class TestSelection final : public AccountSelection {
public:
    // Zero means no current account: HasCurrentAccount and CurrentAccountId both read this one
    // field.
    qint64 current = 0;
    // Every query handed to ShowAccounts, in call order, so a test can count the calls and read
    // each query's SQL.
    QList<BoundSql> shown;

    bool HasCurrentAccount() const override { return current != 0; }
    qint64 CurrentAccountId() const override { return current; }
    void AccountChanged(qint64) override {}
    void AccountAdded(qint64) override {}
    void AccountRemoved(qint64) override {}
    void ShowAccounts(const BoundSql& query) override { shown << query; }
};

// Each test runs logged in as administrator, and TearDown deletes whichever of the five account
// forms the test left open.
class AccountViewsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A skipped or already failed base setup leaves no database to log into.
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // Deletes the forms a test left open so that the next test starts with none of them.
        for (QWidget* form : std::initializer_list<QWidget*>{FRMsearchryxx, FRMryxxmx, FRMhmd, FRMql, FRMimportexcel})
            delete form;
        // Resets the hooks so that a handler capturing a finished test's locals, such as its
        // pushes list, is never called again.
        mainWindowHooks().openBlacklistPush = {};
        mainWindowHooks().openBalanceQuery = {};
        ProgramTest::TearDown();
    }

    // Inserts one account. The card number is the ryid padded to six digits (ryid 2 gives
    // "000002"), the person number is "P" plus the ryid, and the deposit is always 20. The
    // password is '654321', and the blacklist and balance tests check that it never shows.
    static void addAccount(const Account& a)
    {
        // Counting cards get user grade K and every other card type gets A, the same letter split
        // the entry form makes.
        const bool counting = a.cardType == QStringLiteral("计次卡");
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rfzt, rybh, ryxm, bmmc, rfkh, CardType, UserGB, rfye, Mrfye, yj, "
                                   "SurCnt, khrq, password) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 20, ?, ?, '654321')"),
                    {a.ryid, a.state, QStringLiteral("P%1").arg(a.ryid), a.name, a.department,
                     QString::asprintf("%.6d", a.ryid), a.cardType, counting ? QStringLiteral("K") : QStringLiteral("A"),
                     a.cash, a.counts, a.opened});
    }

    // The identifiers of the accounts the query finds, in its order.
    static QList<qint64> Found(const BoundSql& query)
    {
        // Runs the bound query on a fresh query object and collects the ryid column row by row,
        // keeping the database's order.
        QSqlQuery rows = NewDMQuery();
        OpenBound(rows, query);
        QList<qint64> found;
        while (rows.next()) found << rows.value(QStringLiteral("ryid")).toLongLong();
        return found;
    }

    // Four accounts around the opening dates 2025-01-10 .. 2025-01-12.
    static void addSearchAccounts()
    {
        // Account 1 has an apostrophe in both name and department. A search that pasted values
        // into its SQL text would break on them or match differently.
        addAccount({.ryid = 1, .name = QStringLiteral("张'三"), .department = QStringLiteral("研发'部"),
                    .cash = Money::FromYuan(150)});
        // Account 2 is a counting card with 120 counts and no cash. Account 3 has state 0 and 3
        // yuan. Account 4 opened exactly at midnight after the last end date used.
        addAccount({.ryid = 2, .name = QStringLiteral("李四"), .cardType = QStringLiteral("计次卡"), .counts = 120,
                    .opened = QDateTime(QDate(2025, 1, 11), QTime(9, 0))});
        addAccount({.ryid = 3, .name = QStringLiteral("王五"), .state = 0, .cash = Money::FromYuan(3),
                    .opened = QDateTime(QDate(2025, 1, 12), QTime(18, 0))});
        addAccount({.ryid = 4, .name = QStringLiteral("赵六"), .cardType = QStringLiteral("计次卡"), .state = 64,
                    .counts = 4, .opened = QDateTime(QDate(2025, 1, 13), QTime(0, 0))});
    }
};

// One search expectation: its description for the failure message, the role and conditions it
// builds a query from, and the ryids that query must find.
struct SearchCase {
    const char* what;
    AccountSearchRole role;
    AccountConditions conditions;
    QList<qint64> found;
};

TEST_P(AccountViewsTest, SearchFindsWhatItsControlsAskFor)
{
    // The opening dates are 01-10, 01-11, 01-12 18:00 and 01-13 00:00, so the end date 01-12
    // separates account 3 from account 4.
    addSearchAccounts();
    const QDate from(2025, 1, 1);
    const QDate to(2025, 1, 12);
    const auto list = AccountSearchRole::AccountList;
    const auto balances = AccountSearchRole::Balances;
    // The two comparison cases take their matches from whichever column fits the card. With ">=
    // 100", account 1 matches on cash 150 and account 2 on counts 120. With "<= 5", account 1
    // matches on counts 0, account 2 on cash 0, account 3 on cash 3 and account 4 on counts 4. The
    // sorted case expects cash 150, 3, 0.
    const QList<SearchCase> cases = {
        {"every account up to 18:00 on the end date, not the next midnight", list, {.openedFrom = from, .openedTo = to}, {1, 2, 3}},
        {"the next day takes the midnight account", list, {.openedFrom = from, .openedTo = to.addDays(1)}, {1, 2, 3, 4}},
        {"a quote in the name", list, {.openedFrom = from, .openedTo = to, .name = QStringLiteral("张'三")}, {1}},
        {"a quote in the department", list, {.openedFrom = from, .openedTo = to, .department = QStringLiteral(" 研发'部 ")}, {1}},
        {">= 100 over cash and counts", list,
         {.openedFrom = from, .openedTo = to, .compareOp = QStringLiteral(">="), .value = QStringLiteral("100")}, {1, 2}},
        {"<= 5 finds money accounts by count and count accounts by cash", list,
         {.openedFrom = from, .openedTo = to.addDays(1), .compareOp = QStringLiteral("<="), .value = QStringLiteral("5")},
         {1, 2, 3, 4}},
        {"the balance query leaves out state 0 even when it is ticked", balances,
         {.openedFrom = from, .openedTo = to, .states = {0, 32}}, {1, 2}},
        {"the account search lists state 0", list, {.openedFrom = from, .openedTo = to, .states = {0}}, {3}},
        {"card kind and state", list,
         {.openedFrom = from, .openedTo = to.addDays(1), .cardKind = QStringLiteral("计次卡"), .states = {64}}, {4}},
        {"sorted by balance, descending", list,
         {.openedFrom = from, .openedTo = to, .sortIndex = 3, .descending = true}, {1, 3, 2}},
        {"card and person number", list,
         {.openedFrom = from, .openedTo = to, .personNo = QStringLiteral("P2"), .cardNo = QStringLiteral("000002")}, {2}},
    };
    for (const SearchCase& c : cases) {
        // Both roles go through the same builder; only the role decides whether state 0 accounts
        // can appear.
        const BoundSql query = BuildAccountQuery(c.role, c.conditions);
        // No apostrophe may reach the SQL text, so every typed value, including the quoted name,
        // must travel as a bound value.
        EXPECT_FALSE(query.sql.contains(QStringLiteral("'"))) << c.what;
        const QList<qint64> found = Found(query);
        // Order is checked only when a sort column is chosen. Otherwise the database may return
        // rows in any order, so the rows are compared as sets.
        if (c.conditions.sortIndex >= 0)
            EXPECT_EQ(found, c.found) << c.what;
        else
            EXPECT_EQ(std::set<qint64>(found.begin(), found.end()), std::set<qint64>(c.found.begin(), c.found.end()))
                << c.what;
    }
}

TEST_P(AccountViewsTest, SearchRefusesAValueOrOperatorThatIsNoCondition)
{
    // A malformed number, a value with more decimals than the builder accepts, and an operator
    // outside the allowed set.
    for (const auto& [op, value] : {std::pair{">=", "1.2.3"}, std::pair{">=", "1.23456"}, std::pair{"; drop", "1"}}) {
        AccountConditions c{.openedFrom = QDate(2025, 1, 1), .openedTo = QDate(2025, 1, 2)};
        c.compareOp = QString::fromLatin1(op);
        c.value = QString::fromLatin1(value);
        // ADD_FAILURE runs only when the builder returns normally, so every one of the three
        // inputs must raise BadAccountCondition with the same text.
        try {
            BuildAccountQuery(AccountSearchRole::AccountList, c);
            ADD_FAILURE() << value;
        } catch (const BadAccountCondition& bad) {
            EXPECT_EQ(bad.Text(), QStringLiteral("余额/次数格式错误"));
        }
    }
}

TEST_P(AccountViewsTest, AccountSearchHandsItsResultToTheList)
{
    addSearchAccounts();
    TestSelection list;
    // A null parent is enough: the form reports to the selection object it is given, not to a
    // window.
    OpenAccountSearch(nullptr, list);
    ASSERT_TRUE(FRMsearchryxx);
    tfrmsearchryxx* form = FRMsearchryxx.data();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("帐户信息查询"));
    EXPECT_EQ(form->dtp1->date(), QDate(2025, 1, 10));  // the earliest opening date
    EXPECT_EQ(form->cbbmmc->currentText(), QStringLiteral("<所有部门信息>"));
    // No sort column is chosen at first, so the search's results come back unsorted.
    EXPECT_EQ(form->cbpx1->currentIndex(), -1);

    // Nothing found: the list shows every account again and the search stays open.
    form->edtryxm->setText(QStringLiteral("无此人"));
    // The prompt expectation is registered before the click, so the warning the search raises is
    // matched rather than left unanswered.
    prompts.expect(PromptKind::Warning, QStringLiteral("条件下无可用信息"), QStringLiteral("提示"));
    form->btnsearch->click();
    ASSERT_EQ(list.shown.size(), 1);
    // When nothing is found, the list is reset to the plain query over every account instead of
    // being left empty.
    EXPECT_EQ(list.shown[0].sql, QStringLiteral("select * from ryxx"));
    EXPECT_TRUE(FRMsearchryxx);

    form->edtryxm->setText(QStringLiteral("张'三"));
    form->btnsearch->click();
    ASSERT_EQ(list.shown.size(), 2);
    // The second query finds only account 1, so the apostrophe in the name was matched exactly.
    EXPECT_EQ(Found(list.shown[1]), QList<qint64>{1});
    QApplication::processEvents();
    // A search that found rows closes its form; the guarded pointer reads null once pending events
    // have run.
    EXPECT_FALSE(FRMsearchryxx);
}

TEST_P(AccountViewsTest, BalanceQueryFromTheMenuPreviewsTheReportAndExportsItsColumns)
{
    addSearchAccounts();
    // Writes the company fields that the report header and footer print. LoadSettings must reload
    // them, because the report reads the loaded copy rather than the table.
    ExecCommand(QStringLiteral("update systemset set companyname = ?, companyaddress = ?, companyemail = ?"),
                {QStringLiteral("一号食堂"), QStringLiteral("0571-1234567"), QStringLiteral("中山路1号")});
    ASSERT_TRUE(FRMfuncpub().LoadSettings());
    main->item(QStringLiteral("N16"))->trigger();
    ASSERT_TRUE(FRMsearchryxx);
    tfrmsearchryxx* form = FRMsearchryxx.data();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("帐户余额查询"));
    // A second trigger while the form exists neither opens another form nor replaces this one.
    main->item(QStringLiteral("N16"))->trigger();  // nothing while a search form exists
    EXPECT_EQ(FRMsearchryxx.data(), form);

    // Moving the end date to 01-13 takes in account 4, which opened at midnight.
    form->dtp2->setDate(QDate(2025, 1, 13));
    form->cb1->setChecked(true);  // 未提交: never in the balance query
    prompts.expect(PromptKind::Warning, QStringLiteral("条件下无可用信息"));
    form->btnsearch->click();
    // With only state 0 ticked the balance query finds nothing, so it warns and nothing is
    // printed.
    EXPECT_TRUE(reports.printed().isEmpty());

    form->cb1->setChecked(false);
    // Ticking this box also exports the result. The file dialog is answered with the workbook path
    // below, and the export reports success.
    form->chk1->setChecked(true);
    const QString workbook = home() + QStringLiteral("/balances.xlsx");
    prompts.chooseFile(workbook).expect(PromptKind::Information, QStringLiteral("导出成功！"));
    form->btnsearch->click();
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_EQ(reports.printed()[0].report.name, QStringLiteral("RPTrfye"));
    // Three rows: accounts 1, 2 and 4, with account 3 left out for its state 0. The totals follow
    // from them: cash 150 + 0 + 0 = 150, deposits 3 × 20 = 60, counts 120 + 4 = 124.
    EXPECT_EQ(reports.printed()[0].report.rows.size(), 3);
    // Spaces are stripped because the report may space out label and value; the checks compare
    // text only.
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"一号食堂", "账户信息表", "制表人：管理员", "统计日期：2025-01-10至2025-01-13",
                                 "合计人数：3", "总计现金余额：150", "总计押金：60", "总计剩余次数：124",
                                 "电话号码：0571-1234567", "地址：中山路1号", "张'三", "赵六"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains(QStringLiteral("王五")));

    const QList<XlsxSheet> sheets = ReadXlsx(workbook);
    ASSERT_EQ(sheets.size(), 1);
    // The export holds just these five columns. It has no password column, which the loop below
    // confirms row by row.
    EXPECT_EQ(sheets[0].RowTexts(0), (QStringList{QStringLiteral("部门名称"), QStringLiteral("人员卡号"),
                                                  QStringLiteral("人员姓名"), QStringLiteral("开户押金"),
                                                  QStringLiteral("卡内余额")}));
    // One header row plus the three report rows.
    EXPECT_EQ(sheets[0].rows.size(), 4);
    for (int r = 0; r < sheets[0].rows.size(); ++r)
        EXPECT_FALSE(sheets[0].RowTexts(r).contains(QStringLiteral("654321")));
}

// The balance report prints the card number as large as the same digits under 人员编号, and a
// long name (Latin or CJK) no smaller than the least size, wrapped within its column.
TEST_P(AccountViewsTest, BalanceReportPrintsCardNumbersAsLargeAsPersonNumbersAndNoTextSmaller)
{
    // Two Latin names of 20 characters, one of them all wide letters, and one CJK name of 20
    // characters: each is longer than its column holds on one line.
    const QStringList names = {QStringLiteral("MAXIMILIAN WOLFGANGS"), QStringLiteral("WWWWWWWWWWWWWWWWWWWW"),
                               QStringLiteral("诸葛孔明卧龙先生司马相如子长欧阳东方西门")};
    for (int i = 0; i < names.size(); ++i) addAccount({.ryid = 123 + i, .name = names[i]});
    // Makes each person number the same six digits as its card number, so the two cells can be
    // compared for size.
    ExecCommand(QStringLiteral("update ryxx set rybh = rfkh"));
    main->item(QStringLiteral("N16"))->trigger();
    ASSERT_TRUE(FRMsearchryxx);
    FRMsearchryxx->dtp2->setDate(QDate(2025, 1, 13));
    FRMsearchryxx->btnsearch->click();
    ASSERT_EQ(reports.printed().size(), 1);
    const auto& printed = reports.printed().last();
    // Fails if any cell's printed text leaves its column. A name found whole with spaces removed
    // was wrapped, not cut.
    const QStringList cells = ExpectCellsWithinTheirColumns(printed.report, printed.pdfPath);
    for (const QString& name : names) EXPECT_TRUE(cells.contains(WithoutSpaces(name))) << name.toStdString();
    // The tolerance of one size step allows for the rounding of sizes read back from the PDF.
    for (const PdfSizedText& text : PdfTextSizes(printed.pdfPath))
        EXPECT_GE(text.pointSize, kLeastPointSize - kPdfSizeStep) << text.text.toStdString();

    // The card number and the person number of a row: the same digits, the same font.
    const QList<PrintedText> texts = PrintedTexts(printed.report);
    const QList<PdfWord> words = PdfWords(printed.pdfPath);
    for (int i = 0; i < names.size(); ++i) {
        const QString digits = QString::asprintf("%.6d", 123 + i);
        QList<PrintedText> same;
        // Cells only, so that header or footer text with the same digits is not counted. Exactly
        // two cells must carry the digits: the card number and the person number.
        for (const PrintedText& text : texts)
            if (text.cell && text.text == digits) same << text;
        ASSERT_EQ(same.size(), 2) << digits.toStdString();
        EXPECT_EQ(same[0].font.pointSizeF(), same[1].font.pointSizeF()) << digits.toStdString();
        EXPECT_EQ(same[0].font.pointSizeF(), ReportBodyFont().pointSizeF()) << digits.toStdString();
        // Maps each printed cell to the PDF words drawn inside its box. One word each, with widths
        // and heights within 0.1, means both numbers were drawn at the same size.
        const QList<PdfWord> card = PdfWordsWithin(printed.report, same[0], words);
        const QList<PdfWord> person = PdfWordsWithin(printed.report, same[1], words);
        ASSERT_EQ(card.size(), 1);
        ASSERT_EQ(person.size(), 1);
        EXPECT_NEAR(card[0].box.width(), person[0].box.width(), 0.1) << digits.toStdString();
        EXPECT_NEAR(card[0].box.height(), person[0].box.height(), 0.1) << digits.toStdString();
    }
}

TEST_P(AccountViewsTest, DetailShowsTheAccountItsRecordsAndTheLogOfItsCard)
{
    // A counting card with 12 counts and the fixture's deposit of 20, which the detail shows in
    // counts and yuan.
    addAccount({.ryid = 7, .name = QStringLiteral("孙七"), .cardType = QStringLiteral("计次卡"), .counts = 12});
    // The record's sequence number also sets its minute, so the later records sort as newer.
    const auto record = [](int bs, const char* group, const char* kind, int fen) {
        ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl, sky) values "
                                   "(7, '000007', 3, ?, 0, ?, ?, ?, ?, '甲')"),
                    {Money::FromFen(fen), QDateTime(QDate(2025, 2, 1), QTime(8, bs)), bs, QString::fromUtf8(kind),
                     QString::fromUtf8(group)});
    };
    record(1, "增款", "充次交费", 1000);
    record(2, "消费", "计次消费", 1);
    record(3, "消费", "计次消费", 1);
    // A record of another account (ryid 8). The detail's record grid must not count it.
    ExecCommand(QStringLiteral("insert into lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, xffs, xfzl) values "
                               "(8, '000008', 1, 5, 0, ?, 1, '正常消费', '消费')"),
                {QDateTime(QDate(2025, 2, 1), QTime(9, 0))});
    // Each log line is stamped 10:minute on the same day, so its minute sets its order.
    const auto logLine = [](const char* text, const char* category, int minute) {
        ExecCommand(QStringLiteral("insert into log (dn, sjrq, nr, lb, czy) values ('TILL-1', ?, ?, ?, '甲')"),
                    {QDateTime(QDate(2025, 2, 1), QTime(10, minute)), QString::fromUtf8(text), QString::fromUtf8(category)});
    };
    logLine("000007充次交费10", "增款", 1);
    logLine("000007挂失", "帐户", 2);
    logLine("000006补卡为000007", "帐户", 3);  // under the card number before a replacement

    TestSelection list;
    OpenAccountDetail(nullptr, list);  // no current account: nothing opens
    // Without a current account the detail returns before creating a form.
    EXPECT_FALSE(FRMryxxmx);
    list.current = 7;
    OpenAccountDetail(nullptr, list);
    ASSERT_TRUE(FRMryxxmx);
    tFRmryxxmx* form = FRMryxxmx.data();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("帐户明细"));
    EXPECT_EQ(form->Shown(QStringLiteral("ryxm"))->text(), QStringLiteral("孙七"));
    // Counts are shown with 次 and money with 元.
    EXPECT_EQ(form->Shown(QStringLiteral("SurCnt"))->text(), QStringLiteral("12 次"));
    EXPECT_EQ(form->Shown(QStringLiteral("yj"))->text(), QStringLiteral("20 元"));
    EXPECT_EQ(form->Shown(QStringLiteral("rfzt"))->text(), QStringLiteral("正常卡"));
    EXPECT_EQ(form->Shown(QStringLiteral("khrq"))->text(), QStringLiteral("2025-01-10 10:00:00"));
    // On a counting card the reserve and daily limit captions switch to counts. The limit's value
    // keeps its 元 suffix, as the next check shows.
    EXPECT_EQ(form->Caption(QStringLiteral("blje"))->text(), QStringLiteral("卡内保留次数："));
    EXPECT_EQ(form->Caption(QStringLiteral("LimitMoney"))->text(), QStringLiteral("每日限次："));
    EXPECT_EQ(form->Shown(QStringLiteral("LimitMoney"))->text(), QStringLiteral("0 元"));
    EXPECT_EQ(form->Shown(QStringLiteral("password"))->text(), QStringLiteral("******"));
    // Ctrl+F8 sent to the form reveals the password that is otherwise masked.
    QKeyEvent ctrlF8(QEvent::KeyPress, Qt::Key_F8, Qt::ControlModifier);
    QApplication::sendEvent(form, &ctrlF8);
    EXPECT_EQ(form->Shown(QStringLiteral("password"))->text(), QStringLiteral("654321"));

    EXPECT_EQ(form->MyGrid1->model()->rowCount(), 1);
    EXPECT_EQ(form->DBGrid2->model()->rowCount(), 2);
    // DBGrid3 holds all three of account 7's records, so the record of ryid 8 is excluded.
    ASSERT_EQ(form->DBGrid3->model()->rowCount(), 3);
    EXPECT_EQ(form->DBGrid3->model()->index(0, 7).data().toString(), QStringLiteral("计次消费"));  // newest counter first
    EXPECT_EQ(form->DBGrid2->model()->index(0, 2).data().toString(), QStringLiteral("孙七"));
    ASSERT_EQ(form->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(form->ListView1->topLevelItem(0)->text(2), QStringLiteral("000007挂失"));
    // Each log line keeps a number in its user role, read back here for the first and second
    // lines.
    EXPECT_EQ(form->ListView1->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 4);
    EXPECT_EQ(form->ListView1->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 1);
}

TEST_P(AccountViewsTest, BlacklistFromTheToolbarListsItsCardsAndPushesThroughTheHook)
{
    // An empty blacklist first: the count label reads zero and both push buttons are off.
    main->item(QStringLiteral("t7"))->trigger();
    ASSERT_TRUE(FRMhmd);
    EXPECT_EQ(FRMhmd->pos(), QPoint(0, 0));  // the top left, whatever the main window's place
    // The form is as tall as the main window's MDI child area.
    EXPECT_EQ(FRMhmd->height(), frmmain->MdiChildHeight());
    EXPECT_EQ(FRMhmd->sb->findChild<QLabel*>(QStringLiteral("sbPanel0"))->text(), QStringLiteral("共有0人！"));
    EXPECT_FALSE(FRMhmd->btntj->isEnabled());
    EXPECT_FALSE(FRMhmd->btn1->isEnabled());
    delete FRMhmd.data();

    // One blacklisted card with an account and one (ryid 9) whose account row does not exist; the
    // second shows empty holder columns.
    addAccount({.ryid = 5, .name = QStringLiteral("周八"), .state = 96});
    ExecCommand(QStringLiteral("insert into hmd (rfkh, ryid, sj) values ('000005', 5, ?), ('000009', 9, ?)"),
                {QDateTime(QDate(2025, 3, 1), QTime(8, 0)), QDateTime(QDate(2025, 3, 2), QTime(8, 0))});
    // Taken before the pushes, to show below that pushing changes no blacklist row.
    const auto rowsBefore = QueryScalar(QStringLiteral("select count(*) from hmd"));

    // Without the terminal choice the push buttons stay off.
    main->item(QStringLiteral("t7"))->trigger();
    ASSERT_TRUE(FRMhmd);
    EXPECT_EQ(FRMhmd->sb->findChild<QLabel*>(QStringLiteral("sbPanel0"))->text(), QStringLiteral("共有2人！"));
    EXPECT_FALSE(FRMhmd->btntj->isEnabled());
    QAbstractItemModel* rows = FRMhmd->DBGrid1->model();
    EXPECT_EQ(rows->index(0, 2).data().toString(), QStringLiteral("周八"));
    EXPECT_EQ(rows->index(1, 0).data().toString(), QStringLiteral("000009"));
    EXPECT_EQ(rows->index(1, 1).data().toString(), QString());  // the holder was recycled
    EXPECT_EQ(rows->index(1, 2).data().toString(), QString());
    delete FRMhmd.data();

    QStringList pushes;
    // With the hook set, the push buttons are enabled and hand the hook a caption and a card
    // number, recorded here as "caption|card".
    mainWindowHooks().openBlacklistPush = [&](QWidget*, const QString& caption, const QString& cardNo) {
        pushes << caption + QLatin1Char('|') + cardNo;
    };
    main->item(QStringLiteral("t7"))->trigger();
    ASSERT_TRUE(FRMhmd);
    // Row 1 is card 000009, so the single push names it. Pushing all passes an empty card number.
    FRMhmd->DBGrid1->selectRow(1);
    FRMhmd->btntj->click();
    FRMhmd->btn1->click();
    EXPECT_EQ(pushes, (QStringList{QStringLiteral("选择要提交黑名单的机号|000009"), QStringLiteral("选择要提交所有黑名单的机号|")}));
    EXPECT_EQ(QueryScalar(QStringLiteral("select count(*) from hmd")), rowsBefore);
}

TEST_P(AccountViewsTest, CardInformationImportAndBalanceQueryOpenFromTheirItemsAndHooks)
{
    // btnt5 opens the card information form and N39 opens the import form.
    main->item(QStringLiteral("btnt5"))->trigger();
    EXPECT_TRUE(FRMql);
    main->item(QStringLiteral("N39"))->trigger();
    EXPECT_TRUE(FRMimportexcel);
    // Installing the account forms is what sets the balance query hook. The hook opens the search
    // in its balance role.
    InstallAccountForms();  // the report centre opens the balance query through its hook
    ASSERT_TRUE(mainWindowHooks().openBalanceQuery);
    mainWindowHooks().openBalanceQuery(main);
    ASSERT_TRUE(FRMsearchryxx);
    EXPECT_EQ(FRMsearchryxx->windowTitle(), QStringLiteral("帐户余额查询"));
}

// Instantiates every test above once for each database back end.
TESSALY_DB_TEST_SUITE(AccountViewsTest);

}  // namespace
