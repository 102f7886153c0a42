// The account-entry form against the reader simulator on a pseudo-terminal and a fresh
// database: a new account with its card, a modified account and its card, their refusals,
// failed card writes at every transaction, failed database writes after the card write, and
// a seeded run in which card and database agree afterwards.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "accounts/accountselection.h"
#include "accounts/addryxx.h"
#include "accounts/cardjournal.h"
#include "accounts/hk.h"
#include "accounts/cardwritefailure.h"
#include "accounts/grzjk.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/prompter.h"
#include "core/sysparam.h"
#include "ui/mainframe.h"
#include "account_fixture.h"

namespace {

using corvash_test::kBaud;
using corvash_test::kPort;

// The list as the form sees it: its current row and what the form told it.
class TestSelection : public AccountSelection {
public:
    // Current row, zero when none. The two lists record, in order, the ids the form reported as
    // added and as changed.
    qint64 current = 0;
    std::vector<qint64> added, changed;

    bool HasCurrentAccount() const override { return current != 0; }
    qint64 CurrentAccountId() const override { return current; }
    void AccountChanged(qint64 ryid) override { changed.push_back(ryid); }
    // A newly added account becomes current, as the list would select it. A later openModify in
    // the same test sets its own id anyway.
    void AccountAdded(qint64 ryid) override
    {
        added.push_back(ryid);
        current = ryid;
    }
    void AccountRemoved(qint64) override {}
    void ShowAccounts(const BoundSql&) override {}
};

// Transactions of the key load and the read of a blank card before an issue.
constexpr int kBlankCheckTransactions = 2;
// Transactions of the key load and the read of an issued card before an edit.
constexpr int kIssuedCheckTransactions = 8;
// Reader transactions counted from the first one of a submission. A fault injected at
// kBlankCheckTransactions + k hits the k-th transaction of OpenCard.
constexpr int kOpenCardTransactions = 8;
// The two transactions of the edit write that follow the checking read of an issued card.
constexpr int kEditCardTransactions = 2;

// The department every test account is placed in. SetUp registers it, so the form's department box
// offers it.
const QString kDepartment = QStringLiteral("食堂");

// A form that closed itself is deleted once the program's event loop runs again.
void DeleteClosedForms()
{
    // Runs the pending deferred deletions, so a form that closed after a save is destroyed before
    // the next form is opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Adds to the account fixture two departments, the form's shared defaults and an empty local
// failure file.
class AccountEntryTest : public AccountFormTest {
protected:
    void SetUp() override
    {
        AccountFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A second department, 后勤, lets the picker test choose a name other than the default.
        ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?), ('后勤')"), {kDepartment});
        TFRMfuncpub& shared = FRMfuncpub();
        shared.DeptNames = {kDepartment, QStringLiteral("后勤")};
        // These defaults show up on a new card. A deposit of 20 fills edtyj, a daily limit of 100
        // yuan reaches the card as 10000, and the password reaches the card as written.
        shared.DefaultDeposit = Money::FromYuan(20);
        shared.DefaultDailyLimit = Money::FromYuan(100);
        shared.DefaultReserve = Money();
        shared.DefaultCardPassword = QStringLiteral("123456");
        // The failure file lives under the test's home directory. It is removed first so that
        // failureFileText reads only this test's lines.
        failureFile_ = home() + QString::fromUtf8(kCardWriteFailureFile);
        QFile::remove(failureFile_);
    }
    void TearDown() override
    {
        // Deletes whichever form is still open, so a form cannot outlive the database and reader
        // of its test.
        if (FRMaddryxx) delete FRMaddryxx.data();
        if (FRMgrzjk) delete FRMgrzjk.data();
        AccountFormTest::TearDown();
    }

    tfrmaddryxx* openAdd()
    {
        // A form closed by an earlier save must be gone first, or the pointer checked below could
        // still name it.
        DeleteClosedForms();
        OpenAccountEntry(nullptr, QStringLiteral("add"), selection);
        EXPECT_TRUE(FRMaddryxx);
        return FRMaddryxx.data();
    }
    tfrmaddryxx* openModify(int ryid)
    {
        // Set before opening, because the form reads the account to modify from the selection's
        // current id.
        selection.current = ryid;
        DeleteClosedForms();
        OpenAccountEntry(nullptr, QStringLiteral("modi"), selection);
        EXPECT_TRUE(FRMaddryxx);
        return FRMaddryxx.data();
    }
    // A new money account with what the operator types.
    static void fillNew(tfrmaddryxx* form, const QString& name, const QString& paid, const QString& deposit)
    {
        form->edtryxm->setText(name);
        form->cbbmmc->setCurrentText(kDepartment);
        form->edtrfye->setText(paid);
        form->edtyj->setText(deposit);
    }
    // A blank Classic 1K card whose last UID byte is id, so that the cards of one loop differ from
    // one another.
    readersim::Card placeBlankCard(std::uint8_t id = 0x77)
    {
        readersim::Card card(readersim::CardType::Classic1K, {0x55, 0x66, 0x77, id});
        reader_.placeCard(card);
        return card;
    }
    // Decodes the account sector of whichever card lies on the reader now.
    readersim::CardView layout() { return readersim::readLayout(*reader_.card(), kSector); }
    // An account added through the fixture, in a department the form offers.
    void addAccountInDepartment(const Account& a)
    {
        // The fixture's account, moved into the form's department, with a known password and an
        // expiry date of 2030-06-30. That date reaches the card as "300630".
        addAccount(a);
        ExecCommand(QStringLiteral("UPDATE ryxx SET bmmc = ?, password = '654321', LimitTime = ? WHERE ryid = ?"),
                    {kDepartment, QDate(2030, 6, 30), a.ryid});
    }
    int rows(const char* table) { return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))); }
    QString failureFileText()
    {
        QFile file(failureFile_);
        // An empty string when the file does not exist, so "nothing named" and "no file" read the
        // same.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TestSelection selection;
    QString failureFile_;
};

// Every block of a card, to tell whether anything was written.
std::vector<readersim::Block> CardMemory(const readersim::Card& card)
{
    // A block-by-block copy. Equal copies before and after mean no write reached the card.
    std::vector<readersim::Block> blocks;
    for (int i = 0; i < card.blockCount(); ++i) blocks.push_back(card.block(i));
    return blocks;
}

std::array<std::uint8_t, 8> GbkBytes(const char* hex)
{
    // Turns a hex string into the card's eight-byte name field; bytes beyond the string stay zero.
    std::array<std::uint8_t, 8> bytes{};
    const QByteArray raw = QByteArray::fromHex(hex);
    std::memcpy(bytes.data(), raw.constData(), std::size_t(raw.size()));
    return bytes;
}

