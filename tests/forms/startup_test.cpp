// The start-up order as far as the log-in: leaving the log-in ends the program
// without the main window; a log-in shows it; settings that cannot be loaded end
// the start-up.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <QFile>

#include "accounts/cardjournal.h"
#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/install.h"
#include "admin/login.h"
#include "app/mainwindow.h"
#include "core/query.h"
#include "app/startup.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "programtest.h"

class StartupTest : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DisconnectDB();  // the start-up opens it from the Data Link file
    }
    void TearDown() override
    {
        delete frmmain.data();
        FreeSysParam();
        FRMfuncpub().OperatorName = QString::fromLatin1(kNoOperatorName);
        if (!IsSkipped() && !DM_main().acn.isOpen()) Reconnect();
        DbFormTest::TearDown();
    }
};

TEST_P(StartupTest, LeavingTheLogInEndsWithoutTheMainWindow)
{
    prompts.answer({}, true);
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        Find<QPushButton>(&dialog, QStringLiteral("btn2"))->click();
    });
    EXPECT_EQ(StartTessaly(), std::optional<int>(0));
    ASSERT_FALSE(frmmain.isNull());
    EXPECT_FALSE(frmmain->isVisible());
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from log")));
}

// Card writes a program left open when it ended are listed first, in one warning, each looked
// up in the database: one it holds is listed as already stored. The journal is one of an
// earlier version, which named the counter "卡计数器".
TEST_P(StartupTest, CardWritesAnEndedProgramLeftOpenAreListedFirst)
{
    Reconnect();
    ExecCommand(QStringLiteral("INSERT INTO lssj (ryid, rfkh, xfjh, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                               "VALUES (1, '000123', 0, 5, 15, '2026-12-01 09:00:01', 6, 0, '现金交费', '增款', '操作员甲')"));
    DisconnectDB();
    QFile journal(home() + QString::fromUtf8(kCardJournalPrefix) + QStringLiteral("777-1.txt"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("B 1 2026-12-01 09:00:00 卡号000123，现金交费，金额5，卡计数器6\n"
                  "B 2 2026-12-01 09:05:00 卡号000124，换卡，金额80，卡计数器7\n");
    journal.close();
    prompts.expect(PromptKind::Warning,
                   QStringLiteral("以下卡片操作在程序中断时未完成，卡片已写入与否未确认，请核对卡片与帐户：\n"
                                  "2026-12-01 09:00:00 卡号000123，现金交费，金额5，记录序号6，已入库，无需补录\n"
                                  "2026-12-01 09:05:00 卡号000124，换卡，金额80，记录序号7\n"
                                  "已记入本机文件卡片未入库记录.txt。"),
                   QStringLiteral("警告"));
    prompts.answer({}, true);
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        Find<QPushButton>(&dialog, QStringLiteral("btn2"))->click();
    });
    EXPECT_EQ(StartTessaly(), std::optional<int>(0));
    EXPECT_FALSE(journal.exists());
}

TEST_P(StartupTest, ALogInUpgradesTheDatabaseAndShowsTheMainWindow)
{
    prompts.answer({}, true);
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        auto* names = Find<QComboBox>(&dialog, QStringLiteral("cbb1"));
        names->setCurrentIndex(names->findText(QString::fromUtf8(kAdministratorName)));
        Find<QLineEdit>(&dialog, QStringLiteral("edt1"))->setText(QString::fromLatin1(kAdminPassword));
        Find<QPushButton>(&dialog, QStringLiteral("btn1"))->click();
    });
    EXPECT_EQ(StartTessaly(), std::nullopt);
    ASSERT_FALSE(frmmain.isNull());
    EXPECT_TRUE(frmmain->isVisible());
    EXPECT_TRUE(frmmain->item(QStringLiteral("N102"))->isEnabled());
    EXPECT_TRUE(ColumnExists(QStringLiteral("systemset"), QStringLiteral("RnBaud")));  // the upgrade ran
    EXPECT_NE(GSysParam, nullptr);
}

