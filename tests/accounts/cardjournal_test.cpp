// The journal of card money writes: what a start lists, what it leaves to a running program,
// and a program killed between the card write and the database.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QAction>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "accounts/cardjournal.h"
#include "accounts/addryxx.h"
#include "accounts/cardwritefailure.h"
#include "accounts/hk.h"
#include "accounts/grzjk.h"
#include "accounts/moresub.h"
#include "accounts/ryxx.h"
#include "app/mainwindow.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/query.h"
#include "account_fixture.h"
#include "writelock.h"

namespace {

using corvash_test::kBaud;
using corvash_test::kPort;

const QString kChildHome = QStringLiteral("TESSALY_JOURNAL_CHILD");
// The warning a child expects to be refused with.
const QString kChildRefusal = QStringLiteral("TESSALY_JOURNAL_CHILD_REFUSAL");
// The reader of a second workstation, which a child program uses.
constexpr int kSecondReaderPort = 6;
const QDateTime kChildTime(QDate(2026, 12, 13), QTime(8, 30));

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Waits, within a bound, until `done` holds or the child ends; false when it did not hold.
bool WaitUntil(QProcess& child, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (child.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) return false;
        child.waitForFinished(5);
    }
    return true;
}

// The department and the default password the new accounts of these tests take.
const QString kDepartment = QStringLiteral("食堂部");

void OfferNewAccounts()
{
    FRMfuncpub().DeptNames = {kDepartment};
    FRMfuncpub().DefaultCardPassword = QStringLiteral("123456");
}

// Opens the entry form for a new account, fills it (with the card number proposed, or
// `cardNo`) and submits it; `proposed` receives the number proposed.
void SubmitNewAccount(const QString& name, const QString& paid, const QString& cardNo = {}, QString* proposed = nullptr)
{
    TestSelection list(0);
    OpenAccountEntry(nullptr, QStringLiteral("add"), list);
    tfrmaddryxx* entry = FRMaddryxx.data();
    ASSERT_NE(entry, nullptr);
    if (proposed) *proposed = entry->edtrfkh->text();
    if (!cardNo.isEmpty()) {
        entry->edtrfkh->setText(cardNo);
        entry->edtrybh->setText(QStringLiteral("P") + cardNo);
    }
    entry->edtryxm->setText(name);
    entry->cbbmmc->setCurrentText(kDepartment);
    entry->edtrfye->setText(paid);
    entry->btnSub->click();
    delete entry;
}

// Starts this test program as a child that runs the test `filter` in `home`; `refusal` is the
// warning it expects, for a child that expects one.
void StartChild(QProcess& child, const QString& home, const QString& filter, const QString& refusal = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildHome, home);
    environment.insert(kChildRefusal, refusal);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child runs its one test, whichever shard of the tests its parent runs.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted());
}

// The question a replacement asks first.
const QString kReplacementQuestion = QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?");

// Ends the child with SIGKILL while it runs (a child that ended has no process to signal).
void KillChild(QProcess& child)
{
    const qint64 pid = child.processId();
    if (child.state() != QProcess::NotRunning && pid > 0) ::kill(pid_t(pid), SIGKILL);
    child.waitForFinished();
}

// The child, a second workstation whose card lay `blank` on `reader`, is ended with SIGKILL
// as soon as its card changes, if it ever does: it never wrote its card, not even for a
// moment (its reader only read), and it passed its own test.
void ExpectEndedWithoutWritingItsCard(QProcess& second, const readersim::Reader& reader, const readersim::Card& blank)
{
    const bool cardWritten = WaitUntil(second, [&] { return !(*reader.card() == blank); });
    KillChild(second);
    EXPECT_FALSE(cardWritten) << "the second workstation wrote its card";
    for (const readersim::LoggedTransaction& transaction : reader.log()) {
        const auto code = readersim::ReaderCode(transaction.code);
        EXPECT_TRUE(code == readersim::ReaderCode::LoadKey || code == readersim::ReaderCode::ReadBlocks ||
                    code == readersim::ReaderCode::ReadValue || code == readersim::ReaderCode::SerialNumber)
            << "the second workstation wrote its card: " << transaction.summary();
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

class CardJournalTest : public AccountFormTest {
protected:
    // A start lists `killed` (begun at the child's time) as unconfirmed, and appends it so
    // (as `appended`, when given).
    void expectStartListsUnconfirmed(const QString& killed, const QString& appended = {})
    {
        prompts.expect(PromptKind::Warning,
                       QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n2026-12-13 08:30:00 ") +
                           killed + QStringLiteral("\n已记入本机文件卡片未入库记录.txt。"),
                       QStringLiteral("警告"));
        ReportUnfinishedCardWrites();
        EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-13 08:30:00 ") +
                                               (appended.isEmpty() ? killed + QStringLiteral("，未确认") : appended) +
                                               QStringLiteral("\n"));
    }
    void offerNewAccounts()
    {
        ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES (?)"), {kDepartment});
        OfferNewAccounts();
    }
    QString failureFile() { return home() + QString::fromUtf8(kCardWriteFailureFile); }
    // A start that cannot reach the database: it lists the operations `listed` (time and line
    // each) as not yet looked up, and appends nothing.
    void startWithoutTheDatabase(const QStringList& listed)
    {
        LeftCardJournals taken;
        DisconnectDB();
        prompts.expect(PromptKind::Warning,
                       QStringLiteral("以下卡片操作在程序中断时未完成，是否已入库尚待核对：\n") +
                           listed.join(QStringLiteral("，数据库暂时无法查询\n")) +
                           QStringLiteral("，数据库暂时无法查询\n"
                                          "数据库暂时无法查询的操作将在下次启动连接数据库后核对，并记入本机文件卡片未入库记录.txt，在此之前请勿补录。"),
                       QStringLiteral("警告"));
        ReportUnfinishedCardWrites(taken.HandOver());
        Reconnect();
    }
    // A card write not finished (another workstation's, or a killed program's) on
    // kOtherWorkstation, holding `number` (none when empty) and the account `account` (none
    // when 0): its row in CardOps, not done.
    void holdElsewhere(const QString& id, const QString& kind, const QString& number, qint64 account = 0)
    {
        ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, HeldAccount, Workstation, BeginTime, Done) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                    {id, kind, number, number.isEmpty() ? QVariant() : QVariant(number),
                     account == 0 ? QVariant() : QVariant(account), kOtherWorkstation, kChildTime});
    }
    // The card of account `ryid` replaced on the form, the new card on the reader: a damaged
    // card under its own number, a lost one (the account reported lost) onto the number the
    // form proposes.
    void replaceCard(int ryid, PromptKind kind, const QString& text)
    {
        TestSelection list(ryid);
        OpenCardReplacement(nullptr, list);
        ASSERT_NE(FRMhk.data(), nullptr);
        prompts.answer(kReplacementQuestion, true).expect(kind, text);
        FRMhk->btnselectbmmc->click();
        delete FRMhk.data();
    }
    QStringList journals() { return QDir(home()).entryList({QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("*")}, QDir::Files); }
    QString journalText()
    {
        QString text;
        for (const QString& name : journals()) text += ReadText(home() + name);
        return text;
    }
};

