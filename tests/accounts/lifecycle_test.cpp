// A seeded run of replacements (damaged, lost, fee 0 and 10, count cards), cancellations with
// and without the card, and recycling, with card failures at every transaction of OpenCard and
// ClearCard and database failures after the card write; afterwards every card agrees with its
// account or reads blank, and every difference is named in the local file.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <random>
#include <algorithm>
#include <set>
#include <vector>

#include "accounts/cardwritefailure.h"
#include "accounts/hk.h"
#include "accounts/zx.h"
#include "accounts/zxmd.h"
#include "account_fixture.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/query.h"

namespace {

// Reader transactions of the cancellation form's card read, done before the cancellation starts; a
// fault at kReadTransactions + k lands on the wipe's k-th transaction, so k = 1 is transaction 8.
constexpr int kReadTransactions = 7;
// Accounts opened before the run, ryid 1 to 6; newcomers that replace recycled accounts take ids
// from 7 up (nextAccount).
constexpr int kAccounts = 6;

// Keeps the run's bookkeeping across steps: which accounts are still in play, which cards were
// wiped and why, and, through cards_, the last card each account was left with, so the final loop
// can put that card back on the reader.
class LifecycleRunTest : public AccountFormTest {
protected:
    void TearDown() override
    {
        // Deletes any form a helper left open because an ASSERT returned before that helper's own
        // delete.
        for (QWidget* form : std::initializer_list<QWidget*>{FRMhk.data(), FRMzx.data(), FRMzxmd.data()}) delete form;
        AccountFormTest::TearDown();
    }
    // count() here reads the single rfzt value of the row as an int, not a row count.
    int state(int ryid) { return count(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}); }
    bool exists(int ryid) { return count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE ryid = ?"), {ryid}) == 1; }
    void database(bool down) { SetDatabaseDown(down); }

    // A new account with its card: every third a count card, every second with a deposit.
    void open(int ryid)
    {
        // For ryid 6 this gives a count card with cash 30, no subsidy and a deposit of 2000; for
        // ryid 4, a money card with cash 4000, subsidy 150 and deposit 2000.
        const bool counting = ryid % 3 == 0;
        // A number above every number in use or on the blacklist.
        const int cardNo = 1 + std::max({100, count(QStringLiteral("SELECT MAX(rfkh) FROM ryxx")),
                                         count(QStringLiteral("SELECT MAX(rfkh) FROM hmd"))});
        addAccount({.ryid = ryid, .cardNo = cardNo, .cardType = counting ? kCountCard : kMoneyCard,
                    .cash = counting ? 30 : 1000 * ryid, .subsidy = counting ? 0 : 150, .counter = ryid,
                    .marker = ryid % 2 == 0, .deposit = ryid % 2 == 0 ? 2000 : 0});
        // The gswcg and jgwcg rows are the ones recycle() later expects to be deleted together
        // with the account.
        ExecCommand(QStringLiteral("INSERT INTO gswcg (ryid, jh) VALUES (?, '1')"), {ryid});
        ExecCommand(QStringLiteral("INSERT INTO jgwcg (ryid, jh) VALUES (?, '2')"), {ryid});
        // Only accounts in this vector are picked by the run, and recycle's caller removes them
        // from it.
        accounts.push_back(ryid);
    }
    // What the loss push does: the state 96 and the card number on the blacklist.
    void markLost(int ryid)
    {
        // Callers mark only an account in the normal state, so a lost account keeps the single
        // blacklist row it already has.
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 96 WHERE ryid = ?"), {ryid});
        ExecCommand(QStringLiteral("INSERT INTO hmd (rfkh, ryid) SELECT rfkh, ryid FROM ryxx WHERE ryid = ?"), {ryid});
    }
    // cardFault 0 means no card fault; k means an error reply on the k-th transaction of OpenCard
    // (replace) or ClearCard (cancelWithCard).
    void replace(int ryid, bool lost, const QString& fee, int cardFault, bool databaseDown);
    void cancelWithCard(int ryid, int cardFault, bool databaseDown);
    void cancelWithoutCard(int ryid, bool balance, bool databaseDown);
    void recycle(int ryid);

    // A fixed seed makes every run draw the same sequence, so a failing step repeats at the same
    // step and account.
    std::mt19937 random{20261213};
    std::set<int> wipedNotCancelled;  // card wiped, the database did not take the cancellation
    std::set<int> wipedWithCard;      // cancelled with the card
    std::vector<int> accounts;        // not recycled
    // Starts just past the first accounts, so a newcomer never reuses a recycled id.
    int nextAccount = kAccounts + 1;
};

void LifecycleRunTest::replace(int ryid, bool lost, const QString& fee, int cardFault, bool databaseDown)
{
    // A lost replacement needs the loss first; an account already lost is left as it is.
    if (lost && state(ryid) == int(CardState::Normal)) markLost(ryid);
    // Success is judged afterwards by whether the hk table gained a row, not by what the form
    // showed.
    const int replacements = count(QStringLiteral("SELECT COUNT(*) FROM hk"));
    placeBlankCard();
    TestSelection list(ryid);
    OpenCardReplacement(nullptr, list);
    tFRmhk* form = FRMhk.data();
    ASSERT_NE(form, nullptr);
    form->edthkjf->setText(fee);
    // The first two transactions are SetMacPW and the blank read, so 2 + k hits OpenCard's k-th
    // transaction.
    if (cardFault) reader_.injectFault(2 + cardFault, {readersim::Fault::ErrorReply});
    // The database is down only for the click and comes back before the checks below read it.
    database(databaseDown);
    form->btnselectbmmc->click();
    database(false);
    reader_.clearFaults();
    delete FRMhk.data();
    // A new hk row means the replacement was recorded: the new card is the account's card from now
    // on and must agree with it.
    if (count(QStringLiteral("SELECT COUNT(*) FROM hk")) > replacements) {
        cards_.insert_or_assign(ryid, *reader_.card());
        // A new card replaces a wiped one, so the account no longer counts as wiped without a
        // cancellation.
        wipedNotCancelled.erase(ryid);
        expectReconciled(ryid);
    } else {
        expectBlankCard();  // a failed new card names no account
    }
}

void LifecycleRunTest::cancelWithCard(int ryid, int cardFault, bool databaseDown)
{
    // Places the card cards_ holds for the account, which may be a card left blank by an earlier
    // wipe.
    placeCardOf(ryid);
    TestSelection list(ryid);
    OpenCardCancellation(nullptr, list);
    tFRmzx* form = FRMzx.data();
    ASSERT_NE(form, nullptr);
    form->btnReadCard->click();
    ASSERT_TRUE(form->btnCancel->isEnabled());
    // The refund choices are drawn at random; the subsidy refund is offered only together with the
    // balance refund.
    form->chkTHYJ->setChecked(random() % 2 == 0);
    if (form->chkTHYE->isEnabled()) {
        form->chkTHYE->setChecked(random() % 3 != 0);
        if (form->chkBTYE->isEnabled()) form->chkBTYE->setChecked(random() % 2 == 0);
    }
    if (cardFault) reader_.injectFault(kReadTransactions + cardFault, {readersim::Fault::ErrorReply});
    database(databaseDown);
    form->btnCancel->click();
    database(false);
    reader_.clearFaults();
    delete FRMzx.data();
    // Copied now, as the click left it, so the final checks place this exact card again.
    const readersim::Card card = *reader_.card();
    // Three outcomes: cancelled with a blank card; the card wiped but the database refused, which
    // the local file must name; or the card untouched, expected only when the wipe failed at its
    // first transaction.
    if (state(ryid) == int(CardState::Cancelled)) {
        expectBlankCard();
        wipedWithCard.insert(ryid);
    } else if (cardOnReader().cardNo == 0) {
        wipedNotCancelled.insert(ryid);  // named in the local file
    } else {
        EXPECT_EQ(cardFault, 1) << "an untouched card after a wipe that failed at " << cardFault;
    }
    cards_.insert_or_assign(ryid, card);
}

void LifecycleRunTest::cancelWithoutCard(int ryid, bool balance, bool databaseDown)
{
    TestSelection list(ryid);
    OpenCardCancellation(nullptr, list);
    tFRmzx* form = FRMzx.data();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->btnNoCardCancel->isEnabled());
    if (form->chkTHYE->isEnabled()) form->chkTHYE->setChecked(balance);
    database(databaseDown);
    form->btnNoCardCancel->click();
    database(false);
    delete FRMzx.data();
    // With the database down the account stays lost, the state the caller set beforehand for a
    // normal account.
    EXPECT_EQ(state(ryid), databaseDown ? int(CardState::Lost) : int(CardState::Cancelled));
}

