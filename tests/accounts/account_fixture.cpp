/*
 * Provides the fixture for card-account form tests: each test gets a database upgraded as at
 * start-up, a reader simulator on its own pseudo-terminal directory, and accounts inserted both as
 * `ryxx` rows and as issued cards. The checks compare the card on the reader with the account row,
 * and the record rows with the balances the account opened with (kept in `openings_` by
 * `addAccount`). Helpers make database writes fail through triggers, read the file of card writes
 * the database did not take, and doctor or inspect the card-write journal, which `TearDown`
 * requires to hold no open write. `SetUp` must run before accounts are added, since it prepares
 * the columns and the reader port.
 */
#include "account_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>

#include "accounts/cardjournal.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/upgrade.h"
#include "writelock.h"

using corvash_test::kBaud;
using corvash_test::kPort;

// Prints every field, so a failed comparison of two CardBalances shows where they differ.
std::ostream& operator<<(std::ostream& out, const CardBalances& c)
{
    return out << "card " << c.cardNo << " cash " << c.cash << " subsidy " << c.subsidy << " counter " << c.counter;
}

void AccountFormTest::SetUp()
{
    DbFormTest::SetUp();
    // A skipped test or a failed base setup leaves the upgrade, the port and the reader settings
    // undone.
    if (IsSkipped() || HasFatalFailure()) return;
    RunStartupUpgrade();  // CardType, SurCnt, ExecCnt and the kind 充次交费
    // Each test has its own port directory in the environment, which `TearDown` removes again.
    comDir_ = corvash_test::UniqueComDir();
    ::setenv("TESSALY_COM_DIR", comDir_.c_str(), 1);
    port_ = std::make_unique<readersim::PtyPort>(reader_, comDir_, kPort);
    TFRMfuncpub& shared = FRMfuncpub();
    shared.ReaderPort = kPort;
    shared.ReaderBaud = kBaud;
    shared.CardPassword = QString::fromLatin1(corvash_test::kFactoryKeyText);
    shared.OperatorName = QStringLiteral("操作员甲");
    // ASSERT, so a sector that cannot be set ends the test here instead of failing every card
    // operation later.
    ASSERT_EQ(SetSector(kSector), 1);
}

// Open journal writes are looked for only in journal files under `home()` whose names start with
// the journal prefix; each one found fails the test with its line.
void AccountFormTest::TearDown()
{
    // Whatever became of an operation (recorded, refused, a card or database failure told),
    // its card write is no longer open in the journal.
    if (!IsSkipped())
        for (const QString& name : QDir(home()).entryList({QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("*")}, QDir::Files)) {
            QFile journal(home() + name);
            EXPECT_TRUE(journal.open(QIODevice::ReadOnly));
            for (const UnfinishedCardWrite& write : OpenCardWrites(journal.readAll()))
                ADD_FAILURE() << "left open in the journal: " << write.line.toStdString();
        }
    CloseCardJournal();
    FRMfuncpub().CardPassword.clear();
    // The port is closed before the directory it was created in is removed.
    port_.reset();
    if (!comDir_.empty()) std::filesystem::remove_all(comDir_);
    DbFormTest::TearDown();
}

// On a counting card `a.cash` is a count: `rfye` gets zero and `SurCnt` the count; on a money card
// `rfye` gets the cash and `SurCnt` zero. With the defaults (money card, cash 1000, subsidy 0,
// counter 5) the row holds `rfye` 10.00, `Mrfye` 0 and `LssjCount` 5.
void AccountFormTest::addAccount(const Account& a)
{
    const bool counting = a.cardType == kCountCard;
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, CardType, UserGB, rfye, Mrfye, SurCnt, "
                               "LssjCount, yj, bmmc, LimitTime, password) "
                               "VALUES (?, ?, ?, ?, ?, ?, 'A', ?, ?, ?, ?, ?, ?, ?, '123456')"),
                {a.ryid, a.state, QStringLiteral("P%1").arg(a.ryid), QStringLiteral("员工%1").arg(a.ryid),
                 CardNoText(a.cardNo), a.cardType, counting ? Money() : Money::FromFen(a.cash),
                 Money::FromFen(a.subsidy), counting ? a.cash : 0, a.counter, Money::FromFen(a.deposit),
                 QStringLiteral("食堂部"), QDate(2030, 12, 31)});
    // The opening balances have no rows, so `expectRowsBalance` measures only the change since
    // here; for the defaults the purses open at 10.00, and on a counting card at zero.
    openings_[a.ryid] = {counting ? Money() : Money::FromFen(a.cash + a.subsidy), Money::FromFen(a.deposit)};
    // The card's fourth UID byte is the low byte of `ryid`.
    readersim::Card card(readersim::CardType::Classic1K, {0x11, 0x22, 0x33, std::uint8_t(a.ryid)});
    readersim::CardAccount account;
    account.cardNo = std::uint32_t(a.cardNo);
    account.cash = a.cash;
    account.subsidy = a.subsidy;
    account.counter = std::uint16_t(a.counter);
    account.lastSubsidy = a.lastSubsidy;
    account.level = counting ? 'K' : 'A';
    // `cards_` keeps the card under `ryid` and it is laid on the reader, so the card of the last
    // account added is the one on the reader.
    readersim::writeIssuedCard(card, kSector, account, a.marker);
    cards_.insert_or_assign(a.ryid, card);
    reader_.placeCard(card);
}