// Another program's journal is read only once that program no longer holds it; what it
// left open is listed once, with the time it was begun, and goes to the local error file
// as unconfirmed; what it marked done, and a line it never finished, are not listed. The
// journal is one of an earlier version, which named the counter "卡计数器".
TEST_P(CardJournalTest, AStartTakesOnlyTheOpenOperationsOfProgramsThatEnded)
{
    const QString other = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(other, "B 1 2026-12-01 09:00:00 卡号000123，现金交费，金额5，卡计数器6\n"
                     "B 2 2026-12-01 09:01:00 卡号000124，单位补贴，金额2，卡计数器3\n"
                     "E 1\n"
                     "B 3 2026-12-01 09:02:00 卡号000125，现金交费，金");
    const int held = ::open(QFile::encodeName(other).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_TRUE(TakeUnfinishedCardWrites().isEmpty());
    ReportUnfinishedCardWrites();  // nothing to tell
    EXPECT_TRUE(QFile::exists(other));
    ::close(held);

    // This program's own open operation is no other's to list.
    std::optional<CardJournalEntry> mine(std::in_place, QStringLiteral("卡号000200，现金交费，金额1，记录序号1"));
    ASSERT_TRUE(mine->Begun());
    ASSERT_EQ(journals().size(), 2);
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-01 09:01:00 卡号000124，单位补贴，金额2，记录序号3\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-01 09:01:00 卡号000124，单位补贴，金额2，记录序号3，未确认\n"));
    EXPECT_EQ(ModeOf(failureFile()), 0600u);
    EXPECT_TRUE(TakeUnfinishedCardWrites().isEmpty());

    // Open while the card is written, done after: the journal is the program's own, for its
    // owner only.
    ASSERT_EQ(journals().size(), 1);
    const QString own = home() + journals().front();
    EXPECT_EQ(ModeOf(own), 0600u);
    EXPECT_EQ(OpenCardWrites(ReadText(own).toUtf8()).size(), 1);
    mine.reset();
    EXPECT_TRUE(OpenCardWrites(ReadText(own).toUtf8()).isEmpty());
    CloseCardJournal();
    EXPECT_TRUE(journals().isEmpty());
}

// Without a journal no card is written: the operation is refused before the card.
TEST_P(CardJournalTest, ACardIsNotWrittenWhenTheJournalCannotBe)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 5});
    OpenPersonalDeposit(nullptr);
    TFRMgrzjk* form = FRMgrzjk.data();
    ASSERT_NE(form, nullptr);
    form->btnReadCard->click();
    form->cbxffs->setCurrentText(QStringLiteral("现金交费"));
    form->cbxffsSelect();
    form->edtje->setText(QStringLiteral("5"));
    SetAppDir(home() + QStringLiteral("no-such-folder"));
    prompts.expect(PromptKind::Warning, QStringLiteral("本机写卡记录文件无法写入，操作不允许"), QStringLiteral("警告"));
    form->btnSub->click();
    SetAppDir(home());
    delete form;
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1000, 0, 5}));
    EXPECT_EQ(accountInDatabase(1), (CardBalances{123, 1000, 0, 5}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
}

// A program killed while its deposit waits for another workstation's lock, after the card
// was written: the next start lists that deposit, never the one before it that committed.
TEST_P(CardJournalTest, ADepositKilledBetweenCardAndDatabaseIsListedAtTheNextStart)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 5});
    const auto cashOnCard = [this] { return readersim::readLayout(*reader_.card(), kSector).cash.value_or(-1); };
    QProcess child;
    StartChild(child, home(), QStringLiteral("CardJournalChild.TwoDeposits"));
    ASSERT_TRUE(WaitUntil(child, [&] { return QFile::exists(home() + QStringLiteral("first-done")); }))
        << "the child's first deposit did not end";
    {
        WriteLockHolder other(DM_main().link, false);
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        WriteText(home() + QStringLiteral("locked"), "");
        const bool written = WaitUntil(child, [&] {
            return cashOnCard() == 1600 && journalText().contains(QStringLiteral("卡号000123，现金交费，金额5，记录序号7"));
        });
        KillChild(child);
        ASSERT_TRUE(written) << "the child's second deposit did not reach the card";
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(other.release()) << other.error().toStdString();
    }
    // The database holds the first deposit only.
    EXPECT_EQ(accountInDatabase(1), (CardBalances{123, 1100, 0, 6}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 1);

    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-13 08:30:00 卡号000123，现金交费，金额5，记录序号7\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-13 08:30:00 卡号000123，现金交费，金额5，记录序号7，未确认\n"));
    EXPECT_TRUE(journals().isEmpty());
    ReportUnfinishedCardWrites();  // listed once
}

// A program killed after its transaction committed and before the journal's done mark (or
// before its card write ended) leaves the operation open: the start looks it up, and one the
// database holds goes to the file and the warning as already stored. A record by its row (card,
// kind, counter); an operation that puts a number on a card or wipes one by its own row in
// CardOps, marked done by its transaction, never by rows another workstation wrote onto the
// same number meanwhile (its account issued, a replacement onto it, a cancellation of it). An
// unconfirmed cancellation tells how to settle a card wiped part of the way.
TEST_P(CardJournalTest, AStartLooksTheOperationsLeftOpenUpInTheDatabase)
{
    const QDateTime begun(QDate(2026, 12, 1), QTime(9, 0));
    const auto record = [this](const QString& cardNo, const QString& kind, int counter,
                               const QDateTime& time = QDateTime(QDate(2026, 12, 1), QTime(9, 0, 1))) {
        ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                                   "VALUES (1, ?, 0, 5, 15, ?, ?, 0, ?, '增款', '操作员甲')"),
                    {cardNo, time, counter, kind});
    };
    const auto operation = [&](const char* id, const QString& kind, const QString& cardNo, bool done) {
        ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, BeginTime, Done) VALUES (?, ?, ?, ?, ?, ?)"),
                    {QString::fromLatin1(id), kind, cardNo, done ? QVariant() : QVariant(cardNo), begun, done ? 1 : 0});
    };
    record(QStringLiteral("000123"), QStringLiteral("现金交费"), 7);
    record(QStringLiteral("000123"), QStringLiteral("补贴扣除"), 9);
    record(QStringLiteral("000124"), QStringLiteral("单位补贴"), 4);
    // A card replaced at its counter's end under its own number counts from 0 again: the old
    // card's row of that counter is no row of the new card's deposit.
    record(QStringLiteral("000135"), QStringLiteral("现金交费"), 1, QDateTime(QDate(2026, 11, 1), QTime(9, 0)));
    // Rows other workstations wrote after the operations began.
    ExecCommand(QStringLiteral("INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (2, '000120', ?, '卡丢失', ?, 5, 0)"),
                {QStringLiteral("000125"), begun.addSecs(1)});
    ExecCommand(QStringLiteral("INSERT INTO zx (rfkh, ryxm, thye, thyj, zxsj) VALUES (?, '员工4', 35, 20, ?)"),
                {QStringLiteral("000127"), begun.addSecs(2)});
    addAccount({.ryid = 9, .cardNo = 129});
    addAccount({.ryid = 10, .cardNo = 130, .state = 0});
    operation("00000000000000a1", QStringLiteral("新开帐户"), QStringLiteral("000131"), true);
    operation("00000000000000a2", QStringLiteral("新开帐户"), QStringLiteral("000129"), false);
    operation("00000000000000a3", QStringLiteral("换卡"), QStringLiteral("000132"), true);
    operation("00000000000000a4", QStringLiteral("换卡"), QStringLiteral("000125"), false);
    operation("00000000000000a5", QStringLiteral("注销"), QStringLiteral("000133"), true);
    operation("00000000000000a6", QStringLiteral("提交用户"), QStringLiteral("000134"), true);
    const struct {
        QByteArray line;  // as the journal holds it, after the identity when there is one
        bool stored;
    } cases[] = {
        {"卡号000123，现金交费，金额5，记录序号7", true},
        {"卡号000123，现金交费，金额5，记录序号8", false},    // the card's next write
        {"卡号000123，补贴扣除，金额3，卡计数器9", true},     // an earlier version's journal
        {"卡号000124，现金交费，金额2，记录序号4", false},    // the counter's row is of another kind
        {"卡号000135，现金交费，金额5，记录序号1", false},    // an earlier card's row of that counter
        {"00000000000000a1 卡号000131，新开帐户，金额10，记录序号0", true},
        {"00000000000000a2 卡号000129，新开帐户，金额10，记录序号0", false},  // begun; 000129 issued elsewhere
        {"00000000000000b1 卡号000129，新开帐户，金额10，记录序号0", false},  // killed before its row
        {"卡号000129，新开帐户，金额10，记录序号0", false},                   // an earlier version's journal
        {"00000000000000a6 卡号000134，提交用户，金额10，记录序号0", true},
        {"00000000000000b2 卡号000130，提交用户，金额10，记录序号0", false},
        {"00000000000000a3 卡号000132，换卡，金额5，记录序号6", true},
        {"00000000000000a4 卡号000125，换卡，金额5，记录序号6", false},       // 000125 replaced onto elsewhere
        {"卡号000125，换卡，金额5，记录序号6", false},
        {"00000000000000a5 卡号000133，注销，退还余额1，退还押金0，记录序号3", true},
        {"00000000000000b3 卡号000127，注销，退还余额35，退还押金20，记录序号7", false},  // cancelled elsewhere
        {"卡号000127，注销，退还余额35，退还押金20，记录序号7", false},
    };
    QByteArray journal;
    QString warning = QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n");
    QString file;
    int id = 0;
    for (const auto& c : cases) {
        journal += "B " + QByteArray::number(++id) + " 2026-12-01 09:00:00 " + c.line + "\n";
        const QString text = QString::fromUtf8(c.line).section(QLatin1Char(' '), -1).replace(QStringLiteral("卡计数器"), QStringLiteral("记录序号"));
        const QString line = QStringLiteral("2026-12-01 09:00:00 ") + text;
        const QString hint = text.contains(QStringLiteral("，注销，")) ? QStringLiteral("，") + QString::fromUtf8(kBlankCancelledCardHint) : QString();
        warning += line + (c.stored ? QStringLiteral("，已入库，无需补录\n") : hint + QStringLiteral("\n"));
        file += line + (c.stored ? QStringLiteral("，已入库，无需补录\n") : QStringLiteral("，未确认") + hint + QStringLiteral("\n"));
    }
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, journal);
    prompts.expect(PromptKind::Warning, warning + QStringLiteral("已记入本机文件卡片未入库记录.txt。"), QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), file);
    EXPECT_FALSE(QFile::exists(left));
}

