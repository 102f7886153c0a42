// Cancellation with and without the card, and recycling from the cancelled-card list, against
// the reader simulator and a fresh database.
#include <QCoreApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>

#include <functional>

#include "accounts/cardjournal.h"
#include "accounts/cardwritefailure.h"
#include "accounts/zx.h"
#include "accounts/zxmd.h"
#include <QRegularExpression>

#include "account_fixture.h"
#include "accounts/accountguard.h"
#include "writelock.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/records.h"
#include "core/sysparam.h"

namespace {

// The form asks this before a cancellation with the card; prompts.answer must match it character
// for character, or the scripted answer is never given.
const QString kCancelQuestion = QStringLiteral("是否对该账户进行注销?");
// The form asks this before btnNoCardCancel cancels an account without its card.
const QString kNoCardQuestion = QStringLiteral("是否对该账户进行无卡注销?");
// Both recycle buttons of the cancelled-card list, btnhs and btnall, ask this; answering false
// leaves the account in place.
const QString kRecycleQuestion = QStringLiteral("警告！是否真的要回收此卡,回收后该帐户所有增减款和消费等记录将被清除?");
// Transactions of ReadCardBasic on an issued card.
constexpr int kReadTransactions = 7;

// Each test builds accounts with addAccount against the reader simulator, opens the cancellation
// form or the cancelled-card list, scripts the prompts, and then checks the card, ryxx, lssj, zx
// and log.
class CancellationTest : public AccountFormTest {
protected:
    // A form still open when a test ends, such as after a failed cancellation or an early ASSERT,
    // is deleted here before the base fixture's teardown runs.
    void TearDown() override
    {
        if (FRMzx) delete FRMzx.data();
        if (FRMzxmd) delete FRMzxmd.data();
        AccountFormTest::TearDown();
    }
    // flushClosedForms first disposes of any form that closed itself, so FRMzx afterwards can only
    // be the form this call opened; the result is null when opening failed, which the expectation
    // has already reported.
    tFRmzx* open(TestSelection& list)
    {
        flushClosedForms();
        OpenCardCancellation(nullptr, list);
        EXPECT_NE(FRMzx.data(), nullptr);
        return FRMzx.data();
    }
    // amount passes the column through Money::FromSql and back to ToText, so an expected "35" is
    // compared against Money's own text, whatever form the backend returns the column in.
    QString one(const QString& sql, const SqlValues& values = {}) { return QueryScalar(sql, values); }
    QString amount(const QString& sql, const SqlValues& values = {}) { return Money::FromSql(one(sql, values)).ToText(); }
};

// A money card with cash 30, subsidy 5 and deposit 20, cancelled with the card.
TEST_P(CancellationTest, WithTheCardEveryTickedBalanceIsRefundedAndTheCardWiped)
{
    // deposit and subsidy are the ticks set on the form; the rest are expected results. Cash 30
    // plus subsidy 5 gives a refund of 35 when subsidy is ticked. Starting from counter 9, the
    // balance refund takes 10 and the deposit refund 11. An unticked deposit stays in yj as 20,
    // and an unticked subsidy stays in Mrfye as 5.
    const struct {
        bool deposit;
        bool subsidy;
        const char* thye;
        const char* thyj;
        int lastCounter;
        const char* yj;
        const char* mrfye;
    } cases[] = {
        {true, true, "35", "20", 11, "0", "0"},
        {false, false, "30", "0", 10, "20", "5"},
    };
    // The form reads its print settings through GSysParam, so the global points at this local
    // until it is reset below.
    TSysParam settings;
    GSysParam = &settings;
    // Printing is on but the preview is not shown, so the receipt reaches reports.lastText without
    // a window.
    settings.SetIsPrint(true);
    settings.SetIsPrintShow(false);
    // The company name becomes the receipt's first line, checked below.
    FRMfuncpub().CompanyName = QStringLiteral("测试食堂");
    int ryid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thyj);
        ++ryid;
        // Each case uses a fresh account and card number, so rows from the previous case cannot
        // satisfy this case's queries; cash 3000 shows as 30 on the form.
        addAccount({.ryid = ryid, .cardNo = 122 + ryid, .cash = 3000, .subsidy = 500, .counter = 9, .deposit = 2000});
        TestSelection list(ryid);
        tFRmzx* form = open(list);
        // Cancel stays disabled until the card has been read; once the card has been read, the
        // no-card button stays disabled.
        EXPECT_FALSE(form->btnCancel->isEnabled());
        form->btnReadCard->click();
        EXPECT_TRUE(form->btnCancel->isEnabled());
        EXPECT_FALSE(form->btnNoCardCancel->isEnabled());
        EXPECT_TRUE(form->chkTHYJ->isChecked());
        EXPECT_TRUE(form->chkTHYE->isChecked());
        // Subsidy is not part of the balance until chkBTYE is ticked, which changes 30 to 35 in
        // the first case.
        EXPECT_EQ(form->edtTHYE->text(), QStringLiteral("30"));
        EXPECT_EQ(form->edtTHYJ->text(), QStringLiteral("20"));
        form->chkBTYE->setChecked(c.subsidy);
        form->chkTHYJ->setChecked(c.deposit);
        EXPECT_EQ(form->edtTHYE->text(), QString::fromUtf8(c.thye));
        prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"), QStringLiteral("信息"));
        form->btnCancel->click();
        // A successful cancellation closes the form itself, so after the flush FRMzx is null.
        flushClosedForms();
        EXPECT_EQ(FRMzx.data(), nullptr);
        EXPECT_EQ(list.changed, QList<qint64>{ryid});
        expectBlankCard();
        const QString cardNo = CardNoText(122 + ryid);
        EXPECT_EQ(amount(QStringLiteral("SELECT thye FROM zx WHERE rfkh = ?"), {cardNo}), QString::fromUtf8(c.thye));
        EXPECT_EQ(amount(QStringLiteral("SELECT thyj FROM zx WHERE rfkh = ?"), {cardNo}), QString::fromUtf8(c.thyj));
        // The balance refund is an lssj row with a negative amount at counter 10. The deposit
        // refund row at counter 11 for -20 exists only when the deposit was ticked.
        EXPECT_EQ(amount(QStringLiteral("SELECT xfje FROM lssj WHERE ryid = ? AND xffs = ? AND bs = 10"),
                         {ryid, TransactionKind::BalanceRefund}),
                  QStringLiteral("-") + QString::fromUtf8(c.thye));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ? AND xffs = ? AND bs = 11 AND xfje = -20"),
                        {ryid, TransactionKind::DepositRefund}),
                  c.deposit ? 1 : 0);
        // 64 is the state the recycle tests give to accounts that the cancelled-card list shows.
        EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("64"));
        // LssjCount keeps the last counter used: 11 with both refunds, 10 with the balance refund
        // alone.
        EXPECT_EQ(one(QStringLiteral("SELECT LssjCount FROM ryxx WHERE ryid = ?"), {ryid}).toInt(), c.lastCounter);
        EXPECT_EQ(amount(QStringLiteral("SELECT yj FROM ryxx WHERE ryid = ?"), {ryid}), QString::fromUtf8(c.yj));
        EXPECT_EQ(amount(QStringLiteral("SELECT rfye FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("0"));
        EXPECT_EQ(amount(QStringLiteral("SELECT Mrfye FROM ryxx WHERE ryid = ?"), {ryid}), QString::fromUtf8(c.mrfye));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr = ?"), {cardNo + QStringLiteral("(注销成功)")}), 1);
        expectRowsBalance(ryid);
        // Each pattern is a regular expression: " +" allows any run of blanks between columns, and
        // the amounts are escaped so they match literally.
        const QString receipt = reports.lastText();
        // Each line as the roll prints it; columns stand apart by blanks.
        for (const QString& line :
             {QStringLiteral("测试食堂"), QStringLiteral("销卡票据"), QStringLiteral("卡 +号： +") + cardNo,
              QStringLiteral("姓 +名： +员工%1").arg(ryid), QStringLiteral("收款项目 +金额（元）"),
              QStringLiteral("退还余额 +") + QRegularExpression::escape(QString::fromUtf8(c.thye)),
              QStringLiteral("退还押金 +") + QRegularExpression::escape(QString::fromUtf8(c.thyj)),
              QStringLiteral("操 作 员： *操作员甲"), QStringLiteral("操作时间： *\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"),
              QStringLiteral("欢 *迎 *光 *临")})
            EXPECT_TRUE(HasReceiptLine(receipt, line)) << line.toStdString() << " in\n" << receipt.toStdString();
    }
    // settings goes out of scope when the test ends, so the global must not keep pointing at it.
    GSysParam = nullptr;
    expectLifecycleInvariants();
}

// The refunds take the next counters while the card's 16 bits hold them; a card at its
// counter's end (with the card, or a lost one without it) has its refunds recorded with counter
// 0, as rows that record no card change, and the account keeps its counter.
TEST_P(CancellationTest, AtTheCounterEndTheRefundsCarryNoCounter)
{
    // Traced cases: at 65533 the refunds take 65534 and 65535, and LssjCount ends at 65535. At
    // 65534 both refunds get 0 and the counter stays 65534, although one counter was still free.
    // At 65535, with or without the card, both get 0.
    const struct {
        int counter;
        bool withCard;
        int balanceCounter;  // bs of 退还余额
        int depositCounter;  // bs of 退还押金
        int lastCounter;     // LssjCount after
    } cases[] = {
        {65533, true, 65534, 65535, 65535},
        {65534, true, 0, 0, 65534},
        {65535, true, 0, 0, 65535},
        {65535, false, 0, 0, 65535},
    };
    int ryid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << (c.withCard ? " with the card" : " without the card"));
        ++ryid;
        // State 32 is an issued card read at the reader; 96 is the state the lost-account test
        // shows as a lost card.
        addAccount({.ryid = ryid, .cardNo = 300 + ryid, .state = c.withCard ? 32 : 96, .cash = 3000, .counter = c.counter,
                    .deposit = 2000});
        TestSelection list(ryid);
        tFRmzx* form = open(list);
        if (c.withCard) {
            form->btnReadCard->click();
            prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"));
            form->btnCancel->click();
            expectBlankCard();
        } else {
            // For a lost account the balance box starts unticked, so it is ticked here to record a
            // balance refund as well.
            form->chkTHYE->setChecked(true);
            prompts.answer(kNoCardQuestion, true).expect(PromptKind::Information, QStringLiteral("无卡注销账户成功"));
            form->btnNoCardCancel->click();
        }
        flushClosedForms();
        EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("64"));
        // count returns the query's first value as a number, so here it reads the refund row's bs
        // rather than counting rows.
        for (const auto& [kind, counter] : {std::pair{TransactionKind::BalanceRefund, c.balanceCounter},
                                            std::pair{TransactionKind::DepositRefund, c.depositCounter}})
            EXPECT_EQ(count(QStringLiteral("SELECT bs FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, kind}), counter)
                << kind.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT LssjCount FROM ryxx WHERE ryid = ?"), {ryid}), c.lastCounter);
        // No row may carry a counter above what the card's counter can hold.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ? AND bs > ?"), {ryid, CardCounter::kMax}), 0);
        expectRowsBalance(ryid);
    }
    expectLifecycleInvariants();
}

TEST_P(CancellationTest, TheOpeningTimeIsShownWhole)
{
    addAccount({.ryid = 1, .cardNo = 123});
    // khrq is set to a time with a two-digit hour and seconds so the whole text is wide enough to
    // test.
    ExecCommand(QStringLiteral("UPDATE ryxx SET khrq = ? WHERE ryid = 1"), {QDateTime(QDate(2026, 12, 13), QTime(3, 36, 26))});
    TestSelection list(1);
    tFRmzx* form = open(list);
    ASSERT_NE(form, nullptr);
    // The form is shown and events processed so the edit has its laid-out width before it is
    // measured.
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->edtOpenTime->text(), QStringLiteral("2026-12-13 03:36:26"));
    const QLineEdit* edit = form->edtOpenTime;
    // What the edit leaves for its text holds the whole text.
    const int room = edit->width() - edit->textMargins().left() - edit->textMargins().right() - 4;
    EXPECT_GT(room, edit->fontMetrics().horizontalAdvance(edit->text())) << edit->width();
}