TEST_P(StartupTest, AnEmptySettingsTableEndsTheStartUp)
{
    Reconnect();
    ExecCommand(QStringLiteral("delete from systemset"));
    DisconnectDB();
    prompts.expect(PromptKind::Error, QStringLiteral("系统配置文件错误，请联系开发人员！"))
        .expect(PromptKind::Error, QStringLiteral("系统缺少配置文件"));
    EXPECT_EQ(StartTessaly(), std::optional<int>(0));
    EXPECT_TRUE(runner.opened().isEmpty());
}

TEST_P(StartupTest, ADatabaseErrorDuringTheUpgradeEndsTheStartUp)
{
    // Without its settings table the upgrade fails: running on would leave the
    // settings half loaded.
    Reconnect();
    ExecCommand(QStringLiteral("drop table systemset"));
    DisconnectDB();
    prompts.expect(PromptKind::Error, {}, QStringLiteral("警告"));
    EXPECT_EQ(StartTessaly(), std::optional<int>(0));
    EXPECT_TRUE(runner.opened().isEmpty());
    EXPECT_EQ(GSysParam, nullptr);
}

// Another workstation's write in progress, on a connection of its own: SQLite's write lock,
// or on PostgreSQL a lock on the settings table that an upgrade of it must wait for. Rolled
// back at the end.
class OtherWorkstationWrite {
public:
    explicit OtherWorkstationWrite(const DataLink& link)
        : connection_(OpenDatabase(link, QStringLiteral("other-workstation")))
    {
        ExecCommand(connection_, BackendOf(connection_) == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                                          : QStringLiteral("BEGIN"));
        ExecCommand(connection_, QStringLiteral("UPDATE systemset SET companyname = ?"), {QStringLiteral("别的工作站")});
    }
    ~OtherWorkstationWrite()
    {
        ExecCommand(connection_, QStringLiteral("ROLLBACK"));
        CloseDatabase(connection_);
    }

private:
    QSqlDatabase connection_;
};

// A start while another workstation holds its write longer than a statement waits for it
// (the wait shortened, so the test meets the end of it at once).
class StartupBesideAWrite : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Reconnect();
        RunStartupUpgrade(DM_main().acn);
        link = DM_main().link;
        DisconnectDB();
        SetLockWaitForTesting(200);
    }
    void TearDown() override
    {
        SetLockWaitForTesting(0);
        StartupTest::TearDown();
    }

    DataLink link;
};

// With nothing to upgrade the start writes nothing, so it reaches the log-in.
TEST_P(StartupBesideAWrite, WithNothingToUpgradeReachesTheLogIn)
{
    OtherWorkstationWrite other(link);
    prompts.answer({}, true);
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        Find<QPushButton>(&dialog, QStringLiteral("btn2"))->click();
    });
    EXPECT_EQ(StartTessaly(), std::optional<int>(0));
    EXPECT_EQ(runner.opened(), QStringList{QStringLiteral("frmlogin")});
}

// With something to upgrade the start says that another workstation is using the data and
// ends, the upgrade left for a later start.
TEST_P(StartupBesideAWrite, WithSomethingToUpgradeSaysSoAndEnds)
{
    WithDatabase(link, [](const QSqlDatabase& db) {
        ExecCommand(db, QStringLiteral("ALTER TABLE systemset DROP COLUMN DevGPRSPost"));
    });
    {
        OtherWorkstationWrite other(link);
        prompts.expect(PromptKind::Warning, QStringLiteral("其他工作站正在使用数据，请稍后再试"), QStringLiteral("警告"));
        EXPECT_EQ(StartTessaly(), std::optional<int>(0));
        EXPECT_TRUE(runner.opened().isEmpty());
        EXPECT_EQ(GSysParam, nullptr);
    }
    EXPECT_FALSE(ColumnExists(QStringLiteral("systemset"), QStringLiteral("DevGPRSPost")));
}

TESSALY_DB_TEST_SUITE(StartupTest);
TESSALY_DB_TEST_SUITE(StartupBesideAWrite);
