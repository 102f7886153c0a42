#include "account_fixture.h"

#include <cstdlib>

#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/upgrade.h"

using corvash_test::kBaud;
using corvash_test::kPort;

std::ostream& operator<<(std::ostream& out, const CardBalances& c)
{
    return out << "card " << c.cardNo << " cash " << c.cash << " subsidy " << c.subsidy << " counter " << c.counter;
}

void AccountFormTest::SetUp()
{
    DbFormTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RunStartupUpgrade();  // CardType, SurCnt, ExecCnt and the kind 充次交费
    comDir_ = corvash_test::UniqueComDir();
    ::setenv("TESSALY_COM_DIR", comDir_.c_str(), 1);
    port_ = std::make_unique<readersim::PtyPort>(reader_, comDir_, kPort);
    TFRMfuncpub& shared = FRMfuncpub();
    shared.ReaderPort = kPort;
    shared.ReaderBaud = kBaud;
    shared.CardPassword = QString::fromLatin1(corvash_test::kFactoryKeyText);
    shared.OperatorName = QStringLiteral("操作员甲");
    ASSERT_EQ(SetSector(kSector), 1);
}

void AccountFormTest::TearDown()
{
    FRMfuncpub().CardPassword.clear();
    port_.reset();
    if (!comDir_.empty()) std::filesystem::remove_all(comDir_);
    DbFormTest::TearDown();
}

void AccountFormTest::addAccount(const Account& a)
{
    const bool counting = a.cardType == kCountCard;
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, CardType, UserGB, rfye, Mrfye, SurCnt, "
                               "LssjCount) VALUES (?, ?, ?, ?, ?, ?, 'A', ?, ?, ?, ?)"),
                {a.ryid, a.state, QStringLiteral("P%1").arg(a.ryid), QStringLiteral("员工%1").arg(a.ryid),
                 CardNoText(a.cardNo), a.cardType, counting ? Money() : Money::FromFen(a.cash),
                 Money::FromFen(a.subsidy), counting ? a.cash : 0, a.counter});
    openings_[a.ryid] = {counting ? Money() : Money::FromFen(a.cash + a.subsidy), Money()};
    readersim::Card card(readersim::CardType::Classic1K, {0x11, 0x22, 0x33, std::uint8_t(a.ryid)});
    readersim::CardAccount account;
    account.cardNo = std::uint32_t(a.cardNo);
    account.cash = a.cash;
    account.subsidy = a.subsidy;
    account.counter = std::uint16_t(a.counter);
    account.lastSubsidy = a.lastSubsidy;
    account.level = counting ? 'K' : 'A';
    readersim::writeIssuedCard(card, kSector, account, a.marker);
    cards_.insert_or_assign(a.ryid, card);
    reader_.placeCard(card);
}

CardBalances AccountFormTest::cardOnReader()
{
    CardBalances c;
    EXPECT_EQ(SetMacPW(kPort, kBaud, corvash_test::kFactoryKeyText), 1);
    EXPECT_EQ(ReadCardBasic(kPort, kBaud, &c.cardNo, &c.cash, &c.subsidy, &c.counter), 1);
    return c;
}

CardBalances AccountFormTest::accountInDatabase(int ryid)
{
    QSqlQuery q = NewDMQuery();
    RunSQL(q, QStringLiteral("SELECT rfkh, rfye, Mrfye, SurCnt, LssjCount, CardType FROM ryxx WHERE ryid = ?"), true, {ryid});
    EXPECT_TRUE(q.next()) << "account " << ryid;
    const bool counting = IsCountCard(TextValue(q, QStringLiteral("CardType")));
    return {TextValue(q, QStringLiteral("rfkh")).toInt(),
            counting ? q.value(3).toInt() : int(*MoneyValue(q, 1).ToFen()), int(*MoneyValue(q, 2).ToFen()),
            q.value(4).toInt()};
}