TEST_P(AccountEntryTest, ANewAccountGetsItsCardItsRowsAndItsLog)
{
    // The card goes on the reader before the form opens, because the submission reads it first.
    placeBlankCard();
    tfrmaddryxx* form = openAdd();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("新增人员信息"));
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000001"));
    EXPECT_EQ(form->edtrybh->text(), QStringLiteral("000001"));
    EXPECT_EQ(form->edtyj->text(), QStringLiteral("20"));
    // A new account's expiry date starts at 2099-01-01 and reaches the card as "990101".
    EXPECT_EQ(form->dtp1->date(), QDate(2099, 1, 1));
    fillNew(form, QStringLiteral("张三"), QStringLiteral("100"), QStringLiteral("20"));
    // Grade C, a reserve of 5 yuan and a limit of 3 in the second period. They reach the card as
    // level 'C', reserve 500 and periodLimits[1] = 3.
    form->cbbLeave->setCurrentText(QStringLiteral("C"));
    form->edt6->setText(QStringLiteral("5"));
    form->se2->setValue(3);
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：100 元"), QStringLiteral("信息"));
    form->btnSub->click();

    const readersim::CardView card = layout();
    EXPECT_TRUE(card.issued);
    EXPECT_EQ(card.cardNo, 1u);
    EXPECT_EQ(card.name, GbkBytes("d5c5c8fd"));  // 张三 in GBK, zero-padded
    EXPECT_EQ(card.level, 'C');
    // Cash on the card is in hundredths: the 100 yuan paid reads 10000. The deposit does not reach
    // the card.
    EXPECT_EQ(card.cash, 10000);
    EXPECT_EQ(card.subsidy, 0);
    EXPECT_EQ(card.dailyLimit, 10000u);
    EXPECT_EQ(card.reserve, 500u);
    EXPECT_EQ(card.validity, "990101");
    EXPECT_EQ(card.password, "123456");
    EXPECT_EQ(card.periodLimits, (std::array<std::uint8_t, 4>{0, 3, 0, 0}));
    EXPECT_EQ(card.record.lastSubsidy, "000101");
    EXPECT_EQ(card.record.counter, 0);

    // The form reported exactly one new account, with ryid 1.
    ASSERT_EQ(selection.added, std::vector<qint64>{1});
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("SELECT rfzt, rybh, ryxm, bmmc, UserGB, CardType, LssjCount, password FROM ryxx WHERE ryid = 1"), true);
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toInt(), 32);
    EXPECT_EQ(TextValue(row, QStringLiteral("ryxm")), QStringLiteral("张三"));
    EXPECT_EQ(TextValue(row, QStringLiteral("bmmc")), kDepartment);
    EXPECT_EQ(TextValue(row, QStringLiteral("UserGB")), QStringLiteral("C"));
    EXPECT_EQ(TextValue(row, QStringLiteral("CardType")), kMoneyCard);
    EXPECT_EQ(TextValue(row, QStringLiteral("password")), QStringLiteral("123456"));
    expectReconciled(1);

    QSqlQuery records = NewDMQuery();
    // Two rows: the deposit of 20, with a card balance of 0 after it, and the cash payment of 100,
    // with a balance of 100.
    RunSQL(records, QStringLiteral("SELECT xfzl, xffs, xfje, rfye, bs, sky FROM lssj ORDER BY xffs"), true);
    const struct {
        const char* kind;
        const char* xfje;
        const char* rfye;
    } expected[] = {{"开户押金", "20", "0"}, {"现金交费", "100", "100"}};
    std::vector<QString> kinds;
    while (records.next()) kinds.push_back(TextValue(records, QStringLiteral("xffs")));
    ASSERT_EQ(kinds.size(), 2u);
    for (const auto& e : expected) {
        QSqlQuery r = NewDMQuery();
        RunSQL(r, QStringLiteral("SELECT xfzl, xfje, rfye, bs, sky FROM lssj WHERE xffs = ?"), true, {QString::fromUtf8(e.kind)});
        ASSERT_TRUE(r.next()) << e.kind;
        // Both rows belong to the add group, carry sequence 0 and name the logged-in operator.
        EXPECT_EQ(TextValue(r, QStringLiteral("xfzl")), TransactionGroup::Add);
        EXPECT_EQ(MoneyValue(r, 1).ToText(), QString::fromUtf8(e.xfje));
        EXPECT_EQ(MoneyValue(r, 2).ToText(), QString::fromUtf8(e.rfye));
        EXPECT_EQ(r.value(3).toInt(), 0);
        EXPECT_EQ(TextValue(r, QStringLiteral("sky")), QStringLiteral("操作员甲"));
    }
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT nr FROM log WHERE lb = ?"), {QStringLiteral("帐户")}),
              QStringLiteral("000001(新开帐户成功)"));
    // The new password must appear in no log line.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr LIKE ?"), {QStringLiteral("%123456%")}), 0);

    // The form stays open for the next account.
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000002"));
    EXPECT_TRUE(form->edtryxm->text().isEmpty());
}

TEST_P(AccountEntryTest, ACountingCardCarriesItsCountsAndRecordsTheFeeOnlyWhenPaid)
{
    const struct {
        const char* counts;
        const char* fee;
        int rows;
    } cases[] = {{"30", "15", 1}, {"12", "", 0}};
    int cardNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        ++cardNo;
        // A distinct card per case, so the second issue does not find the first card's data on it.
        placeBlankCard(std::uint8_t(cardNo));
        tfrmaddryxx* form = openAdd();
        fillNew(form, QStringLiteral("李四%1").arg(cardNo), QString::fromUtf8(c.fee), QStringLiteral("0"));
        form->cbbCardType->setCurrentText(kCountCard);
        // The type handler is called directly. It switches the grade to K and the labels to counts
        // before the counts are typed.
        form->cbbCardTypeSelect();
        EXPECT_EQ(form->cbbLeave->currentText(), QStringLiteral("K"));
        EXPECT_EQ(form->lblJF->text(), QStringLiteral("充次交费："));
        EXPECT_EQ(form->lblLimitCnt->text(), QStringLiteral("每日限次："));
        form->edtExecCnt->setText(QString::fromUtf8(c.counts));
        form->edtxfxe->setText(QStringLiteral("3"));
        prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有次数：%1 次").arg(QString::fromUtf8(c.counts)),
                       QStringLiteral("信息"));
        form->btnSub->click();
        const readersim::CardView card = layout();
        EXPECT_EQ(card.level, 'K');
        // On a counting card the cash field holds the counts themselves, and the daily limit is 3
        // as typed, not scaled like money.
        EXPECT_EQ(card.cash, QString::fromUtf8(c.counts).toInt());
        EXPECT_EQ(card.dailyLimit, 3u);  // counts, unscaled
        EXPECT_EQ(count(QStringLiteral("SELECT SurCnt FROM ryxx WHERE rfkh = ?"), {CardNoText(cardNo)}),
                  QString::fromUtf8(c.counts).toInt());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE rfkh = ?"), {CardNoText(cardNo)}), c.rows);
        expectReconciled(cardNo);
        delete form;
    }
    // Only the first case stored a row: fee 15, a count balance of 30 and 30 counts charged.
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("SELECT xffs, xfje, rfye, ExecCnt FROM lssj"), true);
    ASSERT_TRUE(row.next());
    EXPECT_EQ(TextValue(row, QStringLiteral("xffs")), TransactionKind::CountPayment);
    EXPECT_EQ(MoneyValue(row, 1).ToText(), QStringLiteral("15"));
    EXPECT_EQ(MoneyValue(row, 2).ToText(), QStringLiteral("30"));
    EXPECT_EQ(row.value(3).toInt(), 30);
}