TEST_P(CancellationTest, ALostAccountIsCancelledWithoutItsCardRefundingTheDepositByDefault)
{
    for (const bool balance : {false, true}) {
        SCOPED_TRACE(balance ? "balance ticked" : "deposit only");
        // Each pass uses its own account: 1 refunds the deposit only, 2 also the balance.
        const int ryid = balance ? 2 : 1;
        addAccount({.ryid = ryid, .cardNo = 95 + ryid, .state = 96, .cash = 3000, .counter = 4, .deposit = 2000});
        // The card is captured before cancelling, to prove afterwards that a cancellation without
        // the card leaves it unchanged.
        const readersim::Card card = *reader_.card();
        TestSelection list(ryid);
        tFRmzx* form = open(list);
        EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("挂失卡"));
        EXPECT_TRUE(form->chkTHYJ->isChecked());
        EXPECT_EQ(form->edtTHYJ->text(), QStringLiteral("20"));
        // A lost account offers the deposit refund by default but not the balance; its edit shows
        // 0 until the box is ticked.
        EXPECT_FALSE(form->chkTHYE->isChecked());
        EXPECT_EQ(form->edtTHYE->text(), QStringLiteral("0"));
        EXPECT_TRUE(form->btnNoCardCancel->isEnabled());
        EXPECT_FALSE(form->btnCancel->isEnabled());
        form->chkTHYE->setChecked(balance);
        prompts.answer(kNoCardQuestion, true).expect(PromptKind::Information, QStringLiteral("无卡注销账户成功"), QStringLiteral("信息"));
        form->btnNoCardCancel->click();
        EXPECT_TRUE(*reader_.card() == card);  // the card is not touched
        EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("64"));
        EXPECT_EQ(amount(QStringLiteral("SELECT rfye FROM ryxx WHERE ryid = ?"), {ryid}), balance ? QStringLiteral("0") : QStringLiteral("30"));
        // Counter 4 plus the deposit refund gives 5; the balance refund adds one more, giving 6.
        EXPECT_EQ(one(QStringLiteral("SELECT LssjCount FROM ryxx WHERE ryid = ?"), {ryid}).toInt(), balance ? 6 : 5);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr = ?"),
                        {CardNoText(95 + ryid) + QStringLiteral("(无卡注销账户成功)")}),
                  1);
        expectRowsBalance(ryid);
    }
    // Neither cancellation without the card printed a receipt.
    EXPECT_EQ(reports.printed().size(), 0);
    expectLifecycleInvariants();
}

