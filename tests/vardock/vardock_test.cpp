// The attach tool's one-button flow, on SQLite and on PostgreSQL: first run, second
// run, failed run and retry, the password typed twice, and the working-folder rule.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "attach.h"
#include "autocreatedb.h"
#include "core/appdir.h"
#include "core/database.h"
#include "core/install.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "formtest.h"

namespace {

const QString kCaption = QStringLiteral("信息");
const QString kPassword = QStringLiteral("首次-pw1");

// Each test runs once per backend from TestBackends. runner and prompts come from FormHarness and
// script the modal dialogs and message boxes in the order they are expected.
class VardockTest : public testing::TestWithParam<Backend>, protected FormHarness {
protected:
    void SetUp() override
    {
        // Lowers the hash iterations for the tests; TearDown sets them back to 0.
        install();
        SetPasswordHashIterationsForTesting(1000);
        ASSERT_TRUE(home_.isValid() && work_.isValid());
        // The application folder (home_) and the working folder (work_) are kept separate, so the
        // tests can tell which file the tool reads where.
        SetAppDir(home_.path());
        previousFolder_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        // The skip comes after the folder change. gtest still runs TearDown after a skip in SetUp,
        // and TearDown restores the folder.
        if (GetParam() == Backend::PostgreSQL && qEnvironmentVariable("TESSALY_TEST_PG").isEmpty())
            GTEST_SKIP() << "TESSALY_TEST_PG is not set";
        link_.backend = GetParam();
        if (GetParam() == Backend::SQLite) {
            link_.dataSource = QDir(home_.path()).filePath(QStringLiteral("tessaly.db"));
        } else {
            link_ = *ParseDataLink(qEnvironmentVariable("TESSALY_TEST_PG"), home_.path());
            // A per-process database name keeps concurrent runs apart. Dropping it first stops a
            // leftover from an earlier run from counting as an existing target.
            link_.database = QStringLiteral("tessaly_vardock_%1").arg(QCoreApplication::applicationPid());
            dropPostgresTarget();
        }
        // Only the working folder gets the Data Link file. The WithoutTheDataLink test relies on
        // home_ having none.
        ASSERT_TRUE(WriteDataLinkFile(QDir(work_.path()).filePath(QString::fromUtf8(kAttachDataLinkName)),
                                      DataLinkInitString(link_)));
    }

    void TearDown() override
    {
        // The PostgreSQL target is only made when the test was not skipped, so only then is it
        // dropped.
        if (GetParam() == Backend::PostgreSQL && !IsSkipped()) dropPostgresTarget();
        QDir::setCurrent(previousFolder_);
        SetAppDir(QString());
        SetPasswordHashIterationsForTesting(0);
        finish();
    }

    // PostgreSQL cannot drop the database a session is connected to, so the drop goes through the
    // postgres database on the same server.
    void dropPostgresTarget()
    {
        DataLink server = link_;
        server.database = QStringLiteral("postgres");
        QSqlDatabase connection = OpenDatabase(server, QStringLiteral("vardock-test-drop"));
        ExecCommand(connection, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(link_.database));
        CloseDatabase(connection);
    }

    // Types the password twice into the prompt and confirms.
    void typePasswords(const QString& first, const QString& second)
    {
        // The handler must be registered before runTool, because the prompt is modal and blocks
        // until the handler closes it.
        runner.onModal(QStringLiteral("frm_firstpassword"), [first, second](QDialog& prompt) {
            Find<QLineEdit>(&prompt, QStringLiteral("edtPassword"))->setText(first);
            Find<QLineEdit>(&prompt, QStringLiteral("edtConfirm"))->setText(second);
            Find<QPushButton>(&prompt, QStringLiteral("btnOK"))->click();
        });
    }