TEST_P(AccountEntryTest, RefusalsOnAddLeaveCardAndDatabaseUntouched)
{
    // Card 500 belongs to an existing account, and card 600 is blacklisted; the cases below use
    // both numbers.
    addAccountInDepartment({.ryid = 1, .cardNo = 500});
    ExecCommand(QStringLiteral("INSERT INTO hmd (rfkh, ryid) VALUES ('000600', 0)"));
    const struct {
        const char* field;
        const char* value;
        const char* warning;
    } cases[] = {
        {"edtrybh", "", "人员编号不能为空"},
        {"edtryxm", "", "人员姓名不能为空"},
        {"edtrfkh", "", "卡号不能为空"},
        {"edtrfkh", "12345", "卡号格式错误，应为6位数字"},
        {"edtrfkh", "000000", "卡号格式错误，应为6位数字"},
        {"cbbmmc", "", "部门名称不能为空"},
        {"edt7", "12345", "密码格式错误，应为6位数字"},
        {"edt7", "000000", "默认消费密码不允许为6个0"},
        {"edt7", "", "默认消费密码不允许为6个0"},
        {"edtryxm", "王\xF0\x9F\x98\x80", "人员姓名含有卡片无法保存的字符，请修改"},
        {"edtrybh", "P1", "该编号已存在，操作不允许！"},
        {"edtrfkh", "000500", "该卡号已存在，操作不允许！"},
        {"edtrfkh", "000600", "该卡号已是黑名单，操作不允许！"},
        {"card", "", "该卡已有信息，操作不允许"},
    };
    // The existing account's card, laid on the reader for the case of a card that already carries
    // data.
    const readersim::Card issued = *reader_.card();
    // Totals taken once. Every refusal must leave all three tables as they were, and no new
    // account may be reported.
    const int accounts = rows("ryxx"), records = rows("lssj"), logs = rows("log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        const std::string field = c.field;
        // Each case gets a fresh blank card except the case about a card already in use.
        if (field == "card")
            reader_.placeCard(issued);
        else
            placeBlankCard();
        const readersim::Card before = *reader_.card();
        tfrmaddryxx* form = openAdd();
        fillNew(form, QStringLiteral("赵六"), QStringLiteral("10"), QStringLiteral("0"));
        // An index of -1 empties the department box, which setText cannot do on a combo box.
        if (field == "cbbmmc")
            form->cbbmmc->setCurrentIndex(-1);
        else if (field != "card")
            Find<QLineEdit>(form, QString::fromLatin1(c.field))->setText(QString::fromUtf8(c.value));
        // The warning is expected before the click. The card memory comparison then shows the
        // refusal came before any write.
        prompts.expect(PromptKind::Warning, QString::fromUtf8(c.warning));
        form->btnSub->click();
        EXPECT_EQ(CardMemory(*reader_.card()), CardMemory(before));
        delete form;
    }
    EXPECT_EQ(rows("ryxx"), accounts);
    EXPECT_EQ(rows("lssj"), records);
    EXPECT_EQ(rows("log"), logs);
    EXPECT_TRUE(selection.added.empty());
}

TEST_P(AccountEntryTest, NoCardNumberIsProposedPastTheLastSixDigitOne)
{
    // Card number 999999 is taken, so no next number exists. The form warns when it opens and
    // leaves the field empty.
    addAccountInDepartment({.ryid = 1, .cardNo = 999999});
    prompts.expect(PromptKind::Warning, QStringLiteral("卡号已到999999，无法自动生成新卡号，请手工输入卡号"));
    tfrmaddryxx* form = openAdd();
    EXPECT_TRUE(form->edtrfkh->text().isEmpty());
    // A number typed by hand is taken.
    placeBlankCard();
    fillNew(form, QStringLiteral("钱七"), QStringLiteral("1"), QStringLiteral("0"));
    // A typed number is accepted, and so is a new person number, which avoids the fixture's P1.
    form->edtrfkh->setText(QStringLiteral("000042"));
    form->edtrybh->setText(QStringLiteral("Q42"));
    // After the issue the form tries to propose the next number again, so the same warning follows
    // the success message.
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：1 元"))
        .expect(PromptKind::Warning, QStringLiteral("卡号已到999999，无法自动生成新卡号，请手工输入卡号"));
    form->btnSub->click();
    EXPECT_EQ(layout().cardNo, 42u);
}

// OpenCard writes the header last: a card write that fails at any of its transactions leaves
// a card that still reads as blank, and one that took the write although its reply came back
// garbled is cleared again; nothing is stored, and the same input can be sent again.
TEST_P(AccountEntryTest, AFailedIssueAtAnyTransactionStoresNothingAndCanBeRepeated)
{
    // Accounts stored so far. Each iteration ends with a successful retry, so 16 in all (2 fault
    // kinds × 8 transactions).
    int issued = 0;
    for (const readersim::Fault fault : {readersim::Fault::ErrorReply, readersim::Fault::BadCrc}) {
        for (int k = 1; k <= kOpenCardTransactions; ++k) {
            SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at transaction " << k);
            placeBlankCard(std::uint8_t(k));
            tfrmaddryxx* form = openAdd();
            fillNew(form, QStringLiteral("孙八"), QStringLiteral("50"), QStringLiteral("10"));
            // The offset skips the two checking transactions, so k counts OpenCard's own
            // transactions.
            reader_.injectFault(kBlankCheckTransactions + k, {fault});
            prompts.expect(PromptKind::Error, QStringLiteral("开卡失败"), QStringLiteral("提示"));
            form->btnSub->click();
            reader_.clearFaults();
            // The card still reads as blank, and no account was stored.
            EXPECT_EQ(cardOnReader().cardNo, 0);
            EXPECT_EQ(rows("ryxx"), issued);
            // The typed input survives the failure, so the second click sends the same values.
            EXPECT_EQ(form->edtryxm->text(), QStringLiteral("孙八"));
            prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：50 元"));
            form->btnSub->click();
            expectReconciled(++issued);
            delete form;
        }
    }
    // These failures left no card carrying the write, so nothing was named in the local file.
    EXPECT_TRUE(failureFileText().isEmpty());
}