int AccountFormTest::count(const QString& sql, const SqlValues& values) { return QueryScalar(sql, values).toInt(); }

void AccountFormTest::expectReconciled(int ryid)
{
    cards_.insert_or_assign(ryid, *reader_.card());
    const CardBalances onCard = cardOnReader();
    EXPECT_EQ(onCard, accountInDatabase(ryid)) << "account " << ryid;
    EXPECT_EQ(count(QStringLiteral("SELECT COALESCE(MAX(bs), (SELECT LssjCount FROM ryxx WHERE ryid = ?)) FROM lssj "
                                   "WHERE ryid = ?"),
                    {ryid, ryid}),
              onCard.counter)
        << "account " << ryid;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT bs FROM lssj WHERE ryid = ? AND bs <> 0 AND xffs <> ? "
                                   "GROUP BY bs HAVING COUNT(*) > 1) d"),
                    {ryid, TransactionKind::ReplacementFee}),
              0)
        << "account " << ryid;

    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("SELECT rfye, Mrfye, yj, CardType FROM ryxx WHERE ryid = ?"), true, {ryid});
    ASSERT_TRUE(account.next());
    const bool counting = IsCountCard(TextValue(account, QStringLiteral("CardType")));
    const Opening opening = openings_.count(ryid) ? openings_.at(ryid) : Opening{};

    Money purseRows, depositRows;
    QSqlQuery rows = NewDMQuery();
    RunSQL(rows, QStringLiteral("SELECT xfzl, xffs, xfje FROM lssj WHERE ryid = ?"), true, {ryid});
    while (rows.next()) {
        const QString group = TextValue(rows, QStringLiteral("xfzl"));
        const QString kind = TextValue(rows, QStringLiteral("xffs"));
        const Money amount = MoneyValue(rows, QStringLiteral("xfje"));
        if (group == TransactionGroup::Add) {
            EXPECT_GE(amount, Money()) << kind.toStdString() << " of account " << ryid;
        } else if (group == TransactionGroup::Subtract) {
            EXPECT_LE(amount, Money()) << kind.toStdString() << " of account " << ryid;
        }
        const Money size = amount < Money() ? -amount : amount;
        if (kind == TransactionKind::CashPayment || kind == TransactionKind::CompanySubsidy ||
            kind == TransactionKind::WrongChargeRefund)
            purseRows += size;
        else if (kind == TransactionKind::CashWithdrawal || kind == TransactionKind::SubsidyDeduction)
            purseRows -= size;
        else if (kind == TransactionKind::Deposit)
            depositRows += size;
    }
    if (!counting) {
        const Money purses = MoneyValue(account, 0) + MoneyValue(account, 1);
        EXPECT_EQ((purses - opening.purses).ToText(), purseRows.ToText()) << "purses of account " << ryid;
    }
    EXPECT_EQ((MoneyValue(account, 2) - opening.deposit).ToText(), depositRows.ToText()) << "deposit of account " << ryid;
}

// Database writes fail while dbdown.flag is 1: the account update raises, so the row and the
// log written before it in the same transaction are rolled back as well.
void InstallDatabaseSwitch(Backend backend)
{
    ExecCommand(QStringLiteral("CREATE TABLE dbdown (flag INTEGER)"));
    ExecCommand(QStringLiteral("INSERT INTO dbdown (flag) VALUES (0)"));
    if (backend == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER ryxx_down BEFORE UPDATE ON ryxx WHEN (SELECT flag FROM dbdown) = 1 "
                                   "BEGIN SELECT RAISE(ABORT, 'down'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION ryxx_down() RETURNS trigger AS $$ BEGIN "
                                   "IF (SELECT flag FROM dbdown) = 1 THEN RAISE EXCEPTION 'down'; END IF; RETURN NEW; END $$ "
                                   "LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER ryxx_down BEFORE UPDATE ON ryxx FOR EACH ROW EXECUTE FUNCTION ryxx_down()"));
    }
}