// The card-write failure rule settles an operation in its journal with its failure line before
// the line goes to the file and before the error is shown. A program killed after that
// (while the error was up, or before the line reached the file) leaves the operation open:
// the next start appends its own line when the file lacks it, and never a second one.
TEST_P(CardJournalTest, AnOperationSettledByTheFailureRuleIsNamedOnce)
{
    const QString cancelled = QStringLiteral("卡号000123，注销，退还余额50，退还押金20，记录序号0");
    const QString issued = QStringLiteral("卡号000103，新开帐户，金额12.34，记录序号0，卡片未能清除，请收回此卡");
    WriteText(failureFile(), "2026-12-01 09:00:12 " + cancelled.toUtf8() + "\n");
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, "B 1 2026-12-01 09:00:00 00000000000000c1 " + cancelled.toUtf8() + "\n"
                    "S 1 2026-12-01 09:00:12 " + cancelled.toUtf8() + "\n"
                    "B 2 2026-12-01 09:01:00 00000000000000c2 卡号000103，新开帐户，金额12.34，记录序号0\n"
                    "S 2 2026-12-01 09:01:11 " + issued.toUtf8() + "\n");
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-01 09:01:11 ") + issued + QStringLiteral("\n已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-01 09:00:12 ") + cancelled + QStringLiteral("\n2026-12-01 09:01:11 ") +
                                           issued + QStringLiteral("\n"));
    EXPECT_FALSE(QFile::exists(left));
}

