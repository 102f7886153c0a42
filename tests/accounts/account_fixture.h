#pragma once
// The fixture of the card-account form tests: a fresh database (SQLite, and PostgreSQL when
// TESSALY_TEST_PG is set) upgraded as at start-up, the reader simulator on a pseudo-terminal
// with the cards of the accounts a test adds, and the check that card and database agree.
#include <map>
#include <memory>
#include <ostream>
#include <filesystem>
#include <functional>
#include <set>

#include "accounts/accountselection.h"
#include "core/cardstates.h"
#include "core/money.h"
#include "core/query.h"
#include "formtest.h"
#include "reader_fixture.h"

struct CardBalances {
    int cardNo = -1;
    int cash = -1;     // fen, or counts on a counting card
    int subsidy = -1;  // fen
    int counter = -1;
    bool operator==(const CardBalances&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CardBalances& c);

// An issued account with its card; the balances it opens with have no record rows.
struct Account {
    int ryid = 1;
    int cardNo = 123;
    QString cardType = QStringLiteral("计费卡");
    int state = 32;
    int cash = 1000;     // fen, or counts
    int subsidy = 0;     // fen
    int counter = 5;
    std::string lastSubsidy = "000101";
    bool marker = false;
    int deposit = 0;     // fen (yj), with no row either
};

// A not-submitted account as an import leaves it: its opening cash with a 现金交费 row of `bs` 0.
struct Imported {
    int ryid = 1;
    QString cardNo = QStringLiteral("000777");
    QString name = QStringLiteral("张三");
    QString dept = QStringLiteral("食堂");
    QString cardType = kMoneyCard;
    qint64 cash = 1250;  // fen, or counts
    bool validity = true;
    QString level = QStringLiteral("C");  // UserGB of a money card
};

// The account list's current row, as a test hands it to the forms: it records what the
// forms tell the list.
struct TestSelection : AccountSelection {
    explicit TestSelection(qint64 ryid) : current(ryid) {}
    bool HasCurrentAccount() const override { return current != 0; }
    qint64 CurrentAccountId() const override { return current; }
    void AccountChanged(qint64 ryid) override { changed.append(ryid); }
    void AccountAdded(qint64 ryid) override { added.append(ryid); }
    void AccountRemoved(qint64 ryid) override { removed.append(ryid); }
    void ShowAccounts(const BoundSql&) override {}
    qint64 current = 0;
    QList<qint64> changed, added, removed;
};

// The workstation the tests' unfinished card writes of another workstation name.
inline const QString kOtherWorkstation = QStringLiteral("收银台2 (192.168.1.20)");
// The refusal of a card write whose number or account an unfinished card write of `kind` on
// `workstation` holds: the number an account carries, a new number, or the account.
QString RefusedByHeldOwnNumber(const QString& number, const QString& kind, const QString& workstation = kOtherWorkstation);
QString RefusedByHeldNewNumber(const QString& number, const QString& kind, const QString& workstation = kOtherWorkstation);
QString RefusedByHeldAccount(const QString& kind, const QString& workstation = kOtherWorkstation);

// Database writes fail while dbdown.flag is 1: an account row inserted or updated, or a log row
// inserted, raises, so whatever the operation wrote before it in the same transaction is rolled
// back as well.
void InstallDatabaseSwitch(Backend backend);
void SetDatabaseDown(bool down);

// What the local file of card writes the database did not take names for one card number:
// the balance the card holds beyond the database (fen), the counters it names, and whether an
// issued card could not be cleared again.
struct NamedDifferences {
    std::int64_t fen = 0;
    std::set<int> failedCounters;
    std::set<int> laggingCounters;
    bool liveWithoutAccount = false;  // "卡片未能清除"
};
std::map<int, NamedDifferences> ReadNamedDifferences(const QString& path);

// Whether a line of a receipt's PDF text (pdftotext -layout) matches `pattern` whole, blanks
// around it aside: texts printed side by side come out on one line, columns apart.
bool HasReceiptLine(const QString& pdfText, const QString& pattern);

class AccountFormTest : public DbFormTest {
protected:
    static constexpr int kSector = 1;

    void SetUp() override;
    void TearDown() override;

    // The account row, and its card, which is laid on the reader.
    void addAccount(const Account& a);
    // The account row, without a card.
    void addNotSubmitted(const Imported& a);
    void placeCardOf(int ryid) { reader_.placeCard(cards_.at(ryid)); }
    // A new card that holds nothing yet, laid on the reader.
    void placeBlankCard() { reader_.placeCard(readersim::Card(readersim::CardType::Classic1K, {0xB1, 0xA2, 0x03, 0x04})); }

    // Forms that closed themselves (deleted later) are gone, and their slots empty.
    static void flushClosedForms();
    // The card on the reader, read with the factory key.
    CardBalances cardOnReader();
    // The account's balances in the card's units (fen, counts) and its settled counter.
    CardBalances accountInDatabase(int ryid);
    int count(const QString& sql, const SqlValues& values = {});

    // Card (the one on the reader, which is kept as the account's card) and database agree for
    // the account: purses and counter; its highest `bs` is its counter; no counter twice
    // (outside `bs` 0 and 换卡交费); each row's sign follows its group; on a money card the
    // purses moved by exactly its 现金交费, 单位补贴 and 因错退还 rows less its 现金提取 and
    // 补贴扣除 rows, and `yj` by its 开户押金 rows, since the account was added (or from nothing
    // for an account a form made).
    void expectReconciled(int ryid);
    // Rows of an account that has no card any more (cancelled): the purses and `yj` moved by
    // its rows as above, 退还余额 and 退还押金 taking off.
    void expectRowsBalance(int ryid);
    // The card on the reader is blank.
    void expectBlankCard();
    // Across the live accounts (recycling keeps `zx` and `hk` but not the rows): each `zx` row
    // is minus the refund rows of its card and timestamp; each fee in `hk` has its 换卡交费 row
    // at the replacement's time; no account in state 0 or 32 holds a card number of the
    // blacklist.
    void expectLifecycleInvariants();

    // Runs `press` (an operation's button) while another connection holds the database's write
    // lock until the program waits for it (WriteLockHolder); expects the program to have waited.
    // Returns the operations the card-write journal held open while the program waited (after
    // each test nothing may be left open).
    QStringList pressWhileAnotherWrites(const std::function<void()>& press);

    // Another workstation changes the account just before this program updates it, so that
    // the update finds no row as it read it: a trigger makes every update of the row change
    // nothing.
    void changeElsewhereOnUpdate(int ryid);

    // This program's journal as a program killed while its last operation's error box was up
    // leaves it (the operation's done mark not yet written), written as the journal of an
    // ended program, which the next start hands over.
    void leaveJournalAsKilledAtTheLastBox();

    readersim::Reader reader_;
    std::map<int, readersim::Card> cards_;

private:
    struct Opening {
        Money purses;
        Money deposit;
    };
    std::map<int, Opening> openings_;
    std::filesystem::path comDir_;
    std::unique_ptr<readersim::PtyPort> port_;
};