// A failed issue whose card may carry the write: it took the write despite a garbled last
// reply and cannot be cleared, or it was taken off the reader part-way. The operator is told
// what the card may hold and to take it back, the line goes to the local file, and the number
// stays held. Killed while the error was up, the next start names the issue no second time.
TEST_P(AccountEntryTest, AFailedIssueWhoseCardMayCarryTheWriteIsNamedOnce)
{
    // The index of OpenCard's last transaction: 2 + 8 = 10.
    constexpr int kOpenCardEnd = kBlankCheckTransactions + kOpenCardTransactions;
    const struct {
        const char* name;
        std::function<void(readersim::Reader&)> fault;
    } cases[] = {
        // Two reads of the card (1 + 7 each), then ClearCard's first transaction.
        {"written despite a garbled reply, not cleared",
         [](readersim::Reader& reader) {
             reader.injectFault(kOpenCardEnd, {readersim::Fault::BadCrc});
             // 10 + 8 + 8 + 1 = 27: after the garbled reply at 10, the two checking reads of 8
             // each, then ClearCard's first transaction fails.
             reader.injectFault(kOpenCardEnd + 8 + 8 + 1, {readersim::Fault::ErrorReply});
         }},
        {"taken off part-way", [](readersim::Reader& reader) { reader.swapCardAfter(kBlankCheckTransactions + 4, std::nullopt); }},
    };
    int cardNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the file holds only this case's line.
        QFile::remove(failureFile_);
        placeBlankCard();
        tfrmaddryxx* form = openAdd();
        // The numbers of cards that may carry a write stay held, so the second case is proposed
        // the next number.
        EXPECT_EQ(form->edtrfkh->text(), CardNoText(++cardNo));
        fillNew(form, QStringLiteral("郑四"), QStringLiteral("12"), QStringLiteral("0"));
        c.fault(reader_);
        const QString line = QStringLiteral("卡号%1，新开帐户，金额12，记录序号0，卡片未能清除，请收回此卡").arg(CardNoText(cardNo));
        prompts.expect(PromptKind::Error,
                       QStringLiteral("开卡失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                       QStringLiteral("错误"));
        form->btnSub->click();
        reader_.clearFaults();
        EXPECT_EQ(rows("ryxx"), 0);
        const QString named = failureFileText();
        EXPECT_TRUE(named.endsWith(QLatin1Char(' ') + line + QLatin1Char('\n'))) << named.toStdString();
        // Simulates a kill while the error was showing. ReportUnfinishedCardWrites on the next
        // start must find the line already written and leave the file as it was.
        leaveJournalAsKilledAtTheLastBox();
        ReportUnfinishedCardWrites();
        EXPECT_EQ(failureFileText(), named);
        delete form;
    }
    // Both held numbers are skipped: after cards 1 and 2 the next proposal is 3.
    EXPECT_EQ(NextCardNo(), CardNoText(cardNo + 1));
}

TEST_P(AccountEntryTest, ADatabaseFailureAfterTheIssueClearsTheCardAgain)
{
    // Lets the test take the database down between the card write and the database write.
    InstallDatabaseSwitch(backend());
    placeBlankCard();
    tfrmaddryxx* form = openAdd();
    fillNew(form, QStringLiteral("周九"), QStringLiteral("12"), QStringLiteral("20"));
    SetDatabaseDown(true);
    prompts.expect(PromptKind::Error,
                   QStringLiteral("卡片已写入，但数据库保存失败：卡号000001，新开帐户，金额12，记录序号0，卡片已清除。"
                                  "无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                   QStringLiteral("错误"));
    form->btnSub->click();
    SetDatabaseDown(false);
    // The database save failed, so the card was cleared: it is no longer issued and reads card
    // number 0.
    EXPECT_FALSE(layout().issued);
    EXPECT_EQ(cardOnReader().cardNo, 0);
    EXPECT_EQ(rows("ryxx"), 0);
    EXPECT_EQ(rows("lssj"), 0);
    EXPECT_EQ(rows("log"), 0);
    EXPECT_TRUE(selection.added.empty());
    const QString named = failureFileText();
    // trimmed() drops the trailing newline. The line must end with the cleared state.
    EXPECT_TRUE(named.trimmed().endsWith(QStringLiteral(" 卡号000001，新开帐户，金额12，记录序号0，卡片已清除")));
    // Killed while the error was up (its second later than the journal's): the next start
    // names the issue no second time.
    leaveJournalAsKilledAtTheLastBox();
    ReportUnfinishedCardWrites();
    EXPECT_EQ(failureFileText(), named);
    // The cleared card's number is free again; the card is issued on the next submission.
    EXPECT_EQ(NextCardNo(), QStringLiteral("000001"));
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：12 元"));
    form->btnSub->click();
    expectReconciled(1);
}

// InsertLssj reports a row it could not store instead of raising: the issue fails all the same,
// with nothing of it left in the database.
TEST_P(AccountEntryTest, ARecordRowThatIsNotStoredFailsTheIssue)
{
    // A trigger that aborts every insert into lssj: SQLite raises in the trigger body, PostgreSQL
    // needs a plpgsql function.
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj BEGIN SELECT RAISE(ABORT, 'down'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION lssj_down() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'down'; END $$ "
                                   "LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj FOR EACH ROW EXECUTE FUNCTION lssj_down()"));
    }
    placeBlankCard();
    tfrmaddryxx* form = openAdd();
    // No cash but a deposit of 20, so the issue still inserts a deposit row, which the trigger
    // rejects.
    fillNew(form, QStringLiteral("陈三"), QStringLiteral("0"), QStringLiteral("20"));
    prompts.expect(PromptKind::Error,
                   QStringLiteral("卡片已写入，但数据库保存失败：卡号000001，新开帐户，金额0，记录序号0，卡片已清除。"
                                  "无需补录，已记入本机文件卡片未入库记录.txt备查。"));
    form->btnSub->click();
    EXPECT_EQ(cardOnReader().cardNo, 0);
    EXPECT_EQ(rows("ryxx"), 0);
    EXPECT_EQ(rows("log"), 0);
}

// The card is cleared only while the one just issued lies on the reader: a card taken away,
// or another card laid there, is named instead, and another card is left as it is. The number
// of a card not cleared stays held: the next new account is proposed the one after.
TEST_P(AccountEntryTest, OnlyTheIssuedCardIsClearedAgain)
{
    InstallDatabaseSwitch(backend());
    // The existing account's card (700) stays available as the other card to lay on the reader.
    addAccountInDepartment({.ryid = 1, .cardNo = 700});
    const readersim::Card other = *reader_.card();
    int cardNo = 700;
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "card removed" : "another card");
        placeBlankCard();
        tfrmaddryxx* form = openAdd();
        EXPECT_EQ(form->edtrfkh->text(), CardNoText(++cardNo));
        fillNew(form, QStringLiteral("吴十"), QStringLiteral("8"), QStringLiteral("0"));
        // Right after OpenCard's last transaction the issued card disappears, either taken away or
        // replaced by the other account's card. The clearing then finds no card, or the wrong one.
        reader_.swapCardAfter(kBlankCheckTransactions + kOpenCardTransactions,
                              removed ? std::nullopt : std::optional<readersim::Card>(other));
        SetDatabaseDown(true);
        prompts.expect(PromptKind::Error,
                       QStringLiteral("卡片已写入，但数据库保存失败：卡号%1，新开帐户，金额8，记录序号0，"
                                      "卡片未能清除，请收回此卡。已记入本机文件卡片未入库记录.txt，请据此补录。")
                           .arg(CardNoText(cardNo)));
        form->btnSub->click();
        SetDatabaseDown(false);
        if (!removed) {
            // Another account's card must come through the failed clearing byte for byte
            // unchanged.
            EXPECT_EQ(CardMemory(*reader_.card()), CardMemory(other));
        }
        delete form;
    }
    EXPECT_EQ(rows("ryxx"), 1);
    // Both uncleared cards (701 and 702) are named as live cards without an account, and their
    // numbers stay held, so the next proposal is 703.
    EXPECT_TRUE(ReadNamedDifferences(failureFile_).at(701).liveWithoutAccount);
    EXPECT_TRUE(ReadNamedDifferences(failureFile_).at(702).liveWithoutAccount);
    EXPECT_EQ(NextCardNo(), QStringLiteral("000703"));
}