// The row is in state 0 and gets no card and no `openings_` entry, so its opening is taken as
// zero. The money card's limits are 1.50 and 100 yuan, the counting card's 2 and 3 yuan; without
// `validity` `LimitTime` is NULL.
void AccountFormTest::addNotSubmitted(const Imported& a)
{
    const bool counting = a.cardType == kCountCard;
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc, CardType, UserGB, rfye, SurCnt, "
                               "LssjCount, blje, LimitMoney, LimitTime, password, sd1count, sd2count, sd3count, sd4count) "
                               "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, '2468', 1, 2, 3, 255)"),
                {a.ryid, QStringLiteral("P%1").arg(a.ryid), a.name, a.cardNo, a.dept, a.cardType,
                 counting ? QStringLiteral("K") : a.level, counting ? Money() : Money::FromFen(a.cash),
                 counting ? a.cash : 0, counting ? Money::FromYuan(2) : Money::FromFen(150),
                 counting ? Money::FromYuan(3) : Money::FromYuan(100),
                 a.validity ? QVariant(QDate(2030, 6, 30)) : QVariant()});
    // The opening cash of a money card is recorded as a 现金交费 row with `bs` 0: with the default
    // 1250 fen, `rfye` and the row both hold 12.50, so the purses moved by exactly the rows from
    // zero.
    if (!counting && a.cash > 0) {
        ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfzl, xffs, xfje, rfye, bs, xfjh, ExecCnt, hjl) "
                                   "VALUES (?, ?, '增款', '现金交费', ?, ?, 0, 0, 0, 0)"),
                    {a.ryid, a.cardNo, Money::FromFen(a.cash), Money::FromFen(a.cash)});
    }
}

// Creates the `dbdown` table with its flag at 0 and three triggers that raise while the flag is 1;
// install it once per database before `SetDatabaseDown`.
void InstallDatabaseSwitch(Backend backend)
{
    ExecCommand(QStringLiteral("CREATE TABLE dbdown (flag INTEGER)"));
    ExecCommand(QStringLiteral("INSERT INTO dbdown (flag) VALUES (0)"));
    const struct {
        const char* name;
        const char* event;
        const char* table;
    } triggers[] = {{"ryxx_down", "UPDATE", "ryxx"}, {"ryxx_insert_down", "INSERT", "ryxx"}, {"log_down", "INSERT", "log"}};
    // PostgreSQL triggers call a function, so a single function reads the flag for all three
    // triggers.
    if (backend == Backend::PostgreSQL)
        ExecCommand(QStringLiteral("CREATE FUNCTION db_down() RETURNS trigger AS $$ BEGIN "
                                   "IF (SELECT flag FROM dbdown) = 1 THEN RAISE EXCEPTION 'down'; END IF; RETURN NEW; END $$ "
                                   "LANGUAGE plpgsql"));
    for (const auto& t : triggers) {
        // SQLite checks the flag in the trigger's WHEN clause and aborts the statement.
        if (backend == Backend::SQLite)
            ExecCommand(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN (SELECT flag FROM dbdown) = 1 "
                                       "BEGIN SELECT RAISE(ABORT, 'down'); END")
                            .arg(QLatin1String(t.name), QLatin1String(t.event), QLatin1String(t.table)));
        else
            ExecCommand(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION db_down()")
                            .arg(QLatin1String(t.name), QLatin1String(t.event), QLatin1String(t.table)));
    }
}