TEST_P(CancellationTest, ACardSwappedAfterReadingIsNeitherWipedNorCancelled)
{
    addAccount({.ryid = 2, .cardNo = 222});
    addAccount({.ryid = 1, .cardNo = 111});
    TestSelection list(1);
    tFRmzx* form = open(list);
    form->btnReadCard->click();
    // The card at the reader changes between reading and cancelling; the form refuses it and
    // leaves the other account's card unchanged.
    placeCardOf(2);
    const readersim::Card other = *reader_.card();
    prompts.answer(kCancelQuestion, true)
        .expect(PromptKind::Error, QStringLiteral("该卡不是待注销人员卡片，操作不允许"), QStringLiteral("警告"));
    form->btnCancel->click();
    EXPECT_TRUE(*reader_.card() == other);
    // Neither account is cancelled and no zx row is written.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt = 64")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
}

TEST_P(CancellationTest, ReadingAnotherAccountsCardSwitchesTheForm)
{
    addAccount({.ryid = 2, .cardNo = 222, .cash = 700, .counter = 3});
    addAccount({.ryid = 1, .cardNo = 111});
    // The card at the reader belongs to account 2 while the form is opened on account 1.
    placeCardOf(2);
    TestSelection list(1);
    tFRmzx* form = open(list);
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000111"));
    // Reading the card moves the form to the card's account, so the cancellation, the state change
    // and list.changed all concern account 2.
    form->btnReadCard->click();
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000222"));
    EXPECT_EQ(form->AccountId(), 2);
    prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"));
    form->btnCancel->click();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = 2")), QStringLiteral("64"));
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = 1")), QStringLiteral("32"));
    EXPECT_EQ(list.changed, QList<qint64>{2});
}