// The clearing after a failed database write meets a card fault at each of its transactions:
// the card key and the read that checks the number (1 + 7), then ClearCard (6), which blanks the
// header first. Once the header is blank the card no longer names the account and counts as cleared.
TEST_P(AccountEntryTest, TheClearingAfterAFailedIssueMeetsAFaultAtEachTransaction)
{
    InstallDatabaseSwitch(backend());
    // The clearing's transactions after the issue: the key load and checking read (1 + 7), then
    // ClearCard's 6.
    constexpr int kCheckRead = 1 + 7, kClearCard = 6;
    const int before = kBlankCheckTransactions + kOpenCardTransactions;
    for (int k = 1; k <= kCheckRead + kClearCard; ++k) {
        SCOPED_TRACE(testing::Message() << "transaction " << k << " of the clearing");
        placeBlankCard(std::uint8_t(k));
        tfrmaddryxx* form = openAdd();
        // The number of a card not cleared stays held, and the next one is proposed.
        const QString cardNo = form->edtrfkh->text();
        fillNew(form, QStringLiteral("冯二"), QStringLiteral("6"), QStringLiteral("0"));
        reader_.injectFault(before + k, {readersim::Fault::ErrorReply});
        SetDatabaseDown(true);
        // Transaction 9 is ClearCard's first, the blanking of the header. A fault there or earlier
        // leaves the card named; from 10 on the header is already blank. For example, k = 9 is not
        // cleared and k = 10 is.
        const bool cleared = k > kCheckRead + 1;
        prompts.expect(PromptKind::Error, QStringLiteral("卡片已写入，但数据库保存失败：卡号%1，新开帐户，金额6，记录序号0，%2")
                                              .arg(cardNo, cleared ? QStringLiteral("卡片已清除。无需补录，已记入本机文件卡片未入库记录.txt备查。")
                                                                   : QStringLiteral("卡片未能清除，请收回此卡。已记入本机文件卡片未入库记录.txt，请据此补录。")));
        form->btnSub->click();
        SetDatabaseDown(false);
        reader_.clearFaults();
        EXPECT_EQ(cardOnReader().cardNo, cleared ? 0 : cardNo.toInt());
        delete form;
    }
    EXPECT_EQ(rows("ryxx"), 0);
}

