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
// as unconfirmed; what it marked done, and a line it never finished, are not listed.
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
    std::optional<CardJournalEntry> mine(std::in_place, QStringLiteral("卡号000200，现金交费，金额1，卡计数器1"));
    ASSERT_TRUE(mine->Begun());
    ASSERT_EQ(journals().size(), 2);
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-01 09:01:00 卡号000124，单位补贴，金额2，卡计数器3\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-01 09:01:00 卡号000124，单位补贴，金额2，卡计数器3，未确认\n"));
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
    prompts.expect(PromptKind::Error, QStringLiteral("卡片写入日志无法写入，操作不允许"), QStringLiteral("错误"));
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
            return cashOnCard() == 1600 && journalText().contains(QStringLiteral("卡号000123，现金交费，金额5，卡计数器7"));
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
                                  "2026-12-13 08:30:00 卡号000123，现金交费，金额5，卡计数器7\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    ReportUnfinishedCardWrites();
    EXPECT_EQ(ReadText(failureFile()), QStringLiteral("2026-12-13 08:30:00 卡号000123，现金交费，金额5，卡计数器7，未确认\n"));
    EXPECT_TRUE(journals().isEmpty());
    ReportUnfinishedCardWrites();  // listed once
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