void SetDatabaseDown(bool down)
{
    ExecCommand(QStringLiteral("UPDATE dbdown SET flag = ?"), {down ? 1 : 0});
}

// A file that cannot be opened gives an empty map. Results are keyed by the card number as an
// integer, so "000123" is card 123, as `Account::cardNo` holds it.
std::map<int, NamedDifferences> ReadNamedDifferences(const QString& path)
{
    std::map<int, NamedDifferences> named;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return named;
    static const QRegularExpression failure(
        QStringLiteral("卡号(\\d{6})，([^，]+)，金额([0-9.]+)，(?:记录序号|卡计数器)(\\d+)(，卡片已清除|，卡片未能清除，请收回此卡)?$"));
    static const QRegularExpression lag(QStringLiteral("卡号(\\d{6})，(?:记录序号|卡计数器)未能更新为(\\d+)$"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A failed write line: the six-digit card number, the operation, the amount, the counter,
        // and an optional tail about whether the issued card was cleared.
        if (const QRegularExpressionMatch m = failure.match(line); m.hasMatch()) {
            NamedDifferences& card = named[m.captured(1).toInt()];
            if (!m.captured(5).isEmpty()) {
                // An issue the database did not take: the card was cleared, or is named as live.
                card.liveWithoutAccount = card.liveWithoutAccount || m.captured(5) != QStringLiteral("，卡片已清除");
                continue;
            }
            const QString kind = m.captured(2);
            if (kind == QStringLiteral("修改帐户信息")) continue;  // changes neither purse nor counter
            card.failedCounters.insert(m.captured(4).toInt());
            const bool off = kind == TransactionKind::CashWithdrawal || kind == TransactionKind::SubsidyDeduction;
            const std::int64_t fen = *Money::Parse(m.captured(3))->ToFen();
            // Withdrawals and subsidy deductions take off the card: "卡号000123，现金交费，金额12.5，卡计数器6"
            // adds 1250 fen and counter 6 to card 123, while the same line for 现金提取 subtracts
            // 1250.
            card.fen += off ? -fen : fen;
        } else if (const QRegularExpressionMatch m = lag.match(line); m.hasMatch()) {
            named[m.captured(1).toInt()].laggingCounters.insert(m.captured(2).toInt());
        } else {
            // Any other line fails the test, and reading goes on with the next line.
            ADD_FAILURE() << "unexpected line " << line.toStdString();
        }
    }
    return named;
}

void AccountFormTest::flushClosedForms()
{
    // Delivers pending `DeferredDelete` events, so forms that called `deleteLater` are destroyed
    // now rather than when the event loop next runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The key is set before each read; EXPECT lets the test go on and compare whatever was read.
CardBalances AccountFormTest::cardOnReader()
{
    CardBalances c;
    EXPECT_EQ(SetMacPW(kPort, kBaud, corvash_test::kFactoryKeyText), 1);
    EXPECT_EQ(ReadCardBasic(kPort, kBaud, &c.cardNo, &c.cash, &c.subsidy, &c.counter), 1);
    return c;
}

// Columns by index: 1 `rfye`, 2 `Mrfye`, 3 `SurCnt`, 4 `LssjCount`. A counting card's cash is
// `SurCnt`, a money card's is `rfye` in fen, matching the units on the card.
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
    // The card now on the reader becomes the account's stored card, so a later `placeCardOf` lays
    // the card as it stands after the operation.
    cards_.insert_or_assign(ryid, *reader_.card());
    const CardBalances onCard = cardOnReader();
    EXPECT_EQ(onCard, accountInDatabase(ryid)) << "account " << ryid;
    // Rows with bs 0 record no card change (the deposit and opening payment of a new account).
    EXPECT_EQ(count(QStringLiteral("SELECT COALESCE(MAX(bs), (SELECT LssjCount FROM ryxx WHERE ryid = ?)) FROM lssj "
                                   "WHERE ryid = ? AND bs <> 0"),
                    {ryid, ryid}),
              onCard.counter)
        << "account " << ryid;
    // Counts the `bs` values held by more than one row, leaving out `bs` 0 and 换卡交费 rows; any such
    // value fails the test.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT bs FROM lssj WHERE ryid = ? AND bs <> 0 AND xffs <> ? "
                                   "GROUP BY bs HAVING COUNT(*) > 1) d"),
                    {ryid, TransactionKind::ReplacementFee}),
              0)
        << "account " << ryid;

    expectRowsBalance(ryid);
}