// A number a killed operation held (it may be on a card) is never handed out again: the next
// number is proposed past it, and typing it for a new account, or replacing onto it, is
// refused before the card. The account it replaced is held too: another workstation's
// replacement onto the next number is refused before its card until the killed program's
// restart, which lists the killed replacement as unconfirmed, never as stored, with the call
// to take its card back. The account is then replaced onto the next number; the killed
// operation's number stays held.
TEST_P(CardJournalTest, ANumberAKilledOperationHeldIsNotHandedOutAgain)
{
    addAccount({.ryid = 1, .cardNo = 102, .state = 96, .cash = 3000, .counter = 4});
    offerNewAccounts();
    // Workstation A replaced the lost card onto 000103 and was killed around its card write.
    const QString killed = QStringLiteral("卡号000103，换卡，金额30，记录序号4");
    holdElsewhere(QStringLiteral("00000000000000d1"), QStringLiteral("换卡"), QStringLiteral("000103"), 1);
    WriteText(home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt"),
              "B 1 2026-12-13 08:30:00 00000000000000d1 " + killed.toUtf8() + "\n");
    EXPECT_EQ(NextCardNo(), QStringLiteral("000104"));
    const QString numberHeld = RefusedByHeldNewNumber(QStringLiteral("000103"), QStringLiteral("换卡"));

    // Workstation B types the number for a new account, and for the replacement, then replaces
    // onto the number proposed.
    placeBlankCard();
    QString proposed;
    prompts.expect(PromptKind::Warning, numberHeld);
    SubmitNewAccount(QStringLiteral("员工乙"), QStringLiteral("5"), QStringLiteral("000103"), &proposed);
    EXPECT_EQ(proposed, QStringLiteral("000104"));
    expectBlankCard();
    TestSelection list(1);
    OpenCardReplacement(nullptr, list);
    tFRmhk* replacement = FRMhk.data();
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->edtnewrfkh->text(), QStringLiteral("000104"));
    replacement->edtnewrfkh->setText(QStringLiteral("000103"));
    prompts.answer(kReplacementQuestion, true).expect(PromptKind::Warning, numberHeld);
    replacement->btnselectbmmc->click();
    replacement->edtnewrfkh->setText(QStringLiteral("000104"));
    prompts.answer(kReplacementQuestion, true).expect(PromptKind::Warning, RefusedByHeldAccount(QStringLiteral("换卡")));
    replacement->btnselectbmmc->click();
    expectBlankCard();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);

    expectStartListsUnconfirmed(killed + QStringLiteral("，") + QString::fromUtf8(kTakeNewCardBackHint),
                                killed + QStringLiteral("，未确认，") + QString::fromUtf8(kTakeNewCardBackHint));
    EXPECT_EQ(NextCardNo(), QStringLiteral("000104"));
    prompts.answer(kReplacementQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"));
    replacement->btnselectbmmc->click();
    flushClosedForms();
    EXPECT_EQ(cardOnReader().cardNo, 104);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000104"));
    EXPECT_EQ(NextCardNo(), QStringLiteral("000105"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT HeldNo FROM CardOps WHERE HeldNo IS NOT NULL")), QStringLiteral("000103"));
}

// Another workstation's commit stores an account under a number and releases its own hold on
// it between a form's check of the number and the form's hold (which waits for that commit):
// the operation is refused with the form's text for a number that is taken, before the card
// is written, and leaves no row in CardOps. A new account, and a lost card's replacement onto
// a new number.
TEST_P(CardJournalTest, ANumberAnAccountTookJustBeforeTheHoldIsRefusedBeforeTheCard)
{
    addAccount({.ryid = 1, .cardNo = 57, .state = 96, .cash = 500, .counter = 3});
    offerNewAccounts();
    // Each submits the number and expects its refusal.
    const auto newAccount = [this](const QString& number) {
        prompts.expect(PromptKind::Warning, QStringLiteral("该卡号已存在，操作不允许！"));
        SubmitNewAccount(QStringLiteral("员工乙"), QStringLiteral("5"), number);
    };
    const auto replaceOnto = [this](const QString& number) {
        TestSelection list(1);
        OpenCardReplacement(nullptr, list);
        tFRmhk* form = FRMhk.data();
        ASSERT_NE(form, nullptr);
        form->edtnewrfkh->setText(number);
        prompts.answer(QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?"), true)
            .expect(PromptKind::Warning, QStringLiteral("该卡号已被使用，操作不允许"));
        form->btnselectbmmc->click();
        delete form;
    };
    const struct {
        const char* name;
        QString number;
        std::function<void(const QString&)> submit;
    } cases[] = {
        {"new account", QStringLiteral("000058"), newAccount},
        {"replacement onto a new number", QStringLiteral("000059"), replaceOnto},
    };
    int other = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeBlankCard();
        const readersim::Card blank = *reader_.card();
        // The other workstation held the number for its card write and now stores its account.
        const QString otherId = QStringLiteral("00000000000000e%1").arg(++other % 10);
        holdElsewhere(otherId, QStringLiteral("新开帐户"), c.number);
        {
            WriteLockHolder holder(DM_main().link, true,
                                   {QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL WHERE OpId = '%1'").arg(otherId),
                                    QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh) VALUES (%1, 32, 'W%1', '员工', '%2')")
                                        .arg(other)
                                        .arg(c.number)});
            ASSERT_TRUE(holder.error().isEmpty()) << holder.error().toStdString();
            c.submit(c.number);
            EXPECT_TRUE(holder.programWaited());
            EXPECT_TRUE(holder.release()) << holder.error().toStdString();
        }
        EXPECT_TRUE(*reader_.card() == blank) << "the card was written";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE OpId <> ?"), {otherId}), 0);
        ExecCommand(QStringLiteral("DELETE FROM CardOps"));
    }
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000057"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
}

// Two workstations save a new account under one number at the same moment: the first one's
// commit, which stores its account and releases its hold, lands between the second one's
// check of the number and its hold. The second, a program of its own with a reader of its
// own, is ended with SIGKILL as soon as it has written its card, if it ever does: it is
// refused before its card instead, so no second card carries the number, and a start after
// it lists nothing.
TEST_P(CardJournalTest, TwoWorkstationsSavingOneNumberAtOnceWriteOneCard)
{
    offerNewAccounts();
    readersim::Reader secondReader;
    const readersim::PtyPort secondPort(secondReader, qgetenv("TESSALY_COM_DIR").toStdString(), kSecondReaderPort);
    const readersim::Card blank(readersim::CardType::Classic1K, {0xB1, 0xA2, 0x03, 0x05});
    secondReader.placeCard(blank);
    // The first workstation held 000001 for its card write and now stores its account.
    holdElsewhere(QStringLiteral("00000000000000f1"), QStringLiteral("新开帐户"), QStringLiteral("000001"));
    QProcess second;
    {
        WriteLockHolder first(DM_main().link, false,
                              {QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL WHERE OpId = '00000000000000f1'"),
                               QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh) VALUES (1, 32, 'W1', '员工甲', '000001')")});
        ASSERT_TRUE(first.error().isEmpty()) << first.error().toStdString();
        StartChild(second, home(), QStringLiteral("SecondWorkstation.NewAccount"));
        // The second one has checked the number and begun its operation: its hold waits.
        const bool begun = WaitUntil(second, [&] { return journalText().contains(QStringLiteral("卡号000001，新开帐户，金额12，")); });
        EXPECT_TRUE(first.release()) << first.error().toStdString();
        ASSERT_TRUE(begun) << "the second workstation did not begin its new account";
    }
    ExpectEndedWithoutWritingItsCard(second, secondReader, blank);
    EXPECT_FALSE(readersim::readLayout(*secondReader.card(), kSector).issued);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfkh = '000001'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps")), 1);
    ReportUnfinishedCardWrites();  // nothing to list
    EXPECT_FALSE(QFile::exists(failureFile()));
}

// Two workstations write a card of one account at the same moment: an issue, a batch over the
// account, a damaged card's replacement, a lost card's replacement onto a new number, or a
// replacement while the first cancels the account with its card. The first holds the account
// (and the account's own number, or a new number) for its card write; the second, a program of
// its own with a reader of its own, is ended with SIGKILL as soon as its card changes, if it
// ever does. It is refused before its card instead, told where the first runs: while the first
// writes its card, and when the first stores the operation (releasing its holds) between the
// second's check of the account and the second's hold. A start after it lists nothing.
TEST_P(CardJournalTest, TwoWorkstationsOnOneAccountAtOnceWriteOneCard)
{
    const QString number = QStringLiteral("000777");
    const QString firstsNewNumber = QStringLiteral("000901");
    const QString firstId = QStringLiteral("00000000000000f2");
    const QString issue = QStringLiteral("提交用户");
    const QString replacement = QStringLiteral("换卡");
    const QString cancellation = QStringLiteral("注销");
    const QString notSubmittable = QStringLiteral("该卡不是未提交卡片，操作不允许");
    const QString changedElsewhere = QStringLiteral("帐户已被其他工作站修改");
    const QString issuedFirst = QStringLiteral("UPDATE ryxx SET rfzt = 32 WHERE ryid = 1");
    const QString replacedFirst = QStringLiteral(
        "INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (1, '000777', '000777', '卡损坏', "
        "'2026-12-13 08:29:00', 12.5, 0)");
    const QString replacedOntoNewFirst = QStringLiteral("UPDATE ryxx SET rfkh = '000901', rfzt = 32 WHERE ryid = 1");
    enum class Account { NotSubmitted, Issued, Lost };
    const struct {
        const char* name;
        const char* child;
        Account account;
        QString firstKind;
        QString firstHolds;                  // the number the first holds beside the account
        std::optional<QString> firstStores;  // the first's own write, when it stores meanwhile
        QString secondsLine;                 // how the second's journal line begins
        QString refusal;
    } cases[] = {
        {"issue, the first writing its card", "Issue", Account::NotSubmitted, issue, number, std::nullopt,
         QStringLiteral("卡号000777，提交用户，"), RefusedByHeldOwnNumber(number, issue)},
        {"issue, the first storing meanwhile", "Issue", Account::NotSubmitted, issue, number, issuedFirst,
         QStringLiteral("卡号000777，提交用户，"), notSubmittable},
        {"batch issue, the first writing its card", "BatchIssue", Account::NotSubmitted, issue, number, std::nullopt,
         QStringLiteral("卡号000777，提交用户，"), RefusedByHeldOwnNumber(number, issue)},
        {"batch issue, the first storing meanwhile", "BatchIssue", Account::NotSubmitted, issue, number, issuedFirst,
         QStringLiteral("卡号000777，提交用户，"), notSubmittable},
        {"damaged card's replacement, the first writing its card", "DamagedCardsReplacement", Account::Issued, replacement,
         number, std::nullopt, QStringLiteral("卡号000777，换卡，"), RefusedByHeldOwnNumber(number, replacement)},
        {"damaged card's replacement, the first storing meanwhile", "DamagedCardsReplacement", Account::Issued, replacement,
         number, replacedFirst, QStringLiteral("卡号000777，换卡，"), changedElsewhere},
        {"lost card's replacement, the first writing its card", "LostCardsReplacement", Account::Lost, replacement,
         firstsNewNumber, std::nullopt, QStringLiteral("卡号000902，换卡，"), RefusedByHeldAccount(replacement)},
        {"lost card's replacement, the first storing meanwhile", "LostCardsReplacement", Account::Lost, replacement,
         firstsNewNumber, replacedOntoNewFirst, QStringLiteral("卡号000902，换卡，"), changedElsewhere},
        {"damaged card's replacement while the first cancels with the card", "DamagedCardsReplacement", Account::Issued,
         cancellation, QString(), std::nullopt, QStringLiteral("卡号000777，换卡，"), RefusedByHeldAccount(cancellation)},
    };
    readersim::Reader secondReader;
    const readersim::PtyPort secondPort(secondReader, qgetenv("TESSALY_COM_DIR").toStdString(), kSecondReaderPort);
    const readersim::Card blank(readersim::CardType::Classic1K, {0xB1, 0xA2, 0x03, 0x05});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"ryxx", "hk", "lssj", "CardOps"}) ExecCommand(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        if (c.account == Account::NotSubmitted)
            addNotSubmitted({.ryid = 1, .cardNo = number});
        else
            addAccount({.ryid = 1, .cardNo = number.toInt(), .state = c.account == Account::Lost ? 96 : 32, .cash = 1250});
        secondReader.placeCard(blank);
        secondReader.clearLog();
        holdElsewhere(firstId, c.firstKind, c.firstHolds, 1);
        const QString filter = QStringLiteral("SecondWorkstation.") + QLatin1String(c.child);
        QProcess second;
        if (c.firstStores) {
            WriteLockHolder first(DM_main().link, false,
                                  {QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL, HeldAccount = NULL WHERE OpId = '%1'")
                                       .arg(firstId),
                                   *c.firstStores});
            ASSERT_TRUE(first.error().isEmpty()) << first.error().toStdString();
            StartChild(second, home(), filter, c.refusal);
            // The second one has checked the account and begun its operation: its hold waits.
            const bool reached = WaitUntil(second, [&] { return journalText().contains(c.secondsLine); });
            EXPECT_TRUE(first.release()) << first.error().toStdString();
            ASSERT_TRUE(reached) << "the second workstation did not begin its operation";
        } else {
            StartChild(second, home(), filter, c.refusal);
        }
        ExpectEndedWithoutWritingItsCard(second, secondReader, blank);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps")), 1);  // the first's
        ReportUnfinishedCardWrites();  // nothing to list
        EXPECT_FALSE(QFile::exists(failureFile()));
    }
}