    // Starts the tool and clicks its button.
    void runTool()
    {
        // Clicking the button runs the whole flow inside the modal window, which must be closed by
        // the time the click returns.
        runner.onModal(QStringLiteral("frm_autocreatedb"), [](QDialog& window) {
            Find<QPushButton>(&window, QStringLiteral("BitBtn1"))->click();
            EXPECT_FALSE(window.isVisible());
        });
        // RunVardock returns 0 on failed runs too; the outcome is read from the prompts, the flag
        // and the database.
        EXPECT_EQ(RunVardock(), 0);
    }

    // A run that creates the database: the flag is set and the first password works.
    void runCreatingTheDatabase()
    {
        prompts.expect(PromptKind::Information, QStringLiteral("数据库未创建,系统将自动创建数据库!"), kCaption)
            .expect(PromptKind::Information, QStringLiteral("数据库已成功创建!!"), kCaption);
        typePasswords(kPassword, kPassword);
        runTool();
        // The flag is only set after a successful creation; the failing tests expect it unset.
        EXPECT_TRUE(ReadCreatedFlag(iniPath()));
        EXPECT_TRUE(adminPasswordWorks());
    }

    bool adminPasswordWorks()
    {
        // Uses its own connection name, so it never reuses a connection the tool opened.
        QSqlDatabase connection = OpenDatabase(link_, QStringLiteral("vardock-test-check"));
        const bool ok = CheckOperatorPassword(connection, QString::fromUtf8(kAdministratorName), kPassword);
        CloseDatabase(connection);
        return ok;
    }

    QString iniPath() const { return AttachIniPath(); }

    QTemporaryDir home_;
    QTemporaryDir work_;
    QString previousFolder_;
    DataLink link_;
};

}  // namespace