// ClearCard blanks the header first: failing at its first transaction nothing is wiped;
// failing later the card already names no account, and the cancellation is recorded.
TEST_P(CancellationTest, AFailedWipeIsSettledFromTheCardReadAgain)
{
    // The fault index counts on from the seven transactions of the read, so k is the k-th
    // transaction of the wipe: k = 1 fails before anything is blanked, while k = 3 fails after the
    // header is gone.
    for (const int k : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "ClearCard fails at " << k);
        addAccount({.ryid = k, .cardNo = 300 + k, .cash = 1200, .counter = 2});
        const readersim::Card card = *reader_.card();
        TestSelection list(k);
        tFRmzx* form = open(list);
        form->btnReadCard->click();
        reader_.injectFault(kReadTransactions + k, {readersim::Fault::ErrorReply});
        prompts.answer(kCancelQuestion, true);
        // k = 1 reports failure and the card stays as it was; k = 3 reports success because the
        // blank card reread afterwards settles it.
        if (k == 1)
            prompts.expect(PromptKind::Error, QStringLiteral("注销卡失败"), QStringLiteral("警告"));
        else
            prompts.expect(PromptKind::Information, QStringLiteral("注销卡成功"));
        form->btnCancel->click();
        reader_.clearFaults();
        if (k == 1) {
            EXPECT_TRUE(*reader_.card() == card);
            EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {k}), QStringLiteral("32"));
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
            // A failed cancellation leaves the form open, so it is deleted before the next pass
            // opens another.
            delete form;
        } else {
            expectBlankCard();
            EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {k}), QStringLiteral("64"));
            expectRowsBalance(k);
        }
    }
}