// A program killed around the card write of an issue or of a replacement leaves the account
// held (and, for an issue and a damaged card's replacement, the account's own number):
// another workstation's issue or replacement of that account is refused before its card,
// whatever number it would write (the damaged card reported lost and replaced onto a new
// number), until the killed program's next start has listed the
// operation, with the call to take back the card that lay on its reader, and released the
// hold. The operations are then done again. A number the killed program held for a
// replacement onto a new number stays held through that start; so does everything while the
// database cannot be asked. A cancellation killed around its wipe holds the account too, and
// is listed with the call to settle a card read blank. An issue killed while its failure was
// shown (settled, its line in the file) is not appended again: it is listed as what it was,
// without the call, and released.
TEST_P(CardJournalTest, AnAccountsOwnNumberAKilledOperationHeldIsReleasedByItsNextStart)
{
    addNotSubmitted({.ryid = 1, .cardNo = QStringLiteral("000777")});
    addNotSubmitted({.ryid = 4, .cardNo = QStringLiteral("000778")});
    addAccount({.ryid = 3, .cardNo = 124, .state = 96, .cash = 1000, .counter = 5});
    addAccount({.ryid = 2, .cardNo = 123, .cash = 1000, .counter = 5});
    addAccount({.ryid = 5, .cardNo = 125, .cash = 1000, .counter = 5});
    const QString issue = QStringLiteral("提交用户");
    const QString replacement = QStringLiteral("换卡");
    holdElsewhere(QStringLiteral("00000000000000a1"), issue, QStringLiteral("000777"), 1);
    holdElsewhere(QStringLiteral("00000000000000a2"), replacement, QStringLiteral("000123"), 2);
    holdElsewhere(QStringLiteral("00000000000000a3"), replacement, QStringLiteral("000900"), 3);
    holdElsewhere(QStringLiteral("00000000000000a4"), issue, QStringLiteral("000778"), 4);
    holdElsewhere(QStringLiteral("00000000000000a5"), QStringLiteral("注销"), QString(), 5);
    const QString issued = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0");
    const QString replaced = QStringLiteral("卡号000123，换卡，金额10，记录序号5");
    const QString replacedOntoNew = QStringLiteral("卡号000900，换卡，金额10，记录序号5");
    const QString settled = QStringLiteral("卡号000778，提交用户，金额12.5，记录序号0，卡片未能清除，请收回此卡");
    const QString cancelled = QStringLiteral("卡号000125，注销，退还余额10，退还押金0，记录序号5");
    WriteText(failureFile(), "2026-12-13 08:31:00 " + settled.toUtf8() + "\n");
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, "B 1 2026-12-13 08:30:00 00000000000000a1 " + issued.toUtf8() + "\n"
                    "B 2 2026-12-13 08:30:00 00000000000000a2 " + replaced.toUtf8() + "\n"
                    "B 3 2026-12-13 08:30:00 00000000000000a3 " + replacedOntoNew.toUtf8() + "\n"
                    "B 4 2026-12-13 08:30:30 00000000000000a4 卡号000778，提交用户，金额12.5，记录序号0\n"
                    "S 4 2026-12-13 08:31:00 " + settled.toUtf8() + "\n"
                    "B 5 2026-12-13 08:30:00 00000000000000a5 " + cancelled.toUtf8() + "\n");

    // Another workstation before the start.
    OpenAccountList(nullptr);
    tfrmryxx* list = frmryxx.data();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->SelectAccount(1));
    placeBlankCard();
    const readersim::Card blank = *reader_.card();
    prompts.expect(PromptKind::Warning, RefusedByHeldOwnNumber(QStringLiteral("000777"), issue));
    list->btntj->click();
    replaceCard(2, PromptKind::Warning, RefusedByHeldOwnNumber(QStringLiteral("000123"), replacement));
    // The damaged card reported lost meanwhile: its replacement onto a new number is refused too.
    ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 96 WHERE ryid = 2"));
    replaceCard(2, PromptKind::Warning, RefusedByHeldAccount(replacement));
    replaceCard(3, PromptKind::Warning, RefusedByHeldAccount(replacement));
    replaceCard(5, PromptKind::Warning, RefusedByHeldAccount(QStringLiteral("注销")));
    EXPECT_TRUE(*reader_.card() == blank) << "a card was written";
    delete list;

    // A start that cannot ask the database releases nothing.
    const QString begun = QStringLiteral("2026-12-13 08:30:00 ");
    startWithoutTheDatabase({begun + issued, begun + replaced, begun + replacedOntoNew, begun + cancelled});
    EXPECT_TRUE(QFile::exists(left));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldAccount IS NOT NULL")), 5);

    const QString hint = QStringLiteral("，") + QString::fromUtf8(kTakeCardBackHint);
    const QString newCardHint = QStringLiteral("，") + QString::fromUtf8(kTakeNewCardBackHint);
    const QString blankCardHint = QStringLiteral("，") + QString::fromUtf8(kBlankCancelledCardHint);
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-13 08:30:00 ") + issued + hint + QStringLiteral("\n2026-12-13 08:30:00 ") + replaced + hint +
                       QStringLiteral("\n2026-12-13 08:30:00 ") + replacedOntoNew + newCardHint +
                       QStringLiteral("\n2026-12-13 08:30:00 ") + cancelled + blankCardHint + QStringLiteral("\n") +
                       QString::fromUtf8(kReleasedHoldsHeading) + QStringLiteral("\n2026-12-13 08:31:00 ") + settled +
                       QStringLiteral("\n已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-13 08:31:00 ") + settled + QStringLiteral("\n2026-12-13 08:30:00 ") +
                                           issued + QStringLiteral("，未确认") + hint + QStringLiteral("\n2026-12-13 08:30:00 ") +
                                           replaced + QStringLiteral("，未确认") + hint + QStringLiteral("\n2026-12-13 08:30:00 ") +
                                           replacedOntoNew + QStringLiteral("，未确认") + newCardHint + QStringLiteral("\n2026-12-13 08:30:00 ") +
                                           cancelled + QStringLiteral("，未确认") + blankCardHint + QStringLiteral("\n"));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT HeldNo FROM CardOps WHERE HeldNo IS NOT NULL")), QStringLiteral("000900"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldAccount IS NOT NULL")), 0);
    EXPECT_EQ(NextCardNo(), QStringLiteral("000901"));

    // Done again, on new blank cards.
    OpenAccountList(nullptr);
    list = frmryxx.data();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->SelectAccount(1));
    prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"));
    list->btntj->click();
    EXPECT_EQ(cardOnReader().cardNo, 777);
    placeBlankCard();
    replaceCard(2, PromptKind::Information, QStringLiteral("换卡成功"));
    EXPECT_EQ(cardOnReader(), (CardBalances{901, 1000, 0, 5}));
    placeBlankCard();
    replaceCard(3, PromptKind::Information, QStringLiteral("换卡成功"));
    EXPECT_EQ(cardOnReader(), (CardBalances{902, 1000, 0, 5}));
    placeBlankCard();
    replaceCard(5, PromptKind::Information, QStringLiteral("换卡成功"));
    EXPECT_EQ(cardOnReader(), (CardBalances{125, 1000, 0, 5}));
    delete list;
    ReportUnfinishedCardWrites();  // listed once
}

