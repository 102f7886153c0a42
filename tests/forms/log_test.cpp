// The operation-log viewer: today's rows by default, searches with bound values (card,
// literal content with wild cards and quotes, category), the sort keys, times that do not
// convert, the detail window; and the system initialisation with its choices.
#include <algorithm>
#include <QStyledItemDelegate>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

#include "admin/log.h"
#include "admin/selectlog.h"
#include "admin/systeminit.h"
#include "core/lookups.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/transaction.h"
#include "reports/zjk.h"
#include "ui/inputpassword.h"
#include "programtest.h"

class LogViewerTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A skipped or failed base setup returns here, so the login and the inserts below never
        // run without a database.
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
        // Emptying the log first makes the table hold exactly the six rows below, which the counts
        // of five in the tests depend on.
        ExecCommand(QStringLiteral("DELETE FROM log"));
        const QDate today = now().date();
        struct Row {
            QDateTime time;
            const char* text;
            const char* category;
            const char* operatorName;
        };
        // Five rows fall today and one falls tomorrow at 00:00, so a default day search shows 5.
        // The 00:00:30 and 23:59:30 times test both edges of the day. 优惠50% against 优惠500 tests a
        // literal percent sign. O'Brien tests a quote and case-insensitive matching. The operators
        // b, a, c, a, d, e feed the sort case.
        const Row rows[] = {
            {QDateTime(today, QTime(0, 0, 30)), "000123 充值", "增款", "b"},
            {QDateTime(today, QTime(23, 59, 30)), "100012 销户", "帐户", "a"},
            {QDateTime(today, QTime(12, 0, 0)), "优惠50%", "系统", "c"},
            {QDateTime(today, QTime(12, 0, 1)), "优惠500", "系统", "a"},
            {QDateTime(today, QTime(12, 0, 2)), "O'Brien", "用户", "d"},
            {QDateTime(today.addDays(1), QTime(0, 0, 0)), "000123 明天", "增款", "e"},
        };
        // The time, text and category are bound as parameters rather than pasted into the SQL. The
        // operator name is Latin-1 because all six are ASCII letters.
        for (const Row& row : rows)
            ExecCommand(QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('pc', ?, ?, ?, ?)"),
                        {row.time, QString::fromUtf8(row.text), QString::fromUtf8(row.category),
                         QString::fromLatin1(row.operatorName)});
        main->item(QStringLiteral("N7"))->trigger();
        // Failing here ends SetUp, so no test dereferences a null viewer. frmlog can become null
        // when the form is freed, while viewer is a plain pointer taken once.
        ASSERT_FALSE(frmlog.isNull());
        viewer = frmlog.data();
    }

    // Column 1 is read and trimmed, so the comparisons ignore surrounding spaces. The detail test
    // shows that the raw value can carry leading spaces.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (int row = 0; row < viewer->qrylog->rowCount(); ++row)
            texts << viewer->qrylog->index(row, 1).data().toString().trimmed();
        return texts;
    }

    // Runs the condition dialog with `setup` applied to it.
    void search(const std::function<void(tFRMselectlog&)>& setup)
    {
        // The handler is registered before the trigger because the dialog runs modally and blocks
        // until it closes. The handler fills the conditions and then presses find from inside the
        // dialog.
        runner.onModal(QStringLiteral("FRMselectlog"), [setup](QDialog& dialog) {
            auto& conditions = static_cast<tFRMselectlog&>(dialog);
            setup(conditions);
            conditions.btnfind->click();
        });
        viewer->btnfind->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a fresh dialog next time
    }

    tfrmlog* viewer = nullptr;
};

// Newest first: 23:59:30 heads the list and 00:00:30 ends it. Tomorrow's 00:00 row is excluded,
// leaving 5.
TEST_P(LogViewerTest, OpensOnTodaysRowsNewestFirst)
{
    const QStringList texts = shownTexts();
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts.first(), QStringLiteral("100012 销户"));
    EXPECT_EQ(texts.last(), QStringLiteral("000123 充值"));
}