// The wipe stops after blanking the header and the card cannot be read at once either:
// nothing is recorded, and "注销" again with the card, which now reads blank, completes it.
TEST_P(CancellationTest, AWipeThatCannotBeSettledAtOnceIsCompletedByTheNextCancel)
{
    addAccount({.ryid = 1, .cardNo = 301, .cash = 1200, .counter = 2});
    TestSelection list(1);
    tFRmzx* form = open(list);
    form->btnReadCard->click();
    // The third transaction of the wipe fails, and so does the read that would settle it, so the
    // outcome cannot be known.
    reader_.injectFault(kReadTransactions + 3, {readersim::Fault::ErrorReply});
    reader_.injectFault(kReadTransactions + 4, {readersim::Fault::ErrorReply});  // the read after it
    prompts.answer(kCancelQuestion, true).expect(PromptKind::Error, QStringLiteral("注销卡失败"), QStringLiteral("警告"));
    form->btnCancel->click();
    reader_.clearFaults();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("32"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
    // Any other blank card is not the card read: its serial number tells it apart.
    const readersim::Card wiped = *reader_.card();
    // A blank card with another serial number is refused, and nothing is recorded.
    placeBlankCard();
    prompts.answer(kCancelQuestion, true)
        .expect(PromptKind::Error, QStringLiteral("该卡不是待注销人员卡片，操作不允许"), QStringLiteral("警告"));
    form->btnCancel->click();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("32"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
    // With the card that was actually wiped back at the reader, a second cancel finds it blank and
    // records the cancellation.
    reader_.placeCard(wiped);
    prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"));
    form->btnCancel->click();
    expectBlankCard();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("64"));
    expectRowsBalance(1);
}

// The database does not take the cancellation after the card was wiped: the operator is told
// card, amounts and counter, the local file keeps them, and the wiped card still completes
// the cancellation once the database takes it.
TEST_P(CancellationTest, ADatabaseFailureAfterTheWipeIsToldAndKept)
{
    // The database switch lets SetDatabaseDown make writes fail after the card has already been
    // wiped.
    InstallDatabaseSwitch(backend());
    // The failure file is removed so that the line read back below can only come from this test.
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    addAccount({.ryid = 1, .cardNo = 123, .cash = 3000, .subsidy = 500, .counter = 9, .deposit = 2000});
    TestSelection list(1);
    tFRmzx* form = open(list);
    form->btnReadCard->click();
    // The subsidy is ticked, so the message names a balance of 35 (30 cash plus 5 subsidy), a
    // deposit of 20 and counter 9.
    form->chkBTYE->setChecked(true);
    SetDatabaseDown(true);
    prompts.answer(kCancelQuestion, true)
        .expect(PromptKind::Error,
                QStringLiteral("卡片已清除，但帐户未注销：卡号000123，注销，退还余额35，退还押金20，记录序号9。"
                               "已记入本机文件卡片未入库记录.txt，请据此补录。"),
                QStringLiteral("错误"));
    form->btnCancel->click();
    SetDatabaseDown(false);
    expectBlankCard();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("32"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    // The database took nothing, so the selection is not told of any change.
    EXPECT_TRUE(list.changed.isEmpty());
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray named = file.readAll();
    // The file's last line carries the same card, amounts and counter as the error message.
    EXPECT_TRUE(QString::fromUtf8(named).trimmed().endsWith(QStringLiteral(" 卡号000123，注销，退还余额35，退还押金20，记录序号9")));
    // Killed while the error was up: the next start names the cancellation no second time.
    leaveJournalAsKilledAtTheLastBox();
    ReportUnfinishedCardWrites();
    file.seek(0);
    EXPECT_EQ(file.readAll(), named);

    // With the database back, pressing cancel again with the wiped card completes the
    // cancellation.
    prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"));
    form->btnCancel->click();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx")), QStringLiteral("64"));
    expectRowsBalance(1);
    expectLifecycleInvariants();
}

// Three cancelled accounts with their rows; the second cannot be deleted.
TEST_P(CancellationTest, RecyclingAllSkipsTheAccountThatFailsAndKeepsTheHistoryTables)
{
    // Each cancelled account gets rows in every table recycling deals with: lssj, two log lines,
    // gswcg, jgwcg, hmd, hk and zx.
    for (int ryid = 1; ryid <= 3; ++ryid) {
        const QString cardNo = CardNoText(100 + ryid);
        addAccount({.ryid = ryid, .cardNo = 100 + ryid, .state = 64});
        LssjRow row;
        row.cardNo = cardNo;
        row.group = TransactionGroup::Add;
        row.kind = TransactionKind::CashPayment;
        row.time = now();
        row.amount = Money::FromYuan(1);
        ASSERT_TRUE(InsertLssj(row));
        WriteLog(cardNo + QStringLiteral("(提交用户成功)"), QStringLiteral("帐户"));
        WriteLog(cardNo + QStringLiteral("(注销成功)"), QStringLiteral("帐户"));
        ExecCommand(QStringLiteral("INSERT INTO gswcg (ryid, jh) VALUES (?, '1')"), {ryid});
        ExecCommand(QStringLiteral("INSERT INTO jgwcg (ryid, jh) VALUES (?, '1')"), {ryid});
        ExecCommand(QStringLiteral("INSERT INTO hmd (rfkh, ryid) VALUES (?, ?)"), {cardNo, ryid});
        ExecCommand(QStringLiteral("INSERT INTO hk (ryid, oldrfkh, newrfkh) VALUES (?, ?, ?)"), {ryid, cardNo, cardNo});
        ExecCommand(QStringLiteral("INSERT INTO zx (rfkh, ryxm, thye, thyj) VALUES (?, 'x', 0, 0)"), {cardNo});
    }
    // A log line that names no card must survive recycling.
    WriteLog(QStringLiteral("操作员甲:退出系统"), QStringLiteral("系统"));
    addAccount({.ryid = 4, .cardNo = 104});  // not cancelled: not listed
    // A trigger aborts the delete of ryxx row 2 on either backend, so recycling fails for that
    // account alone.
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER keep2 BEFORE DELETE ON ryxx WHEN OLD.ryid = 2 BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION keep2() RETURNS trigger AS $$ BEGIN IF OLD.ryid = 2 THEN RAISE EXCEPTION 'kept'; "
                                   "END IF; RETURN OLD; END $$ LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER keep2 BEFORE DELETE ON ryxx FOR EACH ROW EXECUTE FUNCTION keep2()"));
    }
    OpenCancelledCardList(nullptr);
    tFRMzxmd* list = FRMzxmd.data();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->DBGrid1->model()->rowCount(), 3);
    EXPECT_EQ(list->sb->findChild<QLabel*>(QStringLiteral("sbPanel0"))->text(), QStringLiteral("共计3人"));
    // The prompts of the recycle-all run are recorded by a plain prompter, and the scripted one is
    // put back afterwards.
    Prompter* scripted = SetPrompter(&prompter);
    list->btnall->click();
    SetPrompter(scripted);
    // Only the question and one error are shown: the failure of account 2 does not stop the
    // others, and no success message follows.
    ASSERT_EQ(prompter.prompts.size(), 2) << prompter.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(prompter.prompts.at(0).text, kRecycleQuestion);
    EXPECT_TRUE(prompter.prompts.at(1).text.startsWith(QStringLiteral("操作时发生错误,错误信息如下\n")));
    EXPECT_TRUE(prompter.prompts.at(1).text.endsWith(QStringLiteral("\n请咨询开发人员！")));
    // Only the account that failed stays in the grid; column 2 holds its card number.
    ASSERT_EQ(list->DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(list->DBGrid1->model()->index(0, 2).data().toString(), QStringLiteral("000102"));

    for (int ryid : {1, 3}) {
        const QString cardNo = CardNoText(100 + ryid);
        // A recycled account loses its rows in lssj, gswcg, jgwcg and ryxx.
        for (const char* table : {"lssj", "gswcg", "jgwcg", "ryxx"})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ryid = ?").arg(QLatin1String(table)), {ryid}), 0) << table;
        // Log lines are matched on their first six characters, which are the card number; the
        // account's two earlier lines are replaced by a single recycle line.
        EXPECT_EQ(one(QStringLiteral("SELECT nr FROM log WHERE substr(nr, 1, 6) = ?"), {cardNo}),
                  cardNo + QStringLiteral("(员工%1做已销卡回收)").arg(ryid));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE substr(nr, 1, 6) = ?"), {cardNo}), 1);
        // hmd, zx and hk keep their rows for the card and account.
        for (const char* table : {"hmd", "zx"})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rfkh = ?").arg(QLatin1String(table)), {cardNo}), 1) << table;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk WHERE ryid = ?"), {ryid}), 1);
    }
    // The one that failed keeps everything, its log lines too.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 2")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE substr(nr, 1, 6) = '000102'")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE ryid IN (2, 4)")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr = ?"), {QStringLiteral("操作员甲:退出系统")}), 1);
}