TEST_P(AccountEntryTest, ModifyRewritesTheCardAndTheAccountAndReplacesTheDeposit)
{
    // Cash 1500 is 15 yuan, the value edtrfye shows. The card's cash, subsidy and counter must
    // come through the edit unchanged.
    addAccountInDepartment({.ryid = 1, .cardNo = 123, .cash = 1500, .subsidy = 200, .counter = 7});
    // Deposit rows of an import and of an earlier change: a new deposit replaces them all.
    ExecCommand(QStringLiteral("UPDATE ryxx SET yj = 30"));
    // Two deposit rows of 15 match the stored deposit of 30. A changed deposit replaces both with
    // one row.
    for (int i = 0; i < 2; ++i)
        ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfzl, xffs, xfje, bs) VALUES (1, '000123', ?, ?, 15, 0)"),
                    {TransactionGroup::Add, TransactionKind::Deposit});
    tfrmaddryxx* form = openModify(1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("修改人员信息"));
    EXPECT_EQ(form->edtrybh->text(), QStringLiteral("P1"));
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000123"));
    // Card number and card type are fixed on modify.
    EXPECT_TRUE(form->edtrfkh->isReadOnly());
    EXPECT_FALSE(form->cbbCardType->isEnabled());
    EXPECT_EQ(form->cbbmmc->currentText(), kDepartment);
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("15"));
    EXPECT_EQ(form->edtyj->text(), QStringLiteral("30"));
    EXPECT_EQ(form->edt7->text(), QStringLiteral("654321"));
    EXPECT_EQ(form->dtp1->date(), QDate(2030, 6, 30));
    EXPECT_EQ(form->lblCS->text(), QStringLiteral("剩余次数："));
    form->edtryxm->setText(QStringLiteral("一二三四五"));
    form->edtyj->setText(QStringLiteral("50"));
    form->edt7->setText(QStringLiteral("246810"));
    form->cbbLeave->setCurrentText(QStringLiteral("B"));
    form->se4->setValue(9);
    prompts.expect(PromptKind::Information, QStringLiteral("修改账户信息成功"), QStringLiteral("提示"));
    form->btnSub->click();
    EXPECT_FALSE(FRMaddryxx && FRMaddryxx->isVisible());

    const readersim::CardView card = layout();
    EXPECT_EQ(card.cardNo, 123u);
    // Five CJK characters make ten bytes, so the card keeps the first four characters.
    EXPECT_EQ(card.name, GbkBytes("d2bbb6fec8fdcbc4"));  // ten bytes of GBK, cut to eight
    EXPECT_EQ(card.password, "246810");
    EXPECT_EQ(card.level, 'B');
    EXPECT_EQ(card.periodLimits[3], 9);
    EXPECT_EQ(card.validity, "300630");
    // Card number, cash, subsidy and counter are exactly what the account held before the edit.
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1500, 200, 7}));
    EXPECT_EQ(selection.changed, std::vector<qint64>{1});
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT ryxm FROM ryxx")), QStringLiteral("一二三四五"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT password FROM ryxx")), QStringLiteral("246810"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT UserGB FROM ryxx")), QStringLiteral("B"));
    // The deposit rows now sum to the new 50, in a single row.
    EXPECT_EQ(MoneyValue([] {
                  QSqlQuery q = NewDMQuery();
                  RunSQL(q, QStringLiteral("SELECT SUM(xfje) FROM lssj WHERE xffs = ?"), true, {TransactionKind::Deposit});
                  q.next();
                  return q;
              }(), 0).ToText(),
              QStringLiteral("50"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 1);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT nr FROM log")), QStringLiteral("000123(修改帐户信息成功)"));
    expectReconciled(1);

    // A deposit set to 0 leaves no deposit row; an unchanged one leaves the rows alone.
    for (const char* deposit : {"50", "0"}) {
        form = openModify(1);
        form->edtyj->setText(QString::fromUtf8(deposit));
        prompts.expect(PromptKind::Information, QStringLiteral("修改账户信息成功"));
        form->btnSub->click();
    }
    EXPECT_EQ(rows("lssj"), 0);
    expectReconciled(1);
}

// Values the form fills in from the database or the settings are never cut by the fields'
// maximum lengths: each stored value stays as it was after a save that changes something else
// (modify, a new account's default deposit, the replacement fee).
TEST_P(AccountEntryTest, StoredValuesLongerThanTheirFieldsStayAsTheyWere)
{
    // Deletes the replacement form when the test ends, however it ends.
    const auto releaseReplacement = qScopeGuard([] {
        if (FRMhk) delete FRMhk.data();
    });
    const QString longName = QStringLiteral("一二三四五六七八九十甲乙");  // 12 characters, the field takes 8
    struct Case {
        const char* what;
        std::function<void(int ryid)> store;  // the stored value, before the form opens
        std::function<void(int ryid)> save;   // the form's save that touches something else
        std::function<QString(int ryid)> read;
        QString expected;
    };
    // Reads the first column as money. A query that returns no row reads "(none)", so a missing
    // row fails visibly.
    const auto money = [](const QString& sql, const SqlValues& values) {
        QSqlQuery query = NewDMQuery();
        RunSQL(query, sql, true, values);
        return query.next() ? MoneyValue(query, 0).ToText() : QStringLiteral("(none)");
    };
    const auto depositOf = [&](int ryid) { return money(QStringLiteral("SELECT yj FROM ryxx WHERE ryid = ?"), {ryid}); };
    // The sum and the count together, so one row of 1000 is told apart from several rows that add
    // up to 1000.
    const auto depositRows = [&, this](int ryid) {
        return money(QStringLiteral("SELECT SUM(xfje) FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, TransactionKind::Deposit}) +
               QStringLiteral(" in %1 row(s)").arg(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ? AND xffs = ?"),
                                                         {ryid, TransactionKind::Deposit}));
    };
    // Each case gets its own account and card number 100 + ryid, with a stored deposit and one
    // matching deposit row.
    const auto storeDeposit = [this](const char* yuan) {
        return [this, yuan](int ryid) {
            addAccountInDepartment({.ryid = ryid, .cardNo = 100 + ryid});
            ExecCommand(QStringLiteral("UPDATE ryxx SET yj = ? WHERE ryid = ?"), {Money::Parse(QString::fromLatin1(yuan)).value(), ryid});
            ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfzl, xffs, xfje, bs) VALUES (?, ?, ?, ?, ?, 0)"),
                        {ryid, CardNoText(100 + ryid), TransactionGroup::Add, TransactionKind::Deposit,
                         Money::Parse(QString::fromLatin1(yuan)).value()});
        };
    };
    // Modify: the note changes, nothing else is touched.
    const auto modify = [this](int ryid) {
        tfrmaddryxx* form = openModify(ryid);
        ASSERT_TRUE(form);
        form->edt3->setText(QStringLiteral("备注"));
        prompts.expect(PromptKind::Information, QStringLiteral("修改账户信息成功"), QStringLiteral("提示"));
        form->btnSub->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT Note1 FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("备注"));
    };
    const QList<Case> cases = {
        {"modify, deposit 1000", storeDeposit("1000"), modify, depositOf, QStringLiteral("1000")},
        {"modify, deposit 1000, its row", storeDeposit("1000"), modify, depositRows, QStringLiteral("1000 in 1 row(s)")},
        {"modify, deposit 12.5", storeDeposit("12.5"), modify, depositOf, QStringLiteral("12.5")},
        {"modify, deposit 12.5, its row", storeDeposit("12.5"), modify, depositRows, QStringLiteral("12.5 in 1 row(s)")},
        {"modify, a 12-character name",
         [&](int ryid) {
             addAccountInDepartment({.ryid = ryid, .cardNo = 100 + ryid});
             ExecCommand(QStringLiteral("UPDATE ryxx SET ryxm = ? WHERE ryid = ?"), {longName, ryid});
         },
         modify, [](int ryid) { return QueryScalar(QStringLiteral("SELECT ryxm FROM ryxx WHERE ryid = ?"), {ryid}); }, longName},
        {"new account, default deposit 1000", [](int) { FRMfuncpub().DefaultDeposit = Money::FromYuan(1000); },
         [this](int ryid) {
             placeBlankCard();
             tfrmaddryxx* form = openAdd();
             ASSERT_TRUE(form);
             form->edtryxm->setText(QStringLiteral("员工%1").arg(ryid));
             form->cbbmmc->setCurrentText(kDepartment);
             form->edtrfye->setText(QStringLiteral("0"));
             prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：0 元"), QStringLiteral("信息"));
             form->btnSub->click();
         },
         [&](int ryid) { return money(QStringLiteral("SELECT yj FROM ryxx WHERE ryxm = ?"), {QStringLiteral("员工%1").arg(ryid)}); },
         QStringLiteral("1000")},
        {"replacement, fee 1000",
         [this](int ryid) {
             FRMfuncpub().ReplaceFee = Money::FromYuan(1000);
             addAccountInDepartment({.ryid = ryid, .cardNo = 100 + ryid});
         },
         [this](int ryid) {
             placeBlankCard();
             selection.current = ryid;
             DeleteClosedForms();
             OpenCardReplacement(nullptr, selection);
             ASSERT_TRUE(FRMhk);
             // The replacement asks for confirmation first; answering yes lets it write the new
             // card and store the fee.
             prompts.answer(QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?"), true)
                 .expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
             FRMhk->btnselectbmmc->click();
         },
         [&](int ryid) {
             return money(QStringLiteral("SELECT xfje FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, TransactionKind::ReplacementFee});
         },
         QStringLiteral("1000")},
    };
    // Ids start at 1 and rise per case, so no case meets another's account.
    int ryid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store(ryid);
        c.save(ryid);
        EXPECT_EQ(c.read(ryid).toStdString(), c.expected.toStdString());
        ++ryid;
    }
}

TEST_P(AccountEntryTest, RefusalsOnModifyLeaveCardAndDatabaseUntouched)
{
    // Account 2 is added first, so its card can be kept as another account's card. Account 1's
    // card is left on the reader last and becomes the own card.
    addAccountInDepartment({.ryid = 2, .cardNo = 222});
    const readersim::Card otherCard = *reader_.card();
    addAccountInDepartment({.ryid = 1, .cardNo = 111});
    const readersim::Card ownCard = *reader_.card();
    const struct {
        const char* name;
        std::function<void(tfrmaddryxx*)> prepare;
        PromptKind kind;
        const char* message;
    } cases[] = {
        {"another account's card", [&](tfrmaddryxx*) { reader_.placeCard(otherCard); }, PromptKind::Warning,
         "该卡不是待修改人员卡片，操作不允许"},
        {"a blank card", [&](tfrmaddryxx*) { placeBlankCard(); }, PromptKind::Warning, "该卡不是待修改人员卡片，操作不允许"},
        {"a taken person number", [](tfrmaddryxx* f) { f->edtrybh->setText(QStringLiteral("P2")); }, PromptKind::Warning,
         "该编号已存在，操作不允许"},
        {"the department box entered", [](tfrmaddryxx* f) { f->cbbmmcEnter(); }, PromptKind::Warning, "部门名称不能为空"},
        {"the card write failing at its first transaction",
         [&](tfrmaddryxx*) { reader_.injectFault(kIssuedCheckTransactions + 1, {readersim::Fault::ErrorReply}); },
         PromptKind::Error, "修改卡信息失败"},
        {"the card write failing at its last transaction",
         [&](tfrmaddryxx*) { reader_.injectFault(kIssuedCheckTransactions + kEditCardTransactions, {readersim::Fault::ErrorReply}); },
         PromptKind::Error, "修改卡信息失败"},
    };
    const int records = rows("lssj"), logs = rows("log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases swap the card, so each case starts again from account 1's own card.
        reader_.placeCard(ownCard);
        tfrmaddryxx* form = openModify(1);
        form->edtryxm->setText(QStringLiteral("新名字"));
        form->edtyj->setText(QStringLiteral("40"));
        c.prepare(form);
        const readersim::Card before = *reader_.card();
        prompts.expect(c.kind, QString::fromUtf8(c.message));
        form->btnSub->click();
        reader_.clearFaults();
        // Card memory is compared only for the warnings, which stop before any write. Errors occur
        // during the write.
        if (c.kind == PromptKind::Warning) {
            EXPECT_EQ(CardMemory(*reader_.card()), CardMemory(before));
        }
        // Every refusal keeps the form open with its input.
        EXPECT_TRUE(FRMaddryxx);
        delete form;
    }
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT ryxm FROM ryxx WHERE ryid = 1")), QStringLiteral("员工1"));
    EXPECT_EQ(rows("lssj"), records);
    EXPECT_EQ(rows("log"), logs);
    EXPECT_TRUE(selection.changed.empty());
}

TEST_P(AccountEntryTest, ADatabaseFailureAfterTheEditIsToldAndKept)
{
    InstallDatabaseSwitch(backend());
    // Counter 4 appears in the failure line as the record sequence.
    addAccountInDepartment({.ryid = 1, .cardNo = 123, .counter = 4});
    ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfzl, xffs, xfje, bs) VALUES (1, '000123', ?, ?, 15, 0)"),
                {TransactionGroup::Add, TransactionKind::Deposit});
    // The stored deposit of 15 and its single row are what must come back after the rollback.
    ExecCommand(QStringLiteral("UPDATE ryxx SET yj = 15"));
    tfrmaddryxx* form = openModify(1);
    form->edtyj->setText(QStringLiteral("25"));
    SetDatabaseDown(true);
    prompts.expect(PromptKind::Error,
                   QStringLiteral("卡片已写入，但数据库保存失败：卡号000123，修改帐户信息，金额25，记录序号4。"
                                  "已记入本机文件卡片未入库记录.txt，请据此补录。"));
    form->btnSub->click();
    SetDatabaseDown(false);
    // The deposit rows went back with the failed transaction.
    EXPECT_EQ(rows("lssj"), 1);
    EXPECT_EQ(MoneyValue([] {
                  QSqlQuery q = NewDMQuery();
                  RunSQL(q, QStringLiteral("SELECT yj FROM ryxx"), true);
                  q.next();
                  return q;
              }(), 0).ToText(),
              QStringLiteral("15"));
    // The card now holds the edit and the database does not, so the line tells the operator to
    // enter it by hand.
    EXPECT_TRUE(failureFileText().contains(QStringLiteral("卡号000123，修改帐户信息，金额25，记录序号4")));
    EXPECT_TRUE(selection.changed.empty());
}