TEST_P(LogViewerTest, EveryColumnShowsItsValuesWhole)
{
    // A long content value is inserted, so one column must widen well past its usual size.
    ExecCommand(QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('pc', ?, ?, ?, ?)"),
                {now(), QStringLiteral("000123(因错退还(补贴返还)1.5后余额4.5)，补贴余额与卡内余额一致"),
                 QStringLiteral("增款"), QStringLiteral("管理员")});
    // The viewer is resized, shown and refreshed so that the grid lays out its columns over the
    // new row before any widths are measured.
    viewer->resize(1200, 600);
    viewer->show();
    viewer->btnrefresh->trigger();
    EXPECT_FALSE(viewer->rzdbgrd1->wordWrap()) << "a time stays on one line";
    // For each of the first four columns, the widest shown text is measured with the grid's own
    // font. The column's width must be at least that.
    for (int column = 0; column < 4; ++column) {
        int widest = 0;
        // If the grid uses a delegate other than a styled item delegate, the test fails here
        // instead of measuring text the grid would not draw.
        auto* delegate = qobject_cast<QStyledItemDelegate*>(viewer->rzdbgrd1->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        for (int row = 0; row < viewer->qrylog->rowCount(); ++row) {
            // The text as the grid shows it (a PostgreSQL time comes as a date-time value).
            const QString shown = delegate->displayText(viewer->qrylog->index(row, column).data(), viewer->locale());
            widest = std::max(widest, viewer->rzdbgrd1->fontMetrics().horizontalAdvance(shown));
        }
        EXPECT_GE(viewer->rzdbgrd1->columnWidth(column), widest) << column;
    }
}

TEST_P(LogViewerTest, SearchesBindTheirValues)
{
    struct Case {
        const char* name;
        std::function<void(tFRMselectlog&)> setup;
        QStringList expected;  // in order
    };
    // Each case opens a fresh condition dialog. The card case pads 000123 with spaces, so only a
    // trimmed value matches, and tomorrow's 000123 row stays out by date. "%" must match 优惠50% but
    // not 优惠500. Lowercase o'brien must still find O'Brien.
    const Case cases[] = {
        {"default day from 00:00 to the end of 23:59",
         [](tFRMselectlog&) {},
         {QStringLiteral("100012 销户"), QStringLiteral("O'Brien"), QStringLiteral("优惠500"), QStringLiteral("优惠50%"),
          QStringLiteral("000123 充值")}},
        {"card", [](tFRMselectlog& d) { d.edtryxmorrfkhorrybh->setText(QStringLiteral(" 000123 ")); },
         {QStringLiteral("000123 充值")}},
        {"percent taken literally", [](tFRMselectlog& d) { d.edtnr->setText(QStringLiteral("%")); },
         {QStringLiteral("优惠50%")}},
        {"quote", [](tFRMselectlog& d) { d.edtnr->setText(QStringLiteral("o'brien")); }, {QStringLiteral("O'Brien")}},
        {"category", [](tFRMselectlog& d) { d.cblb->setCurrentText(QStringLiteral("帐户")); },
         {QStringLiteral("100012 销户")}},
        {"a lone second key sorts first",
         [](tFRMselectlog& d) {
             // Per the case name, only the second key, 操 作 员, is meant to order the rows when the
             // first key is set to its last entry.
             d.cbpx1->setCurrentIndex(d.cbpx1->count() - 1);
             d.cbpx2->setCurrentText(QStringLiteral("操 作 员"));
             // Content "0" matches four of today's rows: 100012 销户 (a), 优惠500 (a), 000123 充值 (b)
             // and 优惠50% (c). O'Brien has no 0, and tomorrow's row is outside the day.
             d.edtnr->setText(QStringLiteral("0"));
         },
         {QStringLiteral("100012 销户"), QStringLiteral("000123 充值"), QStringLiteral("优惠50%")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search(c.setup);
        QStringList shown = shownTexts();
        // Both of operator a's rows tie on the sort key, so only positions 2 and 3 have a fixed
        // order. This branch checks the size and those two positions instead of the case's list.
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("a lone"))) {
            // czy ascending: a, b, c (a's two rows in any order)
            ASSERT_EQ(shown.size(), 4);
            EXPECT_EQ(shown[2], QStringLiteral("000123 充值"));
            EXPECT_EQ(shown[3], QStringLiteral("优惠50%"));
            continue;
        }
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_P(LogViewerTest, ATimeThatDoesNotConvertKeepsTheDialogAndTheRows)
{
    // One error prompt is expected during this search.
    prompts.expect(PromptKind::Error, {});
    runner.onModal(QStringLiteral("FRMselectlog"), [](QDialog& dialog) {
        auto& conditions = static_cast<tFRMselectlog&>(dialog);
        // 25:00 is not a valid time, so the conversion fails when find is pressed.
        conditions.me2->setText(QStringLiteral("25:00"));
        conditions.btnfind->click();
        // This is checked inside the handler, while the dialog is still executing after the failed
        // find. Closing it then runs no search, so all 5 rows remain.
        EXPECT_TRUE(conditions.isVisible());
        conditions.close();
    });
    viewer->btnfind->trigger();
    EXPECT_EQ(shownTexts().size(), 5);
}

TEST_P(LogViewerTest, ADoubleClickShowsTheRowsDetail)
{
    // The current index and the signal both point at row 0, the newest row, 100012 销户. The detail
    // therefore matches whichever of the two the viewer reads.
    viewer->rzdbgrd1->setCurrentIndex(viewer->qrylog->index(0, 1));
    emit viewer->rzdbgrd1->doubleClicked(viewer->qrylog->index(0, 1));
    ASSERT_FALSE(frmloginformation.isNull());
    // The detail keeps the two leading spaces that the stored value carries.
    EXPECT_EQ(frmloginformation->mmo1->toPlainText(), QStringLiteral("  100012 销户"));
    frmloginformation->close();
}

// The fixture adds a second operator, so qx holds 2. It adds a custom ryxx column listed in zdysz
// next to rfkh, a name the schema itself defines. It also adds one person, one record, a zjlb row
// with memo 3, a temp5 table and an old log row.
class SystemInitTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
        addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000001000000000"));
        ExecCommand(QStringLiteral("ALTER TABLE ryxx ADD COLUMN \"身份证号\" VARCHAR(20)"));
        ExecCommand(QStringLiteral("INSERT INTO zdysz (name) VALUES (?), (?)"), {QStringLiteral("身份证号"), QStringLiteral("rfkh")});
        ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfkh, ryxm) VALUES (1, '000001', 'A')"));
        ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfje) VALUES (1, '000001', 1)"));
        ExecCommand(QStringLiteral("INSERT INTO zjlb (code, name, lb, memo) VALUES (90, 'x', '增款', 3)"));
        ExecCommand(QStringLiteral("CREATE TABLE temp5 (a INTEGER)"));
        WriteLogRow();
    }
    void WriteLogRow()
    {
        ExecCommand(QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('pc', ?, 'old', '系统', 'a')"), {now()});
    }
    // The table name is concatenated into the SQL, so this helper is only called with literal
    // table names.
    int count(const char* table) { return QueryScalar(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).toInt(); }

    // Opens the form from the main window, behind the gate.
    void openThroughTheGate()
    {
        // The gate's password prompt is modal, so its handler must be registered before menu item
        // N102 triggers it.
        runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) {
            Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(QString::fromLatin1(kAdminPassword));
            Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
        });
        main->item(QStringLiteral("N102"))->trigger();
    }

    // Opens the form from the main window (behind the gate) and runs it with the boxes.
    void run(std::initializer_list<const char*> boxes, bool succeeds = true)
    {
        openThroughTheGate();
        ASSERT_FALSE(frmsysteminit.isNull());
        // The check boxes are found by object name, so each name given must exist on the form.
        for (const char* box : boxes) Find<QCheckBox>(frmsysteminit.data(), QString::fromLatin1(box))->setChecked(true);
        // The warning is answered yes. Success expects the completion notice, and failure expects
        // any error prompt.
        prompts.answer(QStringLiteral("警告！是否真的要初始化此系统,初始化后资料将全部丢失?"), true);
        if (succeeds)
            prompts.expect(PromptKind::Information, QStringLiteral("初始化完毕！"), QStringLiteral("信息"));
        else
            prompts.expect(PromptKind::Error, {});
        frmsysteminit->cmdOK->click();
        frmsysteminit->close();
    }
};

