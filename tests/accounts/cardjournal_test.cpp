// The journal of card money writes: what a start lists, what it leaves to a running program,
// and a program killed between the card write and the database.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "accounts/cardjournal.h"
#include "accounts/cardwritefailure.h"
#include "accounts/grzjk.h"
#include "core/appdir.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "account_fixture.h"
#include "writelock.h"

namespace {

using corvash_test::kBaud;
using corvash_test::kPort;

const QString kChildHome = QStringLiteral("TESSALY_JOURNAL_CHILD");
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

class CardJournalTest : public AccountFormTest {
protected:
    QString failureFile() { return home() + QString::fromUtf8(kCardWriteFailureFile); }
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildHome, home());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CardJournalChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(WaitUntil(child, [&] { return QFile::exists(home() + QStringLiteral("first-done")); }))
        << "the child's first deposit did not end";
    {
        WriteLockHolder other(DM_main().link, false);
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        WriteText(home() + QStringLiteral("locked"), "");
        const bool written = WaitUntil(child, [&] {
            return cashOnCard() == 1600 && journalText().contains(QStringLiteral("卡号000123，现金交费，金额5，记录序号7"));
        });
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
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
// before its card write ended) leaves the operation open: the start looks it up in the rows
// it writes, and one the database holds goes to the file and the warning as already stored.
TEST_P(CardJournalTest, AStartLooksTheOperationsLeftOpenUpInTheDatabase)
{
    const QDateTime begun(QDate(2026, 12, 1), QTime(9, 0));
    const auto record = [this](const QString& cardNo, const QString& kind, int counter) {
        ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                                   "VALUES (1, ?, 0, 5, 15, ?, ?, 0, ?, '增款', '操作员甲')"),
                    {cardNo, QDateTime(QDate(2026, 12, 1), QTime(9, 0, 1)), counter, kind});
    };
    record(QStringLiteral("000123"), QStringLiteral("现金交费"), 7);
    record(QStringLiteral("000123"), QStringLiteral("补贴扣除"), 9);
    record(QStringLiteral("000124"), QStringLiteral("单位补贴"), 4);
    ExecCommand(QStringLiteral("INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (2, '000120', ?, '卡丢失', ?, 5, 0)"),
                {QStringLiteral("000125"), begun.addSecs(1)});
    // An earlier replacement of a damaged card that kept its number.
    ExecCommand(QStringLiteral("INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (3, ?, ?, '卡损坏', ?, 5, 0)"),
                {QStringLiteral("000126"), QStringLiteral("000126"), begun.addDays(-30)});
    ExecCommand(QStringLiteral("INSERT INTO zx (rfkh, ryxm, thye, thyj, zxsj) VALUES (?, '员工4', 35, 20, ?)"),
                {QStringLiteral("000127"), begun.addSecs(2)});
    addAccount({.ryid = 9, .cardNo = 129});
    addAccount({.ryid = 10, .cardNo = 130, .state = 0});
    const struct {
        QByteArray line;  // as the journal holds it
        bool stored;
    } cases[] = {
        {"卡号000123，现金交费，金额5，记录序号7", true},
        {"卡号000123，现金交费，金额5，记录序号8", false},    // the card's next write
        {"卡号000123，补贴扣除，金额3，卡计数器9", true},     // an earlier version's journal
        {"卡号000124，现金交费，金额2，记录序号4", false},    // the counter's row is of another kind
        {"卡号000125，换卡，金额5，记录序号6", true},
        {"卡号000126，换卡，金额5，记录序号2", false},        // only an earlier replacement
        {"卡号000127，注销，退还余额35，退还押金20，记录序号7", true},
        {"卡号000128，注销，退还余额1，退还押金0，记录序号3", false},
        {"卡号000129，新开帐户，金额10，记录序号0", true},
        {"卡号000130，提交用户，金额10，记录序号0", false},   // the account is still not submitted
    };
    QByteArray journal;
    QString warning = QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n");
    QString file;
    int id = 0;
    for (const auto& c : cases) {
        journal += "B " + QByteArray::number(++id) + " 2026-12-01 09:00:00 " + c.line + "\n";
        const QString line = QStringLiteral("2026-12-01 09:00:00 ") + QString::fromUtf8(c.line).replace(QStringLiteral("卡计数器"), QStringLiteral("记录序号"));
        warning += line + (c.stored ? QStringLiteral("，已入库，无需补录\n") : QStringLiteral("\n"));
        file += line + (c.stored ? QStringLiteral("，已入库，无需补录\n") : QStringLiteral("，未确认\n"));
    }
    const QString left = home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("4242-1.txt");
    WriteText(left, journal);
    prompts.expect(PromptKind::Warning, warning + QStringLiteral("已记入本机文件卡片未入库记录.txt。"), QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), file);
    EXPECT_FALSE(QFile::exists(left));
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
        LeftCardJournals taken;
        DisconnectDB();
        prompts.expect(PromptKind::Warning,
                       QStringLiteral("以下卡片操作在程序中断时未完成，是否已入库尚待核对：\n") + withdrawal +
                           QStringLiteral("，数据库暂时无法查询\n") + deposit +
                           QStringLiteral("，数据库暂时无法查询\n"
                                          "数据库暂时无法查询的操作将在下次启动连接数据库后核对，并记入本机文件卡片未入库记录.txt，在此之前请勿补录。"),
                       QStringLiteral("警告"));
        ReportUnfinishedCardWrites(taken.HandOver());
        Reconnect();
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

    WriteText(left, "B 1 2026-12-02 10:00:00 卡号000902，现金提取，金额29.22，记录序号403\n");
    prompts.expect(PromptKind::Information,
                   QStringLiteral("以下卡片操作在程序中断时未完成，均已入库，无需补录：\n"
                                  "2026-12-02 10:00:00 卡号000902，现金提取，金额29.22，记录序号403，已入库，无需补录\n"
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

TEST_F(CardJournalChild, TwoDeposits)
{
    const QString home = qEnvironmentVariable(kChildHome.toLatin1().constData());
    if (home.isEmpty()) GTEST_SKIP() << "started by CardJournalTest";
    SetAppDir(home);
    SetClock([] { return kChildTime; });
    QString reason;
    ASSERT_TRUE(TryConnectDB(&reason)) << reason.toStdString();
    TFRMfuncpub& shared = FRMfuncpub();
    shared.ReaderPort = kPort;
    shared.ReaderBaud = kBaud;
    shared.CardPassword = QString::fromLatin1(corvash_test::kFactoryKeyText);
    shared.OperatorName = QStringLiteral("操作员甲");
    ASSERT_EQ(SetSector(1), 1);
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

}  // namespace