TEST_P(AccountEntryTest, TheDepartmentPickerChoosesOnlyADepartment)
{
    ExecCommand(QStringLiteral("INSERT INTO zhu (bmmc, zhumc) VALUES ('后勤', '保洁组')"));
    QString pick;
    // The picker hook stands in for the department dialog: it just sets the shared selection to
    // the value of pick.
    mainWindowHooks().openDepartmentPicker = [&pick](QWidget*) { FRMfuncpub().SelectedDept = pick; };
    tfrmaddryxx* form = openAdd();
    pick = QStringLiteral("后勤");
    form->btn1Click();
    EXPECT_EQ(form->cbbmmc->currentText(), QStringLiteral("后勤"));
    pick = QStringLiteral("保洁组");
    form->btn1Click();
    // 保洁组 is a group name from zhu, not a department, so the form does not accept it.
    EXPECT_TRUE(form->cbbmmc->currentText().isEmpty());
    mainWindowHooks().openDepartmentPicker = nullptr;
}

TEST_P(AccountEntryTest, TheReceiptShowsTheOpeningPayment)
{
    TSysParam settings;
    // Points the global settings at this local object. It is reset right after the click, before
    // any assertion can return while the pointer still names a local.
    GSysParam = &settings;
    settings.SetIsPrint(true);
    // Prints without showing a preview first, so the click returns without a dialog to close.
    settings.SetIsPrintShow(false);
    FRMfuncpub().CompanyName = QStringLiteral("测试食堂");
    placeBlankCard();
    tfrmaddryxx* form = openAdd();
    fillNew(form, QStringLiteral("郑一"), QStringLiteral("30"), QStringLiteral("0"));
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：30 元"));
    form->btnSub->click();
    GSysParam = nullptr;
    ASSERT_EQ(reports.printed().size(), 1);
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"测试食堂", "000001", "郑一", "卡内余额：", "30元", "现金交费", "操作员甲"})
        EXPECT_TRUE(text.contains(WithoutSpaces(QString::fromUtf8(expected)))) << expected << " in " << text.toStdString();
}