TEST_P(SystemInitTest, EachChoiceEmptiesItsTablesAndKeepsTheRest)
{
    // Only "流水数据": the records go, the people and their custom column stay.
    run({"ck3"});
    // With ck3, the records, zdysz, the extra operator, temp5 and the zjlb rows with memo 3 all
    // go. The person and the custom column stay, and the log gains the initialisation row.
    EXPECT_EQ(count("lssj"), 0);
    EXPECT_EQ(count("ryxx"), 1);
    EXPECT_EQ(count("zdysz"), 0);
    EXPECT_EQ(count("qx"), 1);
    EXPECT_FALSE(TableExists(QStringLiteral("temp5")));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM zjlb WHERE memo = 3")), QStringLiteral("0"));
    EXPECT_TRUE(ColumnExists(QStringLiteral("ryxx"), QStringLiteral("身份证号")));
    EXPECT_EQ(logRows().last(), QStringLiteral("系统初始化|系统|管理员"));

    // Everything: the custom column goes, a listed name the schema defines stays.
    ExecCommand(QStringLiteral("INSERT INTO zdysz (name) VALUES (?), (?)"), {QStringLiteral("身份证号"), QStringLiteral("rfkh")});
    run({"chk1"});
    EXPECT_EQ(count("ryxx"), 0);
    EXPECT_FALSE(ColumnExists(QStringLiteral("ryxx"), QStringLiteral("身份证号")));
    // rfkh is listed in zdysz, yet it must stay, because the schema defines it.
    EXPECT_TRUE(ColumnExists(QStringLiteral("ryxx"), QStringLiteral("rfkh")));
    EXPECT_EQ(logRows(), QStringList{QStringLiteral("系统初始化|系统|管理员")});
}