// Compares the purses and deposit with their openings plus the record rows; for an account a form
// made, with no `openings_` entry, both open at zero.
void AccountFormTest::expectRowsBalance(int ryid)
{
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("SELECT rfye, Mrfye, yj, CardType FROM ryxx WHERE ryid = ?"), true, {ryid});
    // ASSERT returns from this method only; the caller's test goes on.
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
        // Only the size of each amount is used, and the kind decides whether it adds or takes off,
        // so a row's stored sign does not move the sum; the sign is checked just above. Kinds not
        // listed move nothing.
        const Money size = amount < Money() ? -amount : amount;
        if (kind == TransactionKind::CashPayment || kind == TransactionKind::CompanySubsidy ||
            kind == TransactionKind::WrongChargeRefund)
            purseRows += size;
        else if (kind == TransactionKind::CashWithdrawal || kind == TransactionKind::SubsidyDeduction ||
                 kind == TransactionKind::BalanceRefund)
            purseRows -= size;
        else if (kind == TransactionKind::Deposit)
            depositRows += size;
        else if (kind == TransactionKind::DepositRefund)
            depositRows -= size;
    }
    if (!counting) {
        const Money purses = MoneyValue(account, 0) + MoneyValue(account, 1);
        // For a money account opened at 10.00 with one 现金交费 row of 5.00, the purses stand at 15.00
        // and 15.00 less 10.00 matches the rows' 5.00. Comparing as text puts both amounts in the
        // failure message. Counting cards skip this check, but their deposit is still checked.
        EXPECT_EQ((purses - opening.purses).ToText(), purseRows.ToText()) << "purses of account " << ryid;
    }
    EXPECT_EQ((MoneyValue(account, 2) - opening.deposit).ToText(), depositRows.ToText()) << "deposit of account " << ryid;
}

void AccountFormTest::expectBlankCard()
{
    EXPECT_EQ(cardOnReader(), (CardBalances{0, 0, 0, 0}));
}

void AccountFormTest::expectLifecycleInvariants()
{
    QSqlQuery cancellations = NewDMQuery();
    // Recycling deletes an account's rows and keeps its zx and hk rows: only live accounts count.
    RunSQL(cancellations, QStringLiteral("SELECT rfkh, thye, thyj, zxsj FROM zx WHERE rfkh IN (SELECT rfkh FROM ryxx)"), true);
    while (cancellations.next()) {
        const QString cardNo = TextValue(cancellations, QStringLiteral("rfkh"));
        const QVariant time = cancellations.value(3);
        const auto refunded = [&](const QString& kind) {
            // Sums the rows of one kind for the card at exactly the cancellation's `zxsj`.
            return Money::FromSql(QueryScalar(QStringLiteral("SELECT COALESCE(SUM(xfje), 0) FROM lssj WHERE rfkh = ? AND xffs = ? "
                                                             "AND xfsj = ?"),
                                              {cardNo, kind, DateTimeFromSql(time)}));
        };
        // The refund rows carry the opposite sign of `thye` and `thyj`: a `thye` of 8.00 needs
        // 退还余额 rows summing to -8.00 at that time.
        EXPECT_EQ((-refunded(TransactionKind::BalanceRefund)).ToText(), MoneyValue(cancellations, 1).ToText())
            << "balance refund of " << cardNo.toStdString();
        EXPECT_EQ((-refunded(TransactionKind::DepositRefund)).ToText(), MoneyValue(cancellations, 2).ToText())
            << "deposit refund of " << cardNo.toStdString();
    }
    QSqlQuery replacements = NewDMQuery();
    RunSQL(replacements, QStringLiteral("SELECT newrfkh, hksj, hkjf FROM hk WHERE ryid IN (SELECT ryid FROM ryxx)"), true);
    while (replacements.next()) {
        const Money fee = MoneyValue(replacements, 2);
        const QString cardNo = TextValue(replacements, QStringLiteral("newrfkh"));
        // The fee rows are looked up under the new card number and the replacement's `hksj`, and
        // must sum to `hkjf`.
        const Money recorded = Money::FromSql(QueryScalar(
            QStringLiteral("SELECT COALESCE(SUM(xfje), 0) FROM lssj WHERE rfkh = ? AND xffs = ? AND xfsj = ?"),
            {cardNo, TransactionKind::ReplacementFee, DateTimeFromSql(replacements.value(1))}));
        EXPECT_EQ(recorded.ToText(), fee.ToText()) << "fee of the replacement to " << cardNo.toStdString();
    }
    // No account in state 0 or 32 may carry a card number listed in `hmd`.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt IN (0, 32) AND rfkh IN (SELECT rfkh FROM hmd)")), 0);
}