// A seeded run of new accounts, changes and money operations with card-write failures at random
// transactions and database failures after the card write; afterwards every account's card
// agrees with it, every card that carries a number has an account or is named in the local
// file, and nothing the database lost is unnamed.
TEST_P(AccountEntryTest, CardAndDatabaseAgreeAfterARunOfIssuesChangesAndDeposits)
{
    InstallDatabaseSwitch(backend());
    // Replaces the prompter for the run and puts the previous one back after it.
    Prompter* scripted = SetPrompter(&prompter);
    // A fixed seed, so each run takes the same steps and a failure can be repeated.
    std::mt19937 random(20261213);
    std::map<int, readersim::Card> issuedCards;  // by card number, every card that left the run issued
    std::vector<int> accounts;
    int cardFaults = 0, databaseFaults = 0, issues = 0;
    for (int step = 0; step < 90; ++step) {
        // 0 issues a new account, 1 modifies one, 2 books money on one. With no account yet, only
        // an issue is possible.
        const int what = accounts.empty() ? 0 : int(random() % 3);
        const bool databaseDown = random() % 5 == 0;
        // About one step in three gets a card fault, at any of transactions 1 to 18, counted from
        // the start of the step.
        const int fault = random() % 3 == 0 ? 1 + int(random() % 18) : 0;
        cardFaults += fault != 0;
        databaseFaults += databaseDown;
        if (what == 0) {
            placeBlankCard(std::uint8_t(++issues));
            tfrmaddryxx* form = openAdd();
            const int cardNo = form->edtrfkh->text().toInt();
            fillNew(form, QStringLiteral("员工%1").arg(cardNo), QString::number(random() % 300),
                    QString::number(random() % 3 * 10));
            form->edtrybh->setText(QStringLiteral("N%1").arg(cardNo));
            if (fault) reader_.injectFault(fault, {readersim::Fault::ErrorReply});
            SetDatabaseDown(databaseDown);
            form->btnSub->click();
            delete form;
            // An account exists only if some step stored it, and a failed issue stores none, so
            // this lookup decides whether the card number counts.
            const QString ryid = QueryScalar(QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), {CardNoText(cardNo)});
            if (!ryid.isEmpty()) accounts.push_back(ryid.toInt());
        } else {
            const int ryid = accounts[random() % accounts.size()];
            placeCardOf(ryid);
            if (what == 1) {
                tfrmaddryxx* form = openModify(ryid);
                form->edtyj->setText(QString::number(random() % 3 * 10));
                form->edtryxm->setText(QStringLiteral("改%1").arg(step));
                if (fault) reader_.injectFault(fault, {readersim::Fault::ErrorReply});
                SetDatabaseDown(databaseDown);
                form->btnSub->click();
                delete form;
            } else {
                OpenPersonalDeposit(nullptr);
                TFRMgrzjk* form = FRMgrzjk.data();
                form->btnReadCard->click();
                const QStringList kinds = {TransactionKind::CashPayment, TransactionKind::CompanySubsidy,
                                           TransactionKind::CashWithdrawal};
                form->cbxffs->setCurrentText(kinds[int(random() % kinds.size())]);
                form->cbxffsSelect();
                form->edtje->setText(QString::number(1 + random() % 200));
                if (fault) reader_.injectFault(fault, {readersim::Fault::ErrorReply});
                SetDatabaseDown(databaseDown);
                form->btnSub->click();
                delete form;
            }
        }
        // The database and reader are restored before the card is read, so the bookkeeping below
        // never meets an injected fault.
        SetDatabaseDown(false);
        reader_.clearFaults();
        const CardBalances card = cardOnReader();
        // Keeps the latest image of each numbered card. The checks after the run compare against
        // it.
        if (card.cardNo != 0) issuedCards.insert_or_assign(card.cardNo, *reader_.card());
        const QString ryid = QueryScalar(QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), {CardNoText(card.cardNo)});
        // Updates the fixture's record of each account's card, which expectReconciled compares
        // with.
        if (!ryid.isEmpty()) cards_.insert_or_assign(ryid.toInt(), *reader_.card());
    }
    SetPrompter(scripted);
    // The run must have met both kinds of failure, or the checks below prove little.
    EXPECT_GT(cardFaults, 0);
    EXPECT_GT(databaseFaults, 0);
    EXPECT_GT(accounts.size(), 5u);

    // The run met database failures after an issue and after a change.
    EXPECT_TRUE(failureFileText().contains(QStringLiteral("新开帐户")));
    EXPECT_TRUE(failureFileText().contains(QStringLiteral("修改帐户信息")));
    const std::map<int, NamedDifferences> named = ReadNamedDifferences(failureFile_);
    for (const auto& [cardNo, card] : issuedCards) {
        SCOPED_TRACE(testing::Message() << "card " << cardNo);
        const QString ryid = QueryScalar(QStringLiteral("SELECT ryid FROM ryxx WHERE rfkh = ?"), {CardNoText(cardNo)});
        if (ryid.isEmpty()) {
            // No live card the database does not know, unless the local file names it.
            EXPECT_TRUE(named.count(cardNo) && named.at(cardNo).liveWithoutAccount);
            continue;
        }
        reader_.placeCard(card);
        // An unnamed card must agree with its account in every balance.
        if (!named.count(cardNo)) {
            expectReconciled(ryid.toInt());
            continue;
        }
        // A named failure: the card holds what the database has plus what the file names.
        const CardBalances onCard = cardOnReader();
        const CardBalances account = accountInDatabase(ryid.toInt());
        const NamedDifferences& difference = named.at(cardNo);
        // A card named as failed may hold more or less money than its account only if the file
        // lists a failed counter.
        EXPECT_TRUE(onCard.cash + onCard.subsidy == account.cash + account.subsidy || !difference.failedCounters.empty())
            << onCard << " / " << account;
        // The counters may differ only by a counter the file names: one the card reached and the
        // database did not, or one the database holds while the card lags behind.
        EXPECT_TRUE(onCard.counter == account.counter || difference.failedCounters.count(onCard.counter) ||
                    difference.laggingCounters.count(account.counter))
            << onCard << " / " << account;
    }
}

// The new card is in the journal while the database write waits for another workstation, and
// done once the account is stored.
TEST_P(AccountEntryTest, TheNewCardIsJournalledBeforeItIsWritten)
{
    placeBlankCard();
    tfrmaddryxx* form = openAdd();
    fillNew(form, QStringLiteral("张三"), QStringLiteral("100"), QStringLiteral("20"));
    form->cbbLeave->setCurrentText(QStringLiteral("C"));
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：100 元"), QStringLiteral("信息"));
    // The click runs while another connection holds the database. The journal must already show
    // the new card's line during that wait.
    EXPECT_EQ(pressWhileAnotherWrites([form] { form->btnSub->click(); }),
              QStringList{QStringLiteral("卡号000001，新开帐户，金额100，记录序号0")});
    EXPECT_EQ(rows("ryxx"), 1);
    EXPECT_EQ(layout().cardNo, 1u);
}

// Instantiates every test above once for each database back end.
TESSALY_DB_TEST_SUITE(AccountEntryTest);

}  // namespace