TEST_P(CancellationTest, RecyclingOneTellsItIsDoneAndAnEmptyListOffersNothing)
{
    addAccount({.ryid = 1, .cardNo = 101, .state = 64});
    OpenCancelledCardList(nullptr);
    tFRMzxmd* list = FRMzxmd.data();
    ASSERT_NE(list, nullptr);
    // Answering no deletes nothing.
    prompts.answer(kRecycleQuestion, false);
    list->btnhs->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 1);
    prompts.answer(kRecycleQuestion, true).expect(PromptKind::Information, QStringLiteral("回收完毕！"), QStringLiteral("信息"));
    list->btnhs->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 0);
    EXPECT_EQ(list->DBGrid1->model()->rowCount(), 0);
    // The list is deleted and reopened, so the buttons are checked on a list that opens empty.
    delete list;

    OpenCancelledCardList(nullptr);
    list = FRMzxmd.data();
    EXPECT_FALSE(list->btnhs->isEnabled());
    EXPECT_FALSE(list->btnall->isEnabled());
}

// The wipe is in the journal while the database write waits for another workstation, and
// done once recorded.
TEST_P(CancellationTest, TheWipeIsJournalledBeforeTheCardIsCleared)
{
    addAccount({.ryid = 1, .cardNo = 126, .cash = 3000, .subsidy = 500, .counter = 9, .deposit = 2000});
    TestSelection list(1);
    tFRmzx* form = open(list);
    form->btnReadCard->click();
    prompts.answer(kCancelQuestion, true).expect(PromptKind::Information, QStringLiteral("注销卡成功"), QStringLiteral("信息"));
    // pressWhileAnotherWrites returns the open journal operations seen while the database write
    // waited. There is one, naming card 000126, a balance of 30 (subsidy unticked), a deposit of
    // 20 and counter 9.
    EXPECT_EQ(pressWhileAnotherWrites([form] { form->btnCancel->click(); }),
              QStringList{QStringLiteral("卡号000126，注销，退还余额30，退还押金20，记录序号9")});
    expectBlankCard();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {1}), QStringLiteral("64"));
    expectRowsBalance(1);
}