// The database refuses an operation's store and then the release of its hold on the account (a
// trigger on CardOps): the card is cleared again and the operator told so. Once the database
// lets go, the running program releases the hold at its clock's next tick, without a restart:
// another workstation then does the operation, and the program's next start lists nothing.
// When the program ends before the database lets go, its next start releases the hold and lists
// the operation as what it was, settled and told: not as interrupted, with no call to take a
// card back, and with no second line in the file. An issue (its failure line in the file) and
// a damaged card's replacement (none).
TEST_P(CardJournalTest, AHoldTheDatabaseKeptIsReleasedOnceItLetsGo)
{
    SetClock([] { return kChildTime; });
    const QString issued = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0，卡片已清除");
    const QString notStored =
        QStringLiteral("卡片已写入，但数据库保存失败：") + issued + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。");
    const struct {
        const char* name;
        bool issue;
        bool releasedWhileRunning;
        QString failure;  // the error the operator is told
        QString fileLine;  // the line of the local file (after the time it was written), none when empty
        QString listed;    // as the next start lists it (after the time), when the program ended first
    } cases[] = {
        {"issue, released while the program runs", true, true, notStored, issued, {}},
        {"issue, released by the next start", true, false, notStored, issued, issued},
        {"replacement, released while the program runs", false, true, QStringLiteral("换卡失败，新卡已清除：数据库保存失败"), {}, {}},
        {"replacement, released by the next start", false, false, QStringLiteral("换卡失败，新卡已清除：数据库保存失败"), {},
         QStringLiteral("卡号000777，换卡，金额12.5，记录序号5，") + QString::fromUtf8(kNoCardLeftOutcome)},
    };
    readersim::Reader secondReader;
    const readersim::PtyPort secondPort(secondReader, qgetenv("TESSALY_COM_DIR").toStdString(), kSecondReaderPort);
    const QString held = QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL OR HeldAccount IS NOT NULL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"ryxx", "hk", "lssj", "CardOps"}) ExecCommand(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        QFile::remove(failureFile());
        if (c.issue)
            addNotSubmitted({.ryid = 1, .cardNo = QStringLiteral("000777")});
        else
            addAccount({.ryid = 1, .cardNo = 777, .cash = 1250, .counter = 5});
        CreateRefusingTrigger(QStringLiteral("keep_held"), QStringLiteral("UPDATE"), QStringLiteral("CardOps"));
        placeBlankCard();
        if (c.issue) {
            OpenAccountList(nullptr);
            ASSERT_NE(frmryxx.data(), nullptr);
            ASSERT_TRUE(frmryxx->SelectAccount(1));
            prompts.expect(PromptKind::Error, c.failure, QStringLiteral("错误"));
            frmryxx->btntj->click();
            delete frmryxx.data();
        } else {
            replaceCard(1, PromptKind::Error, c.failure);
        }
        expectBlankCard();
        EXPECT_EQ(count(held), 1);
        // The file's lines are stamped with the time they were written.
        const QString fileBefore = ReadText(failureFile());
        EXPECT_EQ(fileBefore.section(QLatin1Char(' '), 2), c.fileLine.isEmpty() ? QString() : c.fileLine + QStringLiteral("\n"));
        // An operation is listed with the time of its failure line, else the time it began.
        const QString listedTime = c.fileLine.isEmpty() ? QStringLiteral("2026-12-13 08:30:00") : fileBefore.section(QLatin1Char(' '), 0, 1);
        if (c.releasedWhileRunning) {
            DropRefusingTrigger(QStringLiteral("keep_held"), QStringLiteral("CardOps"));
            {
                Tfrmmain window;
                window.show();
                EXPECT_TRUE(QTest::qWaitFor([&] { return count(held) == 0; }, 60000)) << "the clock released nothing";
            }
            const readersim::Card blank(readersim::CardType::Classic1K, {0xB1, 0xA2, 0x03, 0x05});
            secondReader.placeCard(blank);
            QProcess second;
            StartChild(second, home(), QStringLiteral("SecondWorkstation.") + (c.issue ? "Issue" : "DamagedCardsReplacement"));
            ASSERT_TRUE(second.waitForFinished(60000));
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_FALSE(*secondReader.card() == blank) << "the other workstation wrote no card";
            EXPECT_EQ(count(c.issue ? QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt = 32") : QStringLiteral("SELECT COUNT(*) FROM hk")), 1);
            CloseCardJournal();  // the end of the run
            ReportUnfinishedCardWrites();  // nothing to list
            EXPECT_TRUE(journals().isEmpty());
        } else {
            CloseCardJournal();  // the end of the run, before the database lets go
            EXPECT_EQ(journals().size(), 1);
            DropRefusingTrigger(QStringLiteral("keep_held"), QStringLiteral("CardOps"));
            prompts.expect(PromptKind::Information,
                           QString::fromUtf8(kReleasedHoldsHeading) + QStringLiteral("\n") + listedTime + QLatin1Char(' ') + c.listed,
                           QStringLiteral("提示"));
            ReportUnfinishedCardWrites();
            EXPECT_EQ(count(held), 0);
            EXPECT_TRUE(journals().isEmpty());
        }
        EXPECT_EQ(ReadText(failureFile()), fileBefore) << "no second line";
        ReportUnfinishedCardWrites();  // listed once
    }
}

// The first start after the program was updated reads the journal an earlier version left
// before the database is brought up to date: its table of card writes holds numbers only. A
// killed issue's hold on its account's own number is released all the same, and listed with
// the call to take the card back.
TEST_P(CardJournalTest, AStartBeforeTheUpgradeReleasesAnEarlierVersionsHold)
{
    addNotSubmitted({.ryid = 1, .cardNo = QStringLiteral("000777")});
    ExecCommand(QStringLiteral("DROP TABLE CardOps"));
    ExecCommand(QStringLiteral("CREATE TABLE CardOps (OpId VARCHAR(16) NOT NULL PRIMARY KEY, Kind VARCHAR(20), rfkh VARCHAR(10), "
                               "HeldNo VARCHAR(10), BeginTime VARCHAR(19), Done SMALLINT NOT NULL DEFAULT 0)"));
    ExecCommand(QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, Done) VALUES ('00000000000000a1', '提交用户', '000777', '000777', 0)"));
    const QString issued = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0");
    WriteText(home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt"),
              "B 1 2026-12-13 08:30:00 00000000000000a1 " + issued.toUtf8() + "\n");
    expectStartListsUnconfirmed(issued + QStringLiteral("，") + QString::fromUtf8(kTakeCardBackHint),
                                issued + QStringLiteral("，未确认，") + QString::fromUtf8(kTakeCardBackHint));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 0);
    EXPECT_TRUE(journals().isEmpty());
}

