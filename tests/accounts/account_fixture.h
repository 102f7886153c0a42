#pragma once
// The fixture of the card-account form tests: a fresh database (SQLite, and PostgreSQL when
// TESSALY_TEST_PG is set) upgraded as at start-up, the reader simulator on a pseudo-terminal
// with the cards of the accounts a test adds, and the check that card and database agree.
#include <map>
#include <memory>
#include <ostream>
#include <filesystem>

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
};

// Database writes fail while dbdown.flag is 1 (`UPDATE dbdown SET flag = 1`): every update of
// ryxx raises, so whatever the same transaction wrote before it is rolled back as well.
void InstallDatabaseSwitch(Backend backend);

class AccountFormTest : public DbFormTest {
protected:
    static constexpr int kSector = 1;

    void SetUp() override;
    void TearDown() override;

    // The account row, and its card, which is laid on the reader.
    void addAccount(const Account& a);
    void placeCardOf(int ryid) { reader_.placeCard(cards_.at(ryid)); }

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