// A cancellation with the card holds the account while its card may be wiped part of the way:
// it is refused before the wipe, told where the other runs, while another workstation's card
// write holds the account, and when that workstation stores its replacement onto a new number
// (releasing the hold) while the cancellation waits to hold the account.
TEST_P(CancellationTest, AnotherWorkstationsCardWriteOnTheAccountRefusesTheCancellationBeforeTheWipe)
{
    addAccount({.ryid = 1, .cardNo = 126, .cash = 3000, .counter = 9});
    // Another workstation's unfinished card operation (Done = 0) holds account 1 under number
    // 000130.
    const QString otherHolds =
        QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, HeldAccount, Workstation, BeginTime, Done) "
                       "VALUES ('00000000000000e1', '换卡', '000130', '000130', 1, '%1', '2026-12-13 08:00:00', 0)")
            .arg(kOtherWorkstation);
    ExecCommand(otherHolds);
    TestSelection list(1);
    const readersim::Card card = *reader_.card();
    // Each attempt reads the card, confirms the cancellation, expects the given warning, and then
    // checks that the card was not wiped.
    const auto refused = [&](const QString& warning, const std::function<void(tFRmzx*)>& press) {
        tFRmzx* form = open(list);
        form->btnReadCard->click();
        prompts.answer(kCancelQuestion, true).expect(PromptKind::Warning, warning);
        press(form);
        EXPECT_TRUE(*reader_.card() == card) << "the card was wiped";
        delete form;
    };
    // The hold is already there when cancel is pressed, so the refusal names the other operation.
    refused(RefusedByHeldAccount(QStringLiteral("换卡")), [](tFRmzx* form) { form->btnCancel->click(); });
    refused(kAccountChangedReadAgain, [&](tFRmzx* form) {
        // untilProgramWaits makes the holder commit its two writes only once the program's
        // connection is seen waiting. The hold is released and the account moved to 000130 while
        // the cancellation waits, so it finds the account changed.
        WriteLockHolder other(DM_main().link, true,
                              {QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL, HeldAccount = NULL WHERE OpId = '00000000000000e1'"),
                               QStringLiteral("UPDATE ryxx SET rfkh = '000130' WHERE ryid = 1")});
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        form->btnCancel->click();
        // programWaited shows that the cancellation really met the lock; release returning true
        // shows that the other write committed.
        EXPECT_TRUE(other.programWaited());
        EXPECT_TRUE(other.release()) << other.error().toStdString();
    });
    // Neither refusal recorded a cancellation or left a card operation of its own in CardOps.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM zx")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE OpId <> '00000000000000e1'")), 0);
}

TESSALY_DB_TEST_SUITE(CancellationTest);

}  // namespace