// The database refuses the operation's row before the card write: the card is not written,
// nothing goes to the local file, the journal's operation is done.
TEST_P(CardJournalTest, AnOperationTheDatabaseCannotRegisterWritesNoCard)
{
    CreateRefusingTrigger(QStringLiteral("ops_down"), QStringLiteral("INSERT"), QStringLiteral("CardOps"));
    offerNewAccounts();
    placeBlankCard();
    prompts.expect(PromptKind::Error, QStringLiteral("数据库无法登记本次写卡操作，卡片未写入：数据库保存失败"));
    SubmitNewAccount(QStringLiteral("员工乙"), QStringLiteral("5"));
    expectBlankCard();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 0);
    EXPECT_FALSE(QFile::exists(failureFile()));
}

// A new account killed around its card write while the database's lock keeps its rows from
// being stored (SQLite: before its number is held, so before the card; PostgreSQL: after the
// card was written, its number held): another workstation then opens the next new account
// before the restart, which lists the killed one as unconfirmed, never as stored; no number is
// on two live cards.
TEST_P(CardJournalTest, ANewAccountKilledAroundItsCardWriteIsNeverTakenForAnotherWorkstations)
{
    offerNewAccounts();
    placeBlankCard();
    const bool cardBeforeLock = backend() == Backend::PostgreSQL;
    const QString killed = QStringLiteral("卡号000001，新开帐户，金额12，记录序号0");
    const auto issuedNumber = [](const readersim::Card& card) {
        const readersim::CardView view = readersim::readLayout(card, kSector);
        return view.issued ? int(view.cardNo) : 0;
    };
    QProcess child;
    {
        WriteLockHolder other(DM_main().link, false);
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        StartChild(child, home(), QStringLiteral("CardJournalChild.NewAccount"));
        const bool reached = WaitUntil(child, [&] {
            return journalText().contains(killed) && (!cardBeforeLock || issuedNumber(*reader_.card()) == 1);
        });
        KillChild(child);
        ASSERT_TRUE(reached) << "the child's new account did not reach its step";
        EXPECT_TRUE(other.release()) << other.error().toStdString();
    }
    const readersim::Card killedCard = *reader_.card();
    EXPECT_EQ(issuedNumber(killedCard), cardBeforeLock ? 1 : 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo = '000001'")), cardBeforeLock ? 1 : 0);

    // Another workstation's new account before the restart takes the next number not held.
    placeBlankCard();
    const QString next = cardBeforeLock ? QStringLiteral("000002") : QStringLiteral("000001");
    QString proposed;
    prompts.expect(PromptKind::Information, QStringLiteral("新开帐户成功,卡内现有余额：5 元"));
    SubmitNewAccount(QStringLiteral("员工乙"), QStringLiteral("5"), {}, &proposed);
    EXPECT_EQ(proposed, next);
    EXPECT_EQ(cardOnReader().cardNo, next.toInt());
    EXPECT_NE(issuedNumber(killedCard), cardOnReader().cardNo);

    expectStartListsUnconfirmed(killed);
    ReportUnfinishedCardWrites();  // listed once
}

// A start that cannot reach the database (the server stopped, the file cannot be opened)
// lists what a program left open at once, but calls none of it unconfirmed: the journal
// stays, and the next start that reaches the database looks each operation up and writes
// its true outcome, once. A start whose operations are all stored says so without a call
// to check cards.
TEST_P(CardJournalTest, OperationsAStartCouldNotLookUpAreSettledByTheNextOneThatCan)
{
    ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                               "VALUES (1, '000902', 0, 29.22, 10, '2026-12-01 09:00:01', 403, 0, '现金提取', '减款', '操作员甲')"));
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, "B 1 2026-12-01 09:00:00 卡号000902，现金提取，金额29.22，记录序号403\n"
                    "B 2 2026-12-01 09:01:00 卡号000903，现金交费，金额5，记录序号8\n");
    const QString withdrawal = QStringLiteral("2026-12-01 09:00:00 卡号000902，现金提取，金额29.22，记录序号403");
    const QString deposit = QStringLiteral("2026-12-01 09:01:00 卡号000903，现金交费，金额5，记录序号8");

    for (int start = 0; start < 2; ++start) {  // twice without the database: listed, never settled
        startWithoutTheDatabase({withdrawal, deposit});
        EXPECT_TRUE(QFile::exists(left));
        EXPECT_FALSE(QFile::exists(failureFile()));
    }

    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n") + withdrawal +
                       QStringLiteral("，已入库，无需补录\n") + deposit + QStringLiteral("\n已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), withdrawal + QStringLiteral("，已入库，无需补录\n") + deposit + QStringLiteral("，未确认\n"));
    EXPECT_FALSE(QFile::exists(left));
    ReportUnfinishedCardWrites();  // settled once

    WriteText(left, "B 1 2026-12-01 08:59:59 卡号000902，现金提取，金额29.22，记录序号403\n");
    prompts.expect(PromptKind::Information,
                   QStringLiteral("以下卡片操作在程序中断时未完成，均已入库，无需补录：\n"
                                  "2026-12-01 08:59:59 卡号000902，现金提取，金额29.22，记录序号403，已入库，无需补录\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("提示"));
    ReportUnfinishedCardWrites();
}

// A start ended after it appended a program's open operations and before it removed that
// program's journal: the next start lists them again but appends none a second time, also
// to a file an earlier version made (its lines naming "卡计数器", readable by others), which
// becomes readable by its owner only.
TEST_P(CardJournalTest, AJournalHandedOverBeforeAStartEndedIsNotAppendedTwice)
{
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, "B 1 2026-12-01 09:00:00 卡号000123，现金交费，金额5，卡计数器6\n"
                    "B 2 2026-12-01 09:01:00 卡号000123，现金交费，金额5，卡计数器7\n"
                    "B 3 2026-12-01 09:02:00 卡号000124，单位补贴，金额2，卡计数器3\n");
    const QByteArray before = "2026-11-30 10:00:00 卡号000099，现金交费，金额1，卡计数器2\n"
                              "2026-12-01 09:00:00 卡号000123，现金交费，金额5，卡计数器6，未确认\n"
                              "2026-12-01 09:01:00 卡号000123，现金交费，金额5，记录序号7，未确认\n";
    WriteText(failureFile(), before);
    ASSERT_EQ(::chmod(QFile::encodeName(failureFile()).constData(), 0644), 0);
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-01 09:00:00 卡号000123，现金交费，金额5，记录序号6\n"
                                  "2026-12-01 09:01:00 卡号000123，现金交费，金额5，记录序号7\n"
                                  "2026-12-01 09:02:00 卡号000124，单位补贴，金额2，记录序号3\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()),
              QString::fromUtf8(before) + QStringLiteral("2026-12-01 09:02:00 卡号000124，单位补贴，金额2，记录序号3，未确认\n"));
    EXPECT_EQ(ModeOf(failureFile()), 0600u);
    EXPECT_FALSE(QFile::exists(left));
}