// The numbers held by card writes left open go with the accounts (人事资料), not with the
// records: afterwards the first number offered is 000001 again.
TEST_P(SystemInitTest, TheNumbersHeldForCardWritesGoWithTheAccounts)
{
    // An open account-opening write holds 000007, so the next number offered skips to 000008.
    ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, Done) VALUES ('00000000000000a1', ?, '000007', "
                               "'000007', 0)"),
                {QStringLiteral("新开帐户")});
    EXPECT_EQ(NextCardNo(), QStringLiteral("000008"));
    run({"ck3"});
    // Clearing the records alone keeps the held number. Only ck1, the accounts choice, removes it.
    EXPECT_EQ(count("CardOps"), 1);
    run({"ck1"});
    EXPECT_EQ(count("CardOps"), 0);
    EXPECT_EQ(NextCardNo(), QStringLiteral("000001"));
}

TEST_P(SystemInitTest, AViewOnACustomColumnStopsItAndNothingChanges)
{
    ExecCommand(QStringLiteral("CREATE VIEW v_ids AS SELECT \"身份证号\" FROM ryxx"));
    // The view depends on the custom column, so dropping it fails. Every count below matches the
    // fixture, which shows the whole initialisation was undone, not just the failed step.
    run({"ck1"}, false);
    EXPECT_EQ(count("ryxx"), 1);
    EXPECT_EQ(count("lssj"), 1);
    EXPECT_EQ(count("zdysz"), 2);
    EXPECT_EQ(count("qx"), 2);
    EXPECT_TRUE(TableExists(QStringLiteral("temp5")));
    EXPECT_TRUE(ColumnExists(QStringLiteral("ryxx"), QStringLiteral("身份证号")));
}

