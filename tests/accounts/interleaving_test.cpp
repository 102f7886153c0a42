// What another workstation (or the collection) does to an account while a card form has it
// open: each interleaving is refused before the card is written, recorded as a card-write
// failure, or recorded correctly; never a success with a wrong row. Against the reader
// simulator, on both back ends.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>

#include "accounts/cardwritefailure.h"
#include "accounts/grzjk.h"
#include "accounts/hk.h"
#include "accounts/zx.h"
#include "accounts/zxmd.h"
#include "account_fixture.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "terminals/cardpush.h"
#include "terminals/recordstore.h"
#include "terminals/terminalrecord.h"

namespace {

// Picks the branch of run. The two cancellation kinds share one form and differ only in whether
// the card is read first and which button submits.
enum class Form { Deposit, Replacement, CancelWithCard, CancelWithoutCard, Recycling };
// Sets the prompt kind run expects (Refused gives Warning, CardWriteFailure gives Error, Recorded
// gives Information) and which block of assertions the test applies.
enum class Outcome { Refused, CardWriteFailure, Recorded };

// Declared ahead so the Step alias can name the fixture by reference before the class body.
class InterleavingTest;
using Step = std::function<void(InterleavingTest&, int ryid, int cardNo)>;

// One row of the case table. The test loop runs before right after the account is added, while run
// calls meanwhile without checking it, so every row must supply one.
struct Interleaving {
    const char* name;
    Form form;
    int state;           // the account's state when the form reads it
    Step before;         // before the form reads the account (may be empty)
    Step meanwhile;      // after the form read the account, before the operator submits
    Outcome outcome;
    const char* message; // what the operator is told (its start for a card-write failure)
};

// Simulates the other actors by writing the database directly, and remembers the triggers it
// creates so they can be removed after each case.
class InterleavingTest : public AccountFormTest {
public:
    // Another workstation pushes a loss to every terminal.
    void reportLost(int ryid) { StoreLossPushed(ReadPushAccount(ryid), {}); }
    // Another workstation gives the lost account a new card.
    void replaceElsewhere(int ryid, int newNo)
    {
        // Gives the account a new card number and puts it back to 32, the state the loss trigger
        // below turns into 96.
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfkh = ?, rfzt = 32 WHERE ryid = ?"), {CardNoText(newNo), ryid});
    }
    // Another workstation pays 5 yuan onto the card.
    void depositElsewhere(int ryid)
    {
        // Raises the counter along with the balance, as a real deposit would, so the open form
        // sees a changed account either way.
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfye = rfye + 5, LssjCount = LssjCount + 1 WHERE ryid = ?"), {ryid});
    }
    // The collection stores a sale of 1 yuan that left `balance` fen with `counter` on the card
    // (and the subsidy of 2 yuan every account of the table has).
    void storeSale(int cardNo, int counter, int balance)
    {
        TerminalRecord record;
        record.terminal = 3;
        record.cardNo = std::uint32_t(cardNo);
        // The counter goes into the last time byte, so records stored with different counters also
        // differ in time.
        record.time = {0x26, 0x12, 0x13, 0x11, 0x30, std::uint8_t(counter)};
        record.balance = std::uint32_t(balance);
        // Matches the subsidy of 200 fen that addAccount gives every account in the test.
        record.subsidyBalance = 200;
        record.amount = 100;
        record.kind = 0;
        record.counter = counter;
        // Dereferences BuildRecordLine's result directly, so the record above must build into a
        // line.
        StoreRecordLine(*BuildRecordLine(record), {QStringLiteral("采集"), 100});
    }
    // Another workstation reports the card lost inside the form's own transaction, after the
    // card was written: the insert into `table` sets it.
    void lossWhileWriting(const char* table)
    {
        // A name per table, so the deposit and cancellation cases each get their own trigger.
        const QString name = QStringLiteral("meanwhile_%1").arg(QLatin1String(table));
        // SQLite takes the trigger body inline. PostgreSQL needs a separate trigger function, so
        // it takes two statements.
        if (backend() == Backend::SQLite) {
            ExecCommand(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN UPDATE ryxx SET rfzt = 96 WHERE rfzt = 32; END")
                            .arg(name, QLatin1String(table)));
        } else {
            ExecCommand(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger AS $$ BEGIN UPDATE ryxx SET rfzt = 96 WHERE rfzt = 32; "
                                       "RETURN NEW; END $$ LANGUAGE plpgsql")
                            .arg(name));
            ExecCommand(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                            .arg(name, QLatin1String(table)));
        }
        // Recorded so dropTriggers removes it after the case. Otherwise later inserts into the
        // same table would keep flipping every account in state 32 to 96.
        triggers_.append({name, QLatin1String(table)});
    }

protected:
    void TearDown() override
    {
        // Forms deleted inside run leave these pointers null, and deleting null does nothing. This
        // only cleans up forms left open when an assertion ended the test early, before the base
        // teardown runs.
        for (QPointer<QDialog> form : {QPointer<QDialog>(FRMgrzjk.data()), QPointer<QDialog>(FRMhk.data()),
                                       QPointer<QDialog>(FRMzx.data()), QPointer<QDialog>(FRMzxmd.data())})
            delete form.data();
        AccountFormTest::TearDown();
    }
    void dropTriggers()
    {
        // std::exchange empties triggers_ first, so each trigger is dropped once even if
        // dropTriggers runs again.
        for (const auto& [name, table] : std::exchange(triggers_, {})) {
            // SQLite's DROP TRIGGER takes only the name, while PostgreSQL needs the table too. The
            // function is dropped afterwards because the trigger depends on it.
            ExecCommand(QStringLiteral("DROP TRIGGER %1%2").arg(name, backend() == Backend::SQLite ? QString() : QStringLiteral(" ON ") + table));
            if (backend() == Backend::PostgreSQL) ExecCommand(QStringLiteral("DROP FUNCTION %1()").arg(name));
        }
    }
    // Opens the case's form on the account, runs what happens meanwhile and submits; returns
    // the card as it lay on the reader just before the submission.
    readersim::Card run(const Interleaving& c, int ryid, int cardNo, const QString& text);