// A program killed while making its journal leaves it under the hidden name: a start removes
// it once that program no longer runs, and never the one of a program that still runs
// (which makes its file before it locks it).
TEST_P(CardJournalTest, AJournalLeftWhileBeingMadeIsRemovedOnceItsProgramEnded)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const auto hidden = [this](qint64 pid) {
        return home() + QLatin1Char('.') + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("%1-1.txt").arg(pid);
    };
    for (const qint64 pid : {endedPid, qint64(::getpid()), qint64(::getppid())}) WriteText(hidden(pid), "");
    EXPECT_TRUE(TakeUnfinishedCardWrites().isEmpty());
    EXPECT_FALSE(QFile::exists(hidden(endedPid)));
    EXPECT_TRUE(QFile::exists(hidden(::getpid())));
    EXPECT_TRUE(QFile::exists(hidden(::getppid())));
}

TESSALY_DB_TEST_SUITE(CardJournalTest);

// The child program of the test above: a deposit that commits, then, once the parent holds the
// database's lock, a second one, during which the parent ends the process.
class CardJournalChild : public FormTest {};

// The child's program folder, database and reader, as its parent set them up; empty when
// the test was not started by a parent.
QString ChildHome()
{
    return qEnvironmentVariable(kChildHome.toLatin1().constData());
}

void ConnectChild(const QString& home)
{
    SetAppDir(home);
    SetClock([] { return kChildTime; });
    QString reason;
    ASSERT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
    TFRMfuncpub& shared = FRMfuncpub();
    shared.ReaderPort = kPort;
    shared.ReaderBaud = kBaud;
    shared.CardPassword = QString::fromLatin1(corvash_test::kFactoryKeyText);
    shared.OperatorName = QStringLiteral("操作员甲");
    OfferNewAccounts();
    ASSERT_EQ(SetSector(1), 1);
}

TEST_F(CardJournalChild, TwoDeposits)
{
    const QString home = ChildHome();
    if (home.isEmpty()) GTEST_SKIP() << "started by CardJournalTest";
    ConnectChild(home);
    if (HasFatalFailure()) return;
    OpenPersonalDeposit(nullptr);
    TFRMgrzjk* form = FRMgrzjk.data();
    ASSERT_NE(form, nullptr);
    const auto deposit = [form](const QString& amount) {
        form->btnReadCard->click();
        form->cbxffs->setCurrentText(QStringLiteral("现金交费"));
        form->cbxffsSelect();
        form->edtje->setText(amount);
        form->btnSub->click();
    };
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：11元"));
    deposit(QStringLiteral("1"));
    WriteText(home + QStringLiteral("first-done"), "");
    while (!QFile::exists(home + QStringLiteral("locked"))) QThread::msleep(2);
    deposit(QStringLiteral("5"));
    ADD_FAILURE() << "the second deposit was not held up by the lock";
}

// The warning the parent told the child to expect.
QString ChildRefusal()
{
    return qEnvironmentVariable(kChildRefusal.toLatin1().constData());
}

// A child as the parent's second workstation: its own connection, and the reader of its own.
class SecondWorkstation : public CardJournalChild {
protected:
    void SetUp() override
    {
        CardJournalChild::SetUp();
        if (ChildHome().isEmpty()) GTEST_SKIP() << "started by CardJournalTest";
        ConnectChild(ChildHome());
        FRMfuncpub().ReaderPort = kSecondReaderPort;
    }
    // Account 1's issue from the account list, singly or in a batch: refused before the card,
    // or issued when the parent expects no refusal.
    void issue(bool batch)
    {
        OpenAccountList(nullptr);
        tfrmryxx* list = frmryxx.data();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->SelectAccount(1));
        if (ChildRefusal().isEmpty()) {
            ASSERT_FALSE(batch);
            prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"));
            list->btntj->click();
            delete list;
            return;
        }
        prompts.expect(PromptKind::Warning, ChildRefusal());
        if (batch) {
            list->mniN2->trigger();
            TFmMoreSub* run = FmMoreSub.data();
            ASSERT_NE(run, nullptr);
            run->se1->setValue(0);
            run->se2->setValue(0);
            prompts.expect(PromptKind::Warning, QStringLiteral("有1个帐户未能提交"));
            run->btn1->click();
            delete run;
        } else {
            list->btntj->click();
        }
        delete list;
    }
};

// A new account under the number the parent's first workstation is storing meanwhile:
// refused before the card.
TEST_F(SecondWorkstation, NewAccount)
{
    prompts.expect(PromptKind::Warning, QStringLiteral("该卡号已存在，操作不允许！"));
    SubmitNewAccount(QStringLiteral("员工乙"), QStringLiteral("12"), QStringLiteral("000001"));
}

TEST_F(SecondWorkstation, Issue)
{
    issue(false);
}

TEST_F(SecondWorkstation, BatchIssue)
{
    issue(true);
}

// The replacement of account 1's damaged card: refused before the card, or replaced when the
// parent expects no refusal.
TEST_F(SecondWorkstation, DamagedCardsReplacement)
{
    TestSelection list(1);
    OpenCardReplacement(nullptr, list);
    ASSERT_NE(FRMhk.data(), nullptr);
    if (ChildRefusal().isEmpty())
        prompts.answer(kReplacementQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"));
    else
        prompts.answer(kReplacementQuestion, true).expect(PromptKind::Warning, ChildRefusal());
    FRMhk->btnselectbmmc->click();
    delete FRMhk.data();
}

// The replacement of account 1's lost card onto the number proposed (000902, past the number
// the parent's first workstation holds): refused before the card.
TEST_F(SecondWorkstation, LostCardsReplacement)
{
    TestSelection list(1);
    OpenCardReplacement(nullptr, list);
    ASSERT_NE(FRMhk.data(), nullptr);
    EXPECT_EQ(FRMhk->edtnewrfkh->text(), QStringLiteral("000902"));
    prompts.answer(kReplacementQuestion, true).expect(PromptKind::Warning, ChildRefusal());
    FRMhk->btnselectbmmc->click();
    delete FRMhk.data();
}

// A new account while the parent holds the database's lock, during which the parent ends the
// process.
TEST_F(CardJournalChild, NewAccount)
{
    const QString home = ChildHome();
    if (home.isEmpty()) GTEST_SKIP() << "started by CardJournalTest";
    ConnectChild(home);
    if (HasFatalFailure()) return;
    SubmitNewAccount(QStringLiteral("员工甲"), QStringLiteral("12"));
    ADD_FAILURE() << "the new account was not held up by the lock";
}

}  // namespace