void LifecycleRunTest::recycle(int ryid)
{
    // The card number as text, matched against the grid's column 2 and used in the table and log
    // queries.
    const QString cardNo = QueryScalar(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = ?"), {ryid});
    // Packs three counts into one number, blacklist rows × 1000000 + replacements × 1000 +
    // cancellations; for example 1, 2 and 1 give 1002001. Recycling must leave all three
    // unchanged.
    const auto kept = [&] {
        return count(QStringLiteral("SELECT COUNT(*) FROM hmd WHERE rfkh = ?"), {cardNo}) * 1000000 +
               count(QStringLiteral("SELECT COUNT(*) FROM hk WHERE ryid = ?"), {ryid}) * 1000 +
               count(QStringLiteral("SELECT COUNT(*) FROM zx WHERE rfkh = ?"), {cardNo});
    };
    const int before = kept();
    OpenCancelledCardList(nullptr);
    tFRMzxmd* list = FRMzxmd.data();
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* rows = list->DBGrid1->model();
    // Selects the row showing this card; without a match the selection is left as it was.
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row, 2).data().toString() == cardNo) list->DBGrid1->selectRow(row);
    list->btnhs->click();
    delete FRMzxmd.data();
    for (const char* table : {"lssj", "gswcg", "jgwcg", "ryxx"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ryid = ?").arg(QLatin1String(table)), {ryid}), 0) << table;
    // Exactly one log row starts with the six-digit card number.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE substr(nr, 1, 6) = ?"), {cardNo}), 1);
    EXPECT_EQ(kept(), before);
    // The recycled account has no card left to check at the end.
    cards_.erase(ryid);
}

TEST_P(LifecycleRunTest, CardsAndAccountsAgreeAfterARunWithFailures)
{
    // Lets SetDatabaseDown make the database writes fail.
    InstallDatabaseSwitch(backend());
    const QString failureFile = home() + QString::fromUtf8(kCardWriteFailureFile);
    // Removed first so the file holds only this run's lines.
    QFile::remove(failureFile);
    for (int ryid = 1; ryid <= kAccounts; ++ryid) open(ryid);
    Prompter* scripted = SetPrompter(&prompter);  // every question answered Yes
    int cardFaults = 0, databaseFaults = 0, recycled = 0, withoutCard = 0;
    // Each counter steps through the transactions in turn, 1 + n % 8: n = 0 gives 1, n = 7 gives
    // 8, n = 8 gives 1 again. The closing checks need a full cycle of each.
    int openCardFault = 0, clearCardFault = 0;  // each transaction k in turn
    // A fatal failure stops the run, since later steps would build on a broken state.
    for (int step = 0; step < 150 && !HasFatalFailure(); ++step) {
        // A minute between operations, as at a counter: each operation has its own timestamp.
        SetClock([step] { return QDateTime(QDate(2026, 12, 12), QTime(8, 0)).addSecs(60 * step); });
        const int ryid = accounts[random() % accounts.size()];
        SCOPED_TRACE(testing::Message() << "step " << step << ", account " << ryid);
        const int current = state(ryid);
        const bool databaseDown = random() % 4 == 0;
        const bool faulty = random() % 3 == 0;
        const int action = int(random() % 5);
        // A cancelled account is only ever recycled, with one chance in four per pick.
        if (current == int(CardState::Cancelled)) {
            if (random() % 4 == 0) {
                recycle(ryid);
                ++recycled;
                accounts.erase(std::find(accounts.begin(), accounts.end(), ryid));
                open(nextAccount++);  // a newcomer takes the place
            }
        } else if (action <= 1) {
            const int fault = faulty ? 1 + openCardFault++ % 8 : 0;
            cardFaults += fault != 0;
            // A database fault is counted only when there is no card fault.
            databaseFaults += databaseDown && !fault;
            replace(ryid, action == 1, random() % 2 ? QStringLiteral("10") : QStringLiteral("0"), fault, databaseDown);
        } else if (action == 2 && !wipedNotCancelled.count(ryid)) {
            const int fault = faulty ? 1 + clearCardFault++ % 6 : 0;
            cardFaults += fault != 0;
            databaseFaults += databaseDown;
            cancelWithCard(ryid, fault, databaseDown);
        } else if (action == 3) {
            // A cancellation without the card starts from the lost state.
            if (current == int(CardState::Normal)) markLost(ryid);
            databaseFaults += databaseDown;
            // Counts only cancellations that are expected to succeed.
            withoutCard += !databaseDown;
            cancelWithoutCard(ryid, random() % 2 == 0, databaseDown);
        }
    }
    SetPrompter(scripted);
    ResetClock();
    // These checks make sure the run met every case, because the final checks prove nothing about
    // a case that never happened.
    EXPECT_GT(cardFaults, 0);
    EXPECT_GT(databaseFaults, 0);
    EXPECT_GT(recycled, 0);
    EXPECT_GT(withoutCard, 0);
    EXPECT_GE(openCardFault, 8);
    EXPECT_GE(clearCardFault, 6);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM hk WHERE hkyy = ?"), {QStringLiteral("卡丢失")}), 0);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM hk WHERE hkjf > 0")), 0);
    EXPECT_FALSE(wipedNotCancelled.empty());

    // The local file names exactly the cards wiped for a cancellation the database did not take.
    std::set<int> named;
    QFile file(failureFile);
    if (file.open(QIODevice::ReadOnly)) {
        // Every line must end with this pattern; group 1 is the six-digit card number.
        static const QRegularExpression line(QStringLiteral("卡号(\\d{6})，注销，退还余额[0-9.]+，退还押金[0-9.]+，记录序号\\d+$"));
        for (const QString& text : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            EXPECT_TRUE(m.hasMatch()) << text.toStdString();
            if (m.hasMatch()) named.insert(m.captured(1).toInt());
        }
    }
    // Recycled accounts are no longer in the vector and are not checked.
    for (const int ryid : accounts) {
        SCOPED_TRACE(testing::Message() << "account " << ryid);
        const int cardNo = QueryScalar(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = ?"), {ryid}).toInt();
        switch (CardState(state(ryid))) {
        case CardState::Cancelled:
            expectRowsBalance(ryid);
            // Only a card wiped by a cancellation with the card is left to check; a cancellation
            // without the card never touched the card.
            if (wipedWithCard.count(ryid)) {
                placeCardOf(ryid);
                expectBlankCard();
            }
            break;
        case CardState::Normal:
        case CardState::Lost:
            placeCardOf(ryid);
            // A card wiped while the database kept the account must be blank and named in the file
            // by its number.
            if (wipedNotCancelled.count(ryid)) {
                expectBlankCard();
                EXPECT_TRUE(named.count(cardNo)) << cardNo;
                expectRowsBalance(ryid);
            } else {
                expectReconciled(ryid);
            }
            break;
        default:
            ADD_FAILURE() << "state " << state(ryid);
        }
    }
    expectLifecycleInvariants();
}

TESSALY_DB_TEST_SUITE(LifecycleRunTest);

}  // namespace