    // Pairs of trigger name and the table it is attached to.
    QList<std::pair<QString, QString>> triggers_;
};

readersim::Card InterleavingTest::run(const Interleaving& c, int ryid, int cardNo, const QString& text)
{
    const PromptKind kind = c.outcome == Outcome::Refused         ? PromptKind::Warning
                            : c.outcome == Outcome::CardWriteFailure ? PromptKind::Error
                                                                    : PromptKind::Information;
    // Names the account for the replacement and cancellation forms, which open on a selection. The
    // deposit and recycling forms take none.
    TestSelection list(ryid);
    // A fallback snapshot; each branch overwrites it at the moment just before its submission.
    readersim::Card before = *reader_.card();
    switch (c.form) {
    case Form::Deposit: {
        // The deposit form learns the account by reading the card, so the read must come before
        // meanwhile for the change to fall between read and submit.
        OpenPersonalDeposit(nullptr);
        TFRMgrzjk* form = FRMgrzjk.data();
        form->btnReadCard->click();
        c.meanwhile(*this, ryid, cardNo);
        form->cbxffs->setCurrentText(TransactionKind::CashPayment);
        form->edtje->setText(QStringLiteral("10"));
        // Taken after meanwhile and the field edits, so a Refused case can check that the
        // submission itself left the card untouched.
        before = *reader_.card();
        prompts.expect(kind, text);
        form->btnSub->click();
        delete form;
        break;
    }
    case Form::Replacement: {
        // The replacement writes onto a blank card, so the snapshot is that blank card, taken
        // before the form opens.
        placeBlankCard();
        before = *reader_.card();
        OpenCardReplacement(nullptr, list);
        tFRmhk* form = FRMhk.data();
        c.meanwhile(*this, ryid, cardNo);
        // The confirmation is scripted before the outcome because it is asked first; answering yes
        // lets the form reach its check of the account.
        prompts.answer(QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?"), true).expect(kind, text);
        form->btnselectbmmc->click();
        delete FRMhk.data();
        break;
    }
    case Form::CancelWithCard:
    case Form::CancelWithoutCard: {
        const bool withCard = c.form == Form::CancelWithCard;
        OpenCardCancellation(nullptr, list);
        tFRmzx* form = FRMzx.data();
        if (withCard) form->btnReadCard->click();
        c.meanwhile(*this, ryid, cardNo);
        // Taken after meanwhile, whose steps never touch the reader, so this equals the card as
        // read.
        before = *reader_.card();
        prompts.answer(withCard ? QStringLiteral("是否对该账户进行注销?") : QStringLiteral("是否对该账户进行无卡注销?"), true)
            .expect(kind, text);
        (withCard ? form->btnCancel : form->btnNoCardCancel)->click();
        delete FRMzx.data();
        break;
    }
    case Form::Recycling: {
        OpenCancelledCardList(nullptr);
        tFRMzxmd* form = FRMzxmd.data();
        c.meanwhile(*this, ryid, cardNo);
        prompts.answer(QStringLiteral("警告！是否真的要回收此卡,回收后该帐户所有增减款和消费等记录将被清除?"), true).expect(kind, text);
        form->btnhs->click();
        delete form;
        break;
    }
    }
    flushClosedForms();
    return before;
}

// Each case gets a fresh account. A case passes only if its outcome matches: nothing written
// anywhere, a failure logged with the card written, or consistent rows.
TEST_P(InterleavingTest, EachIsRefusedBeforeTheCardWriteOrRecordedAsSuchOrRecordedCorrectly)
{
    const Interleaving cases[] = {
        {"deposit: a loss after the card was read", Form::Deposit, 32, {},
         [](InterleavingTest& t, int ryid, int) { t.reportLost(ryid); }, Outcome::Refused, "帐户信息已被修改，请重新读卡"},
        {"deposit: a loss and a replacement, then the old card", Form::Deposit, 32, {},
         [](InterleavingTest& t, int ryid, int) {
             t.reportLost(ryid);
             t.replaceElsewhere(ryid, 900);
         },
         Outcome::Refused, "帐户信息已被修改，请重新读卡"},
        {"deposit: a sale with an earlier counter stored after the card was read", Form::Deposit, 32,
         // The terminal took two sales off the card (counters 6 and 7) that the database does not know yet.
         [](InterleavingTest&, int ryid, int) {
             // Database at 10 yuan and counter 5, while the card holds 800 fen at counter 7.
             // Storing sale 6 (900 fen left) must not disturb the deposit: 8 yuan on the card plus
             // 10 paid gives the expected 18 yuan.
             ExecCommand(QStringLiteral("UPDATE ryxx SET rfye = 10, LssjCount = 5 WHERE ryid = ?"), {ryid});
         },
         [](InterleavingTest& t, int, int cardNo) { t.storeSale(cardNo, 6, 900); }, Outcome::Recorded,
         "操作成功，当前现金余额：18元"},
        {"deposit: a loss committed while the card is written", Form::Deposit, 32, {},
         [](InterleavingTest& t, int, int) { t.lossWhileWriting("lssj"); }, Outcome::CardWriteFailure,
         "卡片已写入，但数据库保存失败："},
        {"replacement: a deposit committed while the form is open", Form::Replacement, 32, {},
         [](InterleavingTest& t, int ryid, int) { t.depositElsewhere(ryid); }, Outcome::Refused, "帐户已被其他工作站修改"},
        {"replacement: a sale stored while the form is open", Form::Replacement, 32, {},
         [](InterleavingTest& t, int, int cardNo) { t.storeSale(cardNo, 8, 700); }, Outcome::Refused, "帐户已被其他工作站修改"},
        {"replacement: a loss while the form is open", Form::Replacement, 32, {},
         [](InterleavingTest& t, int ryid, int) { t.reportLost(ryid); }, Outcome::Refused, "帐户已被其他工作站修改"},
        {"cancellation: the lost card replaced after it was read", Form::CancelWithCard, 96, {},
         [](InterleavingTest& t, int ryid, int) { t.replaceElsewhere(ryid, 901); }, Outcome::Refused,
         "帐户信息已被修改，请重新读卡"},
        {"cancellation: a sale stored after the card was read", Form::CancelWithCard, 32, {},
         [](InterleavingTest& t, int, int cardNo) { t.storeSale(cardNo, 6, 700); }, Outcome::Recorded, "注销卡成功"},
        {"cancellation: a loss committed while the card is wiped", Form::CancelWithCard, 32, {},
         [](InterleavingTest& t, int, int) { t.lossWhileWriting("zx"); }, Outcome::CardWriteFailure,
         "卡片已清除，但帐户未注销："},
        {"cancellation without card: a sale stored while the form is open", Form::CancelWithoutCard, 96, {},
         [](InterleavingTest& t, int, int cardNo) { t.storeSale(cardNo, 8, 700); }, Outcome::Refused, "帐户已被其他工作站修改"},
        {"cancellation without card: the lost card replaced while the form is open", Form::CancelWithoutCard, 96, {},
         [](InterleavingTest& t, int ryid, int) { t.replaceElsewhere(ryid, 902); }, Outcome::Refused, "帐户已被其他工作站修改"},
        {"recycling: recycled elsewhere and the id taken by a new account", Form::Recycling, 64, {},
         [](InterleavingTest&, int ryid, int cardNo) {
             // Deleting the row and inserting a new one with the same id and card number leaves
             // only the account's contents to show the change.
             ExecCommand(QStringLiteral("DELETE FROM ryxx WHERE ryid = ?"), {ryid});
             ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rfkh) VALUES (?, 32, ?)"), {ryid, CardNoText(cardNo)});
         },
         Outcome::Refused, "帐户已被其他工作站修改"},
    };
    const QString file = home() + QString::fromUtf8(kCardWriteFailureFile);
    // Incremented per case, so each case works on its own account and card number (101, 102, …).
    int ryid = 0;
    for (const Interleaving& c : cases) {
        SCOPED_TRACE(c.name);
        ++ryid;
        const int cardNo = 100 + ryid;
        ExecCommand(QStringLiteral("DELETE FROM ryxx WHERE rfzt = 64"));  // the recycling lists only its own account
        addAccount({.ryid = ryid, .cardNo = cardNo, .state = c.state, .cash = 800, .subsidy = 200, .counter = 7, .deposit = 1000});
        if (c.before) c.before(*this, ryid, cardNo);
        // Removed before each case so the existence check below covers only this case's run.
        QFile::remove(file);
        const auto rows = [&](const QString& kind) {
            return count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, kind});
        };
        const QString message = QString::fromUtf8(c.message);
        // A card-write failure names card, amounts and counter after the text checked below.
        const readersim::Card before = run(c, ryid, cardNo, c.outcome == Outcome::CardWriteFailure ? QString() : message);
        // Dropped right after the run so no trigger fires during later cases.
        dropTriggers();
        const QList<Prompt>& shown = prompts.shown();
        // The CardWriteFailure block reads shown.last(), so an empty list must stop here.
        ASSERT_FALSE(shown.isEmpty());
        switch (c.outcome) {
        case Outcome::Refused:
            // A refusal must leave every trace untouched: the card, cash and refund rows, the hk
            // table and the failure file.
            EXPECT_TRUE(*reader_.card() == before) << "the card was written";
            EXPECT_EQ(rows(TransactionKind::CashPayment) + rows(TransactionKind::BalanceRefund), 0);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk WHERE ryid = ?"), {ryid}), 0);
            EXPECT_FALSE(QFile::exists(file));
            break;
        case Outcome::CardWriteFailure: {
            EXPECT_TRUE(shown.last().text.startsWith(message)) << shown.last().text.toStdString();
            EXPECT_FALSE(*reader_.card() == before) << "the card was not written";
            EXPECT_EQ(rows(TransactionKind::CashPayment) + rows(TransactionKind::BalanceRefund), 0);
            // The trigger's 96 did not persist; the account stays in the state it had when the
            // form read it.
            EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("32"));
            QFile lines(file);
            ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
            // The failure file must name the card, so the operator can find which card holds data
            // the database lacks.
            EXPECT_TRUE(QString::fromUtf8(lines.readAll()).contains(QStringLiteral("卡号%1，").arg(CardNoText(cardNo))));
            break;
        }
        case Outcome::Recorded:
            // The only Recorded case other than deposit is the cancellation with card, which
            // leaves the account at 64. That is why each iteration first deletes state-64 rows,
            // keeping the recycling list to its own account.
            if (c.form == Form::Deposit) {
                EXPECT_EQ(cardOnReader(), accountInDatabase(ryid));
                EXPECT_EQ(rows(TransactionKind::CashPayment), 1);
            } else {
                expectBlankCard();
                EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}), QStringLiteral("64"));
                // The refund is what the card held after the sale.
                EXPECT_EQ(Money::FromSql(QueryScalar(QStringLiteral("SELECT xfje FROM lssj WHERE ryid = ? AND xffs = ?"),
                                                     {ryid, TransactionKind::BalanceRefund}))
                              .ToText(),
                          QStringLiteral("-8"));
            }
            break;
        }
        // Fails if the form asked fewer questions than the case scripted.
        prompts.expectScriptUsedUp();
    }
}

// Instantiates the parameterized suite, so the whole case table runs once per back end that
// backend() reports.
TESSALY_DB_TEST_SUITE(InterleavingTest);

}  // namespace