TEST_P(VardockTest, FirstRunCreatesTheDatabaseAndSetsTheFlagSecondRunDoesNothing)
{
    // The first run opens the password prompt once; the count check at the end proves the second
    // run opened no new one.
    runCreatingTheDatabase();
    // The Data Link file is read in the working folder, the INI file sits beside the program.
    EXPECT_TRUE(iniPath().startsWith(AppDir()));
    EXPECT_TRUE(iniPath().endsWith(QStringLiteral("配置文件.INI")));
    EXPECT_FALSE(QFile::exists(QDir(work_.path()).filePath(QFileInfo(iniPath()).fileName())));
    // SQLite builds the database under a temporary .building name in home_; none of those files
    // may remain.
    if (GetParam() == Backend::SQLite) {
        const QStringList leftovers =
            QDir(home_.path()).entryList({QStringLiteral(".*building*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty());
    }

    // With the flag set, the second run only reports that the database exists and creates nothing.
    prompts.expect(PromptKind::Information, QStringLiteral("数据库已创建!!"), kCaption);
    runTool();
    EXPECT_EQ(runner.opened().count(QStringLiteral("frm_firstpassword")), 1);
}

TEST_P(VardockTest, ATargetThatExistsFailsWithTheReasonAndTheRetryWorks)
{
    // An existing database: the attach fails, nothing is changed, no flag.
    if (GetParam() == Backend::SQLite) {
        // A file that is not a database still counts as an existing target and must come through
        // the failed attach byte for byte.
        QFile existing(link_.dataSource);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("not a database");
    } else {
        DataLink server = link_;
        server.database = QStringLiteral("postgres");
        QSqlDatabase connection = OpenDatabase(server, QStringLiteral("vardock-test-make"));
        ExecCommand(connection, QStringLiteral("CREATE DATABASE %1").arg(link_.database));
        CloseDatabase(connection);
    }
    prompts.expect(PromptKind::Information, QStringLiteral("数据库未创建,系统将自动创建数据库!"), kCaption)
        .expect(PromptKind::Information, {}, kCaption);
    typePasswords(kPassword, kPassword);
    runTool();
    ASSERT_EQ(prompts.shown().size(), 2);
    EXPECT_TRUE(prompts.shown().last().text.startsWith(QStringLiteral("数据库创建失败!,原因:")));
    EXPECT_GT(prompts.shown().last().text.size(), QStringLiteral("数据库创建失败!,原因:").size());
    // Only SQLite's reason is compared in full. For PostgreSQL the test checks the prefix and that
    // some reason follows it.
    if (GetParam() == Backend::SQLite) {
        EXPECT_EQ(prompts.shown().last().text, QStringLiteral("数据库创建失败!,原因:数据库文件已存在：") + link_.dataSource);
    }
    EXPECT_FALSE(ReadCreatedFlag(iniPath()));
    if (GetParam() == Backend::SQLite) {
        QFile existing(link_.dataSource);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("not a database"));
        // Removing the target lets the retry below take the first-run path again.
        existing.remove();
    } else {
        dropPostgresTarget();
    }

    runCreatingTheDatabase();
}

TEST_P(VardockTest, PasswordsMustAgreeAndACancelledPromptCreatesNothing)
{
    // The prompts come in order: the start notice, the mismatch warning, the empty-password
    // warning, then the failure after Cancel.
    prompts.expect(PromptKind::Information, QStringLiteral("数据库未创建,系统将自动创建数据库!"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("两次输入的密码不一致！"))
        .expect(PromptKind::Warning, QStringLiteral("密码不能为空！"))
        .expect(PromptKind::Information, QStringLiteral("数据库创建失败!,原因:未设置管理员密码"), kCaption);
    runner.onModal(QStringLiteral("frm_firstpassword"), [](QDialog& prompt) {
        auto* first = Find<QLineEdit>(&prompt, QStringLiteral("edtPassword"));
        auto* second = Find<QLineEdit>(&prompt, QStringLiteral("edtConfirm"));
        auto* ok = Find<QPushButton>(&prompt, QStringLiteral("btnOK"));
        first->setText(QStringLiteral("abc"));
        second->setText(QStringLiteral("abd"));
        ok->click();
        // After a mismatch the prompt stays open, so the same dialog can be corrected and
        // confirmed again.
        EXPECT_TRUE(prompt.isVisible());
        // Clearing only the first field leaves abd in the confirmation. The empty-password check
        // therefore fires ahead of the mismatch check.
        first->clear();
        ok->click();
        Find<QPushButton>(&prompt, QStringLiteral("btnCancel"))->click();
    });
    runTool();
    EXPECT_FALSE(ReadCreatedFlag(iniPath()));
    if (GetParam() == Backend::SQLite) {
        // A cancelled prompt leaves no SQLite file behind, not just no flag.
        EXPECT_FALSE(QFile::exists(link_.dataSource));
    }
}

TEST_P(VardockTest, WithoutTheDataLinkInTheWorkingFolderTheWindowNeverOpens)
{
    // The error names the Data Link path in the current folder, which is home_ here, and no window
    // opens before that.
    QDir::setCurrent(home_.path());  // the Data Link file is in work_, not here
    prompts.expect(PromptKind::Information, {}, kCaption);
    EXPECT_EQ(RunVardock(), 0);
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown().front().text, QStringLiteral("数据库创建失败!,原因:找不到数据库连结文件：") +
                                                QDir(home_.path()).filePath(QString::fromUtf8(kAttachDataLinkName)));
    EXPECT_TRUE(runner.opened().isEmpty());
}

TEST(VardockFlag, FlagIsWrittenIntoItsSectionKeepingTheRest)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("vardock配置文件.INI"));
    EXPECT_FALSE(ReadCreatedFlag(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 1 under [其他] must not read as the flag, and the 0 under [选项] reads as unset.
    file.write("[其他]\r\n是否创建=1\r\n[选项]\r\n是否创建=0\r\n备注=x\r\n");
    file.close();
    EXPECT_FALSE(ReadCreatedFlag(path));
    ASSERT_TRUE(WriteCreatedFlag(path));
    EXPECT_TRUE(ReadCreatedFlag(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("备注=x")));
    // Two matches mean the value under [其他] was kept and the flag under [选项] now reads 1, with 备注
    // preserved beside it.
    EXPECT_EQ(text.count(QStringLiteral("是否创建=1")), 2);
}

INSTANTIATE_TEST_SUITE_P(Db, VardockTest, testing::ValuesIn(TestBackends()), BackendTestName);