void AccountFormTest::changeElsewhereOnUpdate(int ryid)
{
    // SQLite's RAISE(IGNORE) skips the row without an error, so the UPDATE succeeds having changed
    // no row.
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER changed_elsewhere BEFORE UPDATE ON ryxx WHEN OLD.ryid = %1 "
                                   "BEGIN SELECT RAISE(IGNORE); END").arg(ryid));
        return;
    }
    // A PostgreSQL BEFORE trigger that returns NULL skips the row the same way; rows of other
    // accounts update as usual.
    ExecCommand(QStringLiteral("CREATE FUNCTION changed_elsewhere() RETURNS trigger AS $$ BEGIN "
                               "IF OLD.ryid = %1 THEN RETURN NULL; END IF; RETURN NEW; END $$ LANGUAGE plpgsql").arg(ryid));
    ExecCommand(QStringLiteral("CREATE TRIGGER changed_elsewhere BEFORE UPDATE ON ryxx FOR EACH ROW EXECUTE FUNCTION changed_elsewhere()"));
}

void AccountFormTest::leaveJournalAsKilledAtTheLastBox()
{
    const QString prefix = QString::fromUtf8(kCardJournalPrefix);
    const QStringList own = QDir(home()).entryList({prefix + QStringLiteral("*")}, QDir::Files);
    // Exactly one journal file of this program must exist, or the test stops.
    ASSERT_EQ(own.size(), 1);
    QFile journal(home() + own.front());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    QByteArrayList records = journal.readAll().split('\n');
    // The text ends with a line end, so splitting leaves an empty last element that is dropped
    // first.
    records.removeLast();  // after the last line end
    ASSERT_FALSE(records.isEmpty());
    // The last record must start with "E "; it is removed and the rest is written to a second
    // journal file, while the program's own file is left unchanged.
    ASSERT_TRUE(records.last().startsWith("E ")) << records.last().toStdString();
    records.removeLast();
    QFile ended(home() + prefix + QStringLiteral("4242-1.txt"));
    ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
    ended.write(records.join('\n') + '\n');
}

QStringList AccountFormTest::pressWhileAnotherWrites(const std::function<void()>& press)
{
    QStringList journalled;
    {
        // The holder lives only in this block, so it is destroyed before returning; the journal
        // lines are taken after it released the lock.
        WriteLockHolder other(DM_main().link, true);
        EXPECT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        press();
        EXPECT_TRUE(other.programWaited());
        EXPECT_TRUE(other.release()) << other.error().toStdString();
        journalled = other.journalWhileWaiting();
    }
    return journalled;
}

bool HasReceiptLine(const QString& pdfText, const QString& pattern)
{
    // Each line is trimmed and must match the whole pattern, so a pattern matching part of a line
    // does not count.
    const QRegularExpression line(QRegularExpression::anchoredPattern(pattern));
    for (const QString& text : pdfText.split(QLatin1Char('\n')))
        if (line.match(text.trimmed()).hasMatch()) return true;
    return false;
}

QString RefusedByHeldOwnNumber(const QString& number, const QString& kind, const QString& workstation)
{
    // Placeholders in the text are number, workstation, kind, in that order, while the arguments
    // come as number, kind, workstation.
    return QStringLiteral("卡号%1正由工作站%2的写卡操作（%3）占用，操作不允许：该操作结束后，或该工作站的程序中断后重新启动时，即可再操作")
        .arg(number, workstation, kind);
}

QString RefusedByHeldNewNumber(const QString& number, const QString& kind, const QString& workstation)
{
    // The same order of placeholders as the refusal for an account's own number.
    return QStringLiteral("卡号%1正由工作站%2的写卡操作（%3）占用，操作不允许：该操作结束后即可再操作；"
                          "如该工作站的程序已中断，该卡号可能已写在卡片上，不再使用，请换用其他卡号")
        .arg(number, workstation, kind);
}

QString RefusedByHeldAccount(const QString& kind, const QString& workstation)
{
    // The workstation fills the first placeholder and the kind the second.
    return QStringLiteral("该帐户正由工作站%1的写卡操作（%2）占用，操作不允许：该操作结束后，或该工作站的程序中断后重新启动时，即可再操作")
        .arg(workstation, kind);
}