TEST_P(SystemInitTest, AnOpenListIsClosedFirstAndAnotherWorkstationsLockRefusesIt)
{
    // The program's connection waits for another's lock as long on both back ends.
    if (backend() == Backend::PostgreSQL) {
        // lock_timeout is 10s; the SQLite branch restores a busy_timeout of 10000 ms, the same
        // wait.
        EXPECT_EQ(QueryScalar(QStringLiteral("SHOW lock_timeout")), QStringLiteral("10s"));
    }
    {
        // The 300 inserts run in one committed transaction, which gives lssj 301 rows for the list
        // to show.
        Transaction transaction;
        for (int i = 0; i < 300; ++i)
            ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfje, xfzl, xffs, xfsj) VALUES (1, '000001', 1, ?, ?, ?)"),
                        {QStringLiteral("增款"), QStringLiteral("现金交费"), now()});
        transaction.Commit();
    }
    const struct {
        const char* name;
        bool otherHoldsLssj;
    } cases[] = {
        // A list of more rows than it reads at once keeps its statement open: closed first.
        {"a list of 300 rows open", false},
        // Another workstation writes to lssj and keeps its transaction open.
        {"another workstation holds lssj", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int records = count("lssj");
        const int operators = count("qx");
        QPointer<tFRMzjk> list = OpenDepositList(main);
        ASSERT_FALSE(list.isNull());
        // The list must be large enough to keep its statement open, as the first case describes.
        ASSERT_GE(list->Rows()->rowCount(), 256);
        QSqlDatabase other;
        std::optional<Transaction> held;
        if (c.otherHoldsLssj) {
            // A second connection stands in for another workstation. Its insert stays uncommitted
            // inside the held transaction, so it keeps lssj locked.
            other = OpenDatabaseLike(DM_main().acn, QStringLiteral("other-workstation"));
            held.emplace(other);
            ExecCommand(other, QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfje, xfzl, xffs, xfsj) VALUES (1, '000001', 1, ?, ?, ?)"),
                        {QStringLiteral("增款"), QStringLiteral("现金交费"), now()});
            // The test need not wait the full time-out that the check above shows.
            ExecCommand(backend() == Backend::PostgreSQL ? QStringLiteral("SET lock_timeout = 300")
                                                         : QStringLiteral("PRAGMA busy_timeout = 300"));
        }
        openThroughTheGate();
        ASSERT_FALSE(frmsysteminit.isNull());
        EXPECT_FALSE(list.isNull());  // open until the operator confirms
        frmsysteminit->ck3->setChecked(true);
        // Answering no first shows that the list is closed only once the operator confirms.
        prompts.answer(QStringLiteral("警告！是否真的要初始化此系统,初始化后资料将全部丢失?"), false);
        frmsysteminit->cmdOK->click();
        EXPECT_FALSE(list.isNull());
        prompts.answer(QStringLiteral("警告！是否真的要初始化此系统,初始化后资料将全部丢失?"), true);
        if (c.otherHoldsLssj)
            prompts.expect(PromptKind::Error, QStringLiteral("其他工作站正在使用数据，请稍后再试"), QStringLiteral("提示"));
        else
            prompts.expect(PromptKind::Information, QStringLiteral("初始化完毕！"), QStringLiteral("信息"));
        frmsysteminit->cmdOK->click();
        // Both cases close the list before initialising, even the one that then fails on the lock.
        EXPECT_TRUE(list.isNull());  // closed and freed before the initialisation began
        frmsysteminit->close();
        if (c.otherHoldsLssj) {
            // The other workstation's transaction is ended before its connection closes. The
            // timeout then returns to the 10 s that the earlier check expects.
            held.reset();
            CloseDatabase(other);
            ExecCommand(backend() == Backend::PostgreSQL ? QStringLiteral("SET lock_timeout = 10000")
                                                         : QStringLiteral("PRAGMA busy_timeout = 10000"));
            // Nothing changed, not even the statements before the one that waited.
            EXPECT_EQ(count("lssj"), records);
            EXPECT_EQ(count("qx"), operators);
        } else {
            // After success, one operator remains. The clerk and 300 records are added again, so
            // the next case starts with a list large enough and with two operators.
            EXPECT_EQ(count("lssj"), 0);
            EXPECT_EQ(count("qx"), 1);
            addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000001000000000"));
            for (int i = 0; i < 300; ++i)
                ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfje, xfzl, xffs, xfsj) VALUES (1, '000001', 1, ?, ?, ?)"),
                            {QStringLiteral("增款"), QStringLiteral("现金交费"), now()});
        }
        // The typed administrator password is kept by no prompt.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the deferred deletions run, no password prompt is left among the main window's
        // children.
        EXPECT_TRUE(main->findChildren<tfrminputpassword*>().isEmpty());
    }
}

// 退出 without initialising leaves the operator's forms open.
TEST_P(SystemInitTest, LeavingItUnconfirmedKeepsTheOpenForms)
{
    // The list is opened before the gate, so the form has an open list it could close.
    QPointer<tFRMzjk> list = OpenDepositList(main);
    ASSERT_FALSE(list.isNull());
    openThroughTheGate();
    ASSERT_FALSE(frmsysteminit.isNull());
    frmsysteminit->cmdCancel->click();
    // Flushing deferred deletions first makes a list that had been scheduled for deletion show up
    // as null here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(list.isNull());
    EXPECT_TRUE(list->isVisible());
    // The fixture's single record is still there, so cancelling changed no data.
    EXPECT_EQ(count("lssj"), 1);
}

TESSALY_DB_TEST_SUITE(LogViewerTest);
TESSALY_DB_TEST_SUITE(SystemInitTest);
