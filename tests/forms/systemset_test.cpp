// The settings dialog, the company details and the screen lock, opened from the main window:
// a save is all or nothing, the card key is never shown and changes only behind the gate, the
// SQL runner is the administrator's, and the screen lock gives way to nothing but the password.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include "admin/sdpm.h"
#include "admin/sqlscript.h"
#include "admin/systemset.h"
#include "admin/userinfo.h"
#include "app/mainwindow.h"
#include "controls/ipedit.h"
#include "core/cardpassword.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/gbktext.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "ui/formhelpers.h"
#include "ui/formprompter.h"
#include "ui/messageboxprompter.h"
#include "programtest.h"

namespace {
const QString kHint = QStringLiteral("提示");
const QString kKey = QStringLiteral("A1B2C3D4E5F6");
const QString kNothingToRun = QStringLiteral("没有要执行的SQL语句：编辑框是空的，或只有注释和空行");
}  // namespace

class SystemSetTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
        ExecCommand(QStringLiteral("INSERT INTO jhsz (jh, NetType, NetNo, lx) VALUES (?, ?, ?, ?)"),
                    {QStringLiteral("001"), QStringLiteral("无线通信"), QStringLiteral("1.1.1.1"), QStringLiteral("主机设备")});
        storedKey = QueryScalar(QStringLiteral("SELECT softpassword FROM systemset"));
        logBefore = logRows().size();
        open();
    }

    void open()
    {
        main->item(QStringLiteral("N29"))->trigger();
        ASSERT_FALSE(frmsystemset.isNull());
        form = frmsystemset.data();
    }

    // The gate answered with `password` (confirmed).
    void gate(const QString& password)
    {
        runner.onModal(QStringLiteral("frminputpassword"), [password](QDialog& prompt) {
            Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(password);
            Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
        });
    }

    void typeKey(const QString& key, const QString& again)
    {
        QApplication::setActiveWindow(form);  // the keys are the window's shortcuts
        QTest::keyClick(form, Qt::Key_F8);
        EXPECT_FALSE(form->edt4->isHidden());
        EXPECT_EQ(form->edt4->echoMode(), QLineEdit::Password);
        form->edt4->setText(key);
        form->edt4Again->setText(again);
    }

    // No edit of the dialog holds the stored key or its decoded form.
    void expectNoKeyShown()
    {
        const QString decoded = DecodeCardPassword(QueryScalar(QStringLiteral("SELECT softpassword FROM systemset")));
        for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
            if (!decoded.isEmpty()) {
                EXPECT_FALSE(edit->text().contains(decoded, Qt::CaseInsensitive)) << edit->objectName().toStdString();
            }
        }
    }

    QString storedKey;
    qsizetype logBefore = 0;
    tfrmsystemset* form = nullptr;
};

TEST_P(SystemSetTest, AFailingRowUpdateLeavesEverythingAsItWas)
{
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER refuse_port BEFORE UPDATE OF TCPPort ON systemset "
                                   "BEGIN SELECT RAISE(ABORT, 'port refused'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION refuse_port() RETURNS trigger AS $$ BEGIN "
                                   "RAISE EXCEPTION 'port refused'; END $$ LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER refuse_port BEFORE UPDATE OF TCPPort ON systemset "
                                   "FOR EACH ROW EXECUTE FUNCTION refuse_port()"));
    }
    gate(QString::fromLatin1(kAdminPassword));
    typeKey(kKey, kKey);
    form->ipGPRSIp->SetIPString(QStringLiteral("10.0.0.9"));
    form->cb1->setChecked(true);
    prompts.expect(PromptKind::Warning, {}, kHint);
    form->btn_save->click();
    ASSERT_FALSE(prompts.shown().isEmpty());
    EXPECT_TRUE(prompts.shown().last().text.startsWith(QStringLiteral("保存数据库出错！\n")));
    EXPECT_TRUE(prompts.shown().last().text.contains(QStringLiteral("port refused")));
    EXPECT_TRUE(prompts.shown().last().text.endsWith(QStringLiteral("\n请咨询开发人员！")));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT softpassword FROM systemset")), storedKey);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT GPRSIP FROM systemset")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(GSysParam->GPRSIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT NetNo FROM jhsz")), QStringLiteral("1.1.1.1"));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("system.ini")));
    EXPECT_EQ(logRows().size(), logBefore);
}

TEST_P(SystemSetTest, ASaveWritesTheKeyTheServerAddressTheRowAndSystemIni)
{
    gate(QString::fromLatin1(kAdminPassword));
    typeKey(kKey.toLower(), kKey.toLower());
    form->ipGPRSIp->SetIPString(QStringLiteral("10.0.0.9"));
    form->edt5->setText(QStringLiteral("6001"));
    form->cb1->setChecked(true);
    prompts.expect(PromptKind::Information, QStringLiteral("保存完毕"), QStringLiteral("信息"));
    form->btn_save->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT softpassword FROM systemset")), EncodeCardPassword(kKey));
    EXPECT_EQ(FRMfuncpub().CardPassword, kKey);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT GPRSIP FROM systemset")), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT NetNo FROM jhsz")), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT TCPPort FROM systemset")), QStringLiteral("6001"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT isbf FROM systemset")), QStringLiteral("1"));
    EXPECT_TRUE(FRMfuncpub().BackupOnExit);
    QFile ini(home() + QStringLiteral("system.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("IsBackUp=1"));
    EXPECT_EQ(logRows().last(), QStringLiteral("修改高级选项|系统|管理员"));
    EXPECT_TRUE(form->edt4->text().isEmpty());
}

TEST_P(SystemSetTest, TheKeyIsNeverShownAndChangesOnlyWhenValidAndConfirmed)
{
    expectNoKeyShown();
    EXPECT_TRUE(form->edt4->text().isEmpty());
    QApplication::setActiveWindow(form);
    QTest::keyClick(form, Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(form->edt4->isHidden());
    EXPECT_TRUE(form->edt4->text().isEmpty());
    EXPECT_EQ(form->edt4->echoMode(), QLineEdit::Password);

    // An untouched save leaves the stored text byte for byte.
    prompts.expect(PromptKind::Information, QStringLiteral("保存完毕"), QStringLiteral("信息"));
    form->btn_save->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT softpassword FROM systemset")), storedKey);

    struct Case {
        const char* key;
        const char* again;
        const char* gatePassword;  // nullptr: the gate is not reached
        const char* message;
    };
    const Case cases[] = {
        {"A1B2C3D4E5F", "A1B2C3D4E5F", nullptr, "系统密钥格式错误！"},
        {"GGGGGGGGGGGG", "GGGGGGGGGGGG", nullptr, "系统密钥格式错误！"},
        {"A1B2C3D4E5F6", "A1B2C3D4E5F7", nullptr, "两次输入的系统密钥不一致！"},
        {"A1B2C3D4E5F6", "A1B2C3D4E5F6", "wrong", "密码错误！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.gatePassword) gate(QString::fromLatin1(c.gatePassword));
        typeKey(QString::fromLatin1(c.key), QString::fromLatin1(c.again));
        prompts.expect(PromptKind::Warning, QString::fromUtf8(c.message), kHint);
        form->btn_save->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT softpassword FROM systemset")), storedKey);
    }
    EXPECT_EQ(logRows().size(), logBefore + 1);  // the one untouched save
}

TEST_P(SystemSetTest, APortOutsideOneTo65535IsRefusedBeforeAnythingIsWritten)
{
    for (const char* port : {"0", "65536", ""}) {
        SCOPED_TRACE(port);
        form->edt5->setText(QString::fromLatin1(port));
        form->ipGPRSIp->SetIPString(QStringLiteral("10.0.0.9"));
        prompts.expect(PromptKind::Warning, QStringLiteral("端口号必须在1到65535之间！"), kHint);
        form->btn_save->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT GPRSIP FROM systemset")), QStringLiteral("127.0.0.1"));
    }
}

// The money defaults are shown whole and saved as stored unless the operator edits them.
TEST_P(SystemSetTest, StoredMoneyDefaultsStayAsTheyWereAfterASaveOfSomethingElse)
{
    struct Case {
        const char* column;
        const char* stored;
        const char* edit;   // the field's object name
        const char* typed;  // nullptr: left as shown
        const char* saved;
    };
    const Case cases[] = {
        {"kxzhyj", "12.5", "edtkxzhyj", nullptr, "12.5"},
        {"kxzhyj", "1000", "edtkxzhyj", nullptr, "1000"},
        {"hkje", "1000", "edthkje", nullptr, "1000"},
        {"hkje", "0.5", "edthkje", nullptr, "0.5"},
        {"kxzhxe", "12.5", "edtkxzhxe", nullptr, "12.5"},
        {"blje", "12.5", "edt1", nullptr, "12.5"},
        // What the operator types is saved, as whole yuan.
        {"kxzhyj", "12.5", "edtkxzhyj", "30", "30"},
        {"blje", "12.5", "edt1", "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.stored);
        ExecCommand(QStringLiteral("UPDATE systemset SET %1 = ?").arg(QLatin1String(c.column)),
                    {Money::Parse(QString::fromLatin1(c.stored)).value()});
        delete frmsystemset.data();
        open();
        auto* edit = Find<QLineEdit>(form, QString::fromLatin1(c.edit));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.stored));
        if (c.typed) edit->setText(QString::fromLatin1(c.typed));
        // Something else changes on the same page.
        if (QLatin1String(c.column) == QLatin1String("kxzhxe") || QLatin1String(c.column) == QLatin1String("blje")) {
            form->edt2->setText(QStringLiteral("654321"));
            form->se6->setValue(form->se6->value() + 1);
            prompts.expect(PromptKind::Information, QStringLiteral("保存限制设置成功"), kHint);
            form->btn5->click();
        } else {
            form->edt5->setText(QString::number(form->edt5->text().toInt() + 1));
            prompts.expect(PromptKind::Information, QStringLiteral("保存完毕"), QStringLiteral("信息"));
            form->btn_save->click();
        }
        QSqlQuery row = NewDMQuery();
        RunSQL(row, QStringLiteral("SELECT %1 FROM systemset").arg(QLatin1String(c.column)), true);
        ASSERT_TRUE(row.next());
        EXPECT_EQ(MoneyValue(row, 0).ToText(), QString::fromLatin1(c.saved));
    }
}

TEST_P(SystemSetTest, TheLimitPageSavesInOneGoAndRefusesBadPasswords)
{
    form->pages->setCurrentIndex(1);
    for (const char* password : {"", "12345", "000000"}) {
        form->edt2->setText(QString::fromLatin1(password));
        prompts.expect(PromptKind::Warning, {}, kHint);
        form->btn5->click();
    }
    form->edt2->setText(QStringLiteral("654321"));
    form->edtkxzhxe->clear();
    form->se6->setValue(7);
    prompts.expect(PromptKind::Information, QStringLiteral("保存限制设置成功"), kHint);
    form->btn5->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT password FROM systemset")), QStringLiteral("654321"));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT limitCount FROM ycsd WHERE sdid = 3")), QStringLiteral("7"));
    EXPECT_EQ(form->edtkxzhxe->text(), QStringLiteral("0"));
}

TEST_P(SystemSetTest, TheSqlRunnerIsTheAdministratorsAndRunsEveryStatementOfABatch)
{
    form->pages->setCurrentIndex(3);
    form->MemoSQL->setPlainText(QStringLiteral(
        "CREATE TABLE t1 (a INTEGER);\nINSERT INTO t1 VALUES (1);\nINSERT INTO t1 VALUES (2)\n  go  \n"
        "INSERT INTO t1 VALUES (3)"));
    // Closed without the administrator's password: nothing runs.
    runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) { prompt.close(); });
    prompts.expect(PromptKind::Warning, QStringLiteral("密码错误！"), kHint);
    form->BitBtn5->click();
    EXPECT_FALSE(TableExists(QStringLiteral("t1")));

    gate(QString::fromLatin1(kAdminPassword));
    prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
    form->BitBtn5->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t1")), QStringLiteral("3"));
    EXPECT_EQ(logRows().last(), QStringLiteral("执行SQL语句|系统|管理员"));

    // A failing batch stops the run; the error text is shown, never the SQL in the log.
    form->MemoSQL->setPlainText(QStringLiteral("INSERT INTO t1 VALUES (4)\nGO\nINSERT INTO nowhere VALUES (1)\nGO\n"
                                               "INSERT INTO t1 VALUES (5)"));
    gate(QString::fromLatin1(kAdminPassword));
    prompts.expect(PromptKind::Information, {}, kHint);
    form->BitBtn5->click();
    EXPECT_TRUE(prompts.shown().last().text.startsWith(QStringLiteral("执行SQL命令时发生错误！\n  错误信息:")));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t1")), QStringLiteral("4"));
    EXPECT_FALSE(logRows().last().contains(QStringLiteral("INSERT")));
}

TEST_P(SystemSetTest, TheSqlRunnerLeavesNoTransactionOpenAndRunsWhatFollowsAComment)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t2 (a INTEGER)"));
    const QString rolledBack = QStringLiteral("脚本未结束的事务已回滚");
    const struct {
        const char* script;
        PromptKind kind;
        QString caption;
        QString text;  // the whole text, or its end after the database's error
        int rows;      // rows of t2 afterwards
    } cases[] = {
        {"BEGIN;\nINSERT INTO t2 VALUES (1);\nINSERT INTO nowhere VALUES (1);", PromptKind::Information, kHint,
         QStringLiteral("\n请耐心检查分析原因后重试！\n") + rolledBack, 0},
        {"BEGIN;\nINSERT INTO t2 VALUES (1);", PromptKind::Warning, kHint, rolledBack, 0},
        {"BEGIN;\nINSERT INTO t2 VALUES (1);\nGO\nINSERT INTO t2 VALUES (2)", PromptKind::Warning, kHint, rolledBack, 0},
        {"BEGIN;\nINSERT INTO t2 VALUES (1);\nCOMMIT;", PromptKind::Information, QStringLiteral("信息"),
         QStringLiteral("SQL语句成功执行！"), 1},
        {"INSERT INTO t2 VALUES (2)\nGO\nINSERT INTO nowhere VALUES (1)", PromptKind::Information, kHint,
         QStringLiteral("\n请耐心检查分析原因后重试！"), 2},
        {"INSERT INTO t2 VALUES (2); -- the second, then 'the third'\nINSERT INTO t2 VALUES (3); /* -- */\n"
         "INSERT INTO t2 VALUES (length('--')) -- a text is no comment",
         PromptKind::Information, QStringLiteral("信息"), QStringLiteral("SQL语句成功执行！"), 5},
    };
    QSqlDatabase other = OpenDatabaseLike(DM_main().acn, QStringLiteral("other-workstation"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        form->MemoSQL->setPlainText(QString::fromUtf8(c.script));
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(c.kind, {}, c.caption);
        form->BitBtn5->click();
        EXPECT_TRUE(prompts.shown().last().text.endsWith(c.text)) << prompts.shown().last();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t2")), QString::number(c.rows));
        // The program's next save, and another workstation's, go through.
        EXPECT_EQ(logRows().last(), QStringLiteral("执行SQL语句|系统|管理员"));
        EXPECT_EQ(ExecCommand(other, QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('x', ?, 'y', '系统', 'z')"),
                              {now()}),
                  1);
    }
    CloseDatabase(other);
}

// Quoting the comment cutter did not know (PostgreSQL's E'...' and $$...$$) and a "--" comment
// after it: every statement runs, or the run fails with the database's error; never a success
// with statements left out. A text keeps its line breaks; a byte-order mark at the start of a
// line is dropped; a NUL refuses the whole script.
TEST_P(SystemSetTest, TheSqlRunnerRunsEveryLineAsWrittenAndRefusesANul)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t3 (a VARCHAR(20))"));
    const bool pg = backend() == Backend::PostgreSQL;
    const QString success = QStringLiteral("SQL语句成功执行！");
    const struct {
        QString script;
        bool runsHere;       // the back end knows the syntax: every row below is stored
        QStringList stored;  // rows of t3 afterwards, in order, when the script runs
    } cases[] = {
        {QStringLiteral("INSERT INTO t3 VALUES ('a\nb');\nINSERT INTO t3 VALUES ('c') -- 'open\n;"), true,
         {QStringLiteral("a\nb"), QStringLiteral("c")}},
        {QStringLiteral("INSERT INTO t3 VALUES (E'it\\'s');\nINSERT INTO t3 VALUES ('d'); -- later\n"
                        "INSERT INTO t3 VALUES ('e');"),
         pg, {QStringLiteral("it's"), QStringLiteral("d"), QStringLiteral("e")}},
        {QStringLiteral("INSERT INTO t3 VALUES ($$it's$$); -- later\nINSERT INTO t3 VALUES ('f');"), pg,
         {QStringLiteral("it's"), QStringLiteral("f")}},
        {QStringLiteral("INSERT INTO t3 VALUES ('g'); /* it's */ -- later\nINSERT INTO t3 VALUES ('h');"), true,
         {QStringLiteral("g"), QStringLiteral("h")}},
        // Byte-order marks pasted with the script, at its start or at the start of a later line
        // (a second file pasted after it, a mark after a blank line); one inside a text is data.
        {QChar(0xFEFF) + QStringLiteral("INSERT INTO t3 VALUES ('j');"), true, {QStringLiteral("j")}},
        {QStringLiteral("INSERT INTO t3 VALUES ('k');\n") + QChar(0xFEFF) + QStringLiteral("INSERT INTO t3 VALUES ('l');\n\n") +
             QChar(0xFEFF) + QStringLiteral("INSERT INTO t3 VALUES ('m") + QChar(0xFEFF) + QStringLiteral("');"),
         true, {QStringLiteral("k"), QStringLiteral("l"), QStringLiteral("m") + QChar(0xFEFF)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        ExecCommand(QStringLiteral("DELETE FROM t3"));
        form->MemoSQL->setPlainText(c.script);
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, {}, {});
        form->BitBtn5->click();
        const QString shown = prompts.shown().last().text;
        QStringList rows;
        QSqlQuery query = NewDMQuery();
        RunSQL(query, QStringLiteral("SELECT a FROM t3 ORDER BY a"), true);
        while (query.next()) rows << query.value(0).toString();
        if (c.runsHere) {
            EXPECT_EQ(shown, success);
            QStringList expected = c.stored;
            expected.sort();
            EXPECT_EQ(rows, expected);
        } else {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("执行SQL命令时发生错误！"))) << shown.toStdString();
        }
    }

    // A NUL: nothing runs, whether it comes typed or with the file.
    ExecCommand(QStringLiteral("DELETE FROM t3"));
    const QString withNul = QStringLiteral("INSERT INTO t3 VALUES ('i');") + QChar(u'\0') + QStringLiteral("DROP TABLE t3;");
    form->MemoSQL->setPlainText(withNul);
    ASSERT_TRUE(form->MemoSQL->toPlainText().contains(QChar(u'\0')));
    const qsizetype logged = logRows().size();
    gate(QString::fromLatin1(kAdminPassword));
    prompts.expect(PromptKind::Warning, QStringLiteral("脚本中含有无效字符"), kHint);
    form->BitBtn5->click();
    EXPECT_TRUE(TableExists(QStringLiteral("t3")));
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t3")), QStringLiteral("0"));
    EXPECT_EQ(logRows().size(), logged);
}

// Script files as an operator saves them, batches that fail inside, and the settings a script
// makes for its session: judged by the rows stored and by the program's next writes, and by
// the program's own connection, whose settings stay as they were.
TEST_P(SystemSetTest, TheSqlRunnerStoresAFileAsWrittenAndLeavesTheProgramsConnectionAlone)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t4 (a VARCHAR(20))"));
    const bool pg = backend() == Backend::PostgreSQL;
    auto utf8 = [](const char* text) { return QByteArray(text); };
    const struct {
        const char* name;
        bool runsHere;
        QByteArray file;
        bool succeeds;
        QStringList stored;  // rows of t4 afterwards, sorted
        QString probe;       // a setting of the program's connection that must not change
    } cases[] = {
        {"a GBK file", true, GbkBytes(QStringLiteral("INSERT INTO t4 VALUES ('食堂充值记录');")).value(), true,
         {QStringLiteral("食堂充值记录")}, {}},
        {"a UTF-8 file with a byte-order mark", true,
         "\xEF\xBB\xBF" + utf8("INSERT INTO t4 VALUES ('食堂');\nINSERT INTO t4 VALUES ('充值');"), true,
         {QStringLiteral("充值"), QStringLiteral("食堂")}, {}},
        {"a batch failing at its second statement", true,
         utf8("INSERT INTO t4 VALUES ('a;b');\nINSERT INTO nowhere VALUES (1);\nINSERT INTO t4 VALUES ('c');"), false,
         {}, {}},
        {"a batch whose second statement begins with no word", true,
         utf8("INSERT INTO t4 VALUES ('a');\n'not a statement'"), false, {}, {}},
        {"a batch failing after one that was done", true,
         utf8("INSERT INTO t4 VALUES ('a')\nGO\nINSERT INTO t4 VALUES ('b');\nINSERT INTO nowhere VALUES (1);"), false,
         {QStringLiteral("a")}, {}},
        {"a batch committing its own transaction before it fails", true,
         utf8("BEGIN;\nINSERT INTO t4 VALUES ('a');\nCOMMIT;\nINSERT INTO nowhere VALUES (1);"), false,
         {QStringLiteral("a")}, {}},
        {"a trigger whose body holds statements, in a batch that fails", !pg,
         utf8("CREATE TRIGGER t4_copy AFTER INSERT ON t4 BEGIN INSERT INTO t4 SELECT 'copy' WHERE NEW.a <> 'copy'; "
              "END;\nINSERT INTO t4 VALUES ('a');\nINSERT INTO nowhere VALUES (1);"),
         false, {}, {}},
        {"exclusive locking, then a write", !pg,
         utf8("PRAGMA locking_mode=EXCLUSIVE;\nINSERT INTO t4 VALUES ('x');"), true, {QStringLiteral("x")},
         QStringLiteral("PRAGMA locking_mode")},
        {"exclusive locking alone", !pg, utf8("PRAGMA locking_mode=EXCLUSIVE;"), true, {},
         QStringLiteral("PRAGMA locking_mode")},
        {"query only", !pg, utf8("PRAGMA query_only=1;"), true, {}, QStringLiteral("PRAGMA query_only")},
        {"a search path without the program's tables", pg, utf8("SET search_path TO pg_catalog;"), true, {},
         QStringLiteral("SHOW search_path")},
        {"a statement time-out", pg, utf8("SET statement_timeout = 1;"), true, {},
         QStringLiteral("SHOW statement_timeout")},
        {"read-only transactions", pg, utf8("SET default_transaction_read_only = on;"), true, {},
         QStringLiteral("SHOW default_transaction_read_only")},
    };
    const QString path = home() + QStringLiteral("script.sql");
    QSqlDatabase other = OpenDatabaseLike(DM_main().acn, QStringLiteral("other-workstation"));
    for (const auto& c : cases) {
        if (!c.runsHere) continue;
        SCOPED_TRACE(c.name);
        ExecCommand(QStringLiteral("DELETE FROM t4"));
        const QString setting = c.probe.isEmpty() ? QString() : QueryScalar(c.probe);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        prompts.chooseFile(path);
        form->cmdOpenFile->click();

        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, {}, c.succeeds ? QStringLiteral("信息") : kHint);
        form->BitBtn5->click();
        const QString shown = prompts.shown().last().text;
        if (c.succeeds) {
            EXPECT_EQ(shown, QStringLiteral("SQL语句成功执行！"));
        } else {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("执行SQL命令时发生错误！"))) << shown.toStdString();
        }

        QStringList rows;
        QSqlQuery query = NewDMQuery();
        RunSQL(query, QStringLiteral("SELECT a FROM t4 ORDER BY a"), true);
        while (query.next()) rows << query.value(0).toString();
        rows.sort();
        EXPECT_EQ(rows, c.stored);
        // The program's next writes, and another workstation's, go through.
        EXPECT_EQ(logRows().last(), QStringLiteral("执行SQL文件：script.sql|系统|管理员"));
        const QString logRow = QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('x', ?, 'y', '系统', 'z')");
        EXPECT_EQ(ExecCommand(logRow, {now()}), 1);
        EXPECT_EQ(ExecCommand(other, logRow, {now()}), 1);
        if (!c.probe.isEmpty()) {
            EXPECT_EQ(QueryScalar(c.probe), setting);
        }
    }
    CloseDatabase(other);
}

// A file that cannot be loaded (gone since it was chosen, or neither UTF-8 nor GB18030) is
// refused and leaves the editor empty: 执行 then runs nothing of the script loaded before it.
TEST_P(SystemSetTest, ARefusedScriptFileLeavesNoEarlierScriptToRun)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t5 (a VARCHAR(20))"));
    const QString earlier = home() + QStringLiteral("earlier.sql");
    const QString refused = home() + QStringLiteral("refused.sql");
    const struct {
        const char* name;
        const char* bytes;  // nullptr: no file
        QString warning;
    } cases[] = {
        {"a file gone since it was chosen", nullptr, QStringLiteral("无法读取文件：") + refused},
        {"a file neither UTF-8 nor GB18030", "INSERT INTO t5 VALUES ('\xFF\xFF');",
         QStringLiteral("无法识别文件的编码（应为UTF-8或GBK/GB18030）：") + refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("INSERT INTO t5 VALUES ('earlier');");
        file.close();
        prompts.chooseFile(earlier);
        form->cmdOpenFile->click();
        ASSERT_FALSE(form->MemoSQL->toPlainText().isEmpty());

        QFile::remove(refused);
        if (c.bytes) {
            QFile bad(refused);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write(c.bytes);
            bad.close();
        }
        prompts.chooseFile(refused);
        prompts.expect(PromptKind::Warning, c.warning, kHint);
        form->cmdOpenFile->click();
        EXPECT_TRUE(form->MemoSQL->toPlainText().isEmpty());

        const qsizetype logged = logRows().size();
        prompts.expect(PromptKind::Information, kNothingToRun, QStringLiteral("信息"));
        form->BitBtn5->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t5")), QStringLiteral("0"));
        EXPECT_EQ(logRows().size(), logged);
    }
}

// Script files in each encoding an operator saves them in, opened with 打开SQL文件 and run with
// 执行: each row is stored as written. Where the bytes read both as UTF-8 and as GBK and only
// the GBK reading is Chinese, the operator is asked once, shown both readings of the line where
// they differ, and the answer decides (Yes for the GBK files, No for the UTF-8 ones; Return
// answers No); the editor shows what runs.
TEST_P(SystemSetTest, AScriptFileIsStoredAsWrittenWhateverItsEncoding)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t7 (a VARCHAR(40))"));
    enum class Saved { Utf8, Utf8WithMark, Gbk };
    const struct {
        QString text;
        Saved saved;
        QString gbkLine, utf8Line;  // the readings the question shows; empty: no question
    } cases[] = {
        {QStringLiteral("Иван Петров"), Saved::Utf8, QStringLiteral("袠胁邪薪 袩械褌褉芯胁');"), QStringLiteral("Иван Петров');")},
        {QStringLiteral("Zhāng Wěi"), Saved::Utf8, QStringLiteral("Zh膩ng W臎i');"), QStringLiteral("Zhāng Wěi');")},
        {QStringLiteral("O’Brien"), Saved::Utf8, QStringLiteral("O鈥橞rien');"), QStringLiteral("O’Brien');")},
        {QStringLiteral("😀 ok"), Saved::Utf8, QStringLiteral("馃榾 ok');"), QStringLiteral("😀 ok');")},
        {QStringLiteral("Café Müller"), Saved::Utf8, QStringLiteral("Caf茅 M眉ller');"), QStringLiteral("Café Müller');")},
        {QStringLiteral("食堂充值记录"), Saved::Utf8, {}, {}},
        {QStringLiteral("食品/系统"), Saved::Gbk, QStringLiteral("食品/系统');"), QStringLiteral("ʳƷ/ϵͳ');")},
        {QStringLiteral("女"), Saved::Gbk, QStringLiteral("女');"), QStringLiteral("Ů');")},
        {QStringLiteral("卢梅"), Saved::Gbk, QStringLiteral("卢梅');"), QStringLiteral("¬÷');")},
        {QStringLiteral("陆路"), Saved::Gbk, QStringLiteral("陆路');"), QStringLiteral("½·');")},
        {QStringLiteral("张三"), Saved::Gbk, {}, {}},
        // Code page 936 writes € as the byte 0x80.
        {QStringLiteral("价格5€"), Saved::Gbk, {}, {}},
        {QStringLiteral("Иван Петров"), Saved::Utf8WithMark, {}, {}},
        {QStringLiteral("食堂"), Saved::Utf8WithMark, {}, {}},
    };
    const QString path = home() + QStringLiteral("script.sql");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ExecCommand(QStringLiteral("DELETE FROM t7"));
        const QString script = QStringLiteral("INSERT INTO t7 VALUES ('%1');").arg(c.text);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.saved == Saved::Gbk            ? GbkBytes(script).value()
                   : c.saved == Saved::Utf8WithMark ? "\xEF\xBB\xBF" + script.toUtf8()
                                                    : script.toUtf8());
        file.close();
        prompts.chooseFile(path);
        if (!c.gbkLine.isEmpty()) {
            prompts.answer(QStringLiteral("无法确定文件“script.sql”是按哪种编码保存的，其中的文字有两种读法：\n\n"
                                          "按GBK（ANSI）读：%1\n按UTF-8读：%2\n\n"
                                          "按GBK读出的文字正确吗？\n选“是”按GBK读取文件，选“否”按UTF-8读取文件。")
                               .arg(c.gbkLine, c.utf8Line),
                           c.saved == Saved::Gbk, DefaultAnswer::No);
        }
        form->cmdOpenFile->click();
        EXPECT_EQ(form->MemoSQL->toPlainText(), script);

        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
        form->BitBtn5->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT a FROM t7")), c.text);
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t7")), QStringLiteral("1"));
    }
}

// The file chooser answered with one path, every message box and question the program's own.
class ProgramsBoxes final : public FormPrompter {
public:
    explicit ProgramsBoxes(const QString& path) : path_(path) {}
    void ShowWarning(const QString& text, const QString& caption) override { boxes_.ShowWarning(text, caption); }
    void ShowInfo(const QString& text, const QString& caption) override { boxes_.ShowInfo(text, caption); }
    void ShowError(const QString& text, const QString& caption) override { boxes_.ShowError(text, caption); }
    bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) override
    {
        return boxes_.AskYesNo(text, caption, byDefault);
    }
    QString ChooseOpenFile(const QString&, const QString&, const QString&) override { return path_; }
    QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }

private:
    QString path_;
    MessageBoxPrompter boxes_;
};

// A UTF-8 file whose bytes read as GBK too, opened with the program's own question box: Return
// and Esc load the UTF-8 reading, and only a click on 是 the GBK one; what the editor holds is
// what is stored.
TEST_P(SystemSetTest, TheEncodingQuestionTakesUtf8UnlessTheOperatorChoosesGbk)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t9 (a VARCHAR(40))"));
    const QString path = home() + QStringLiteral("script.sql");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("INSERT INTO t9 VALUES ('Иван Петров');").toUtf8());
    file.close();
    // A key as the keyboard sends it: to the box's focus widget.
    auto press = [](Qt::Key key) {
        return [key](QMessageBox& box) { QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, key); };
    };
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        QString stored;
    } cases[] = {
        {"Return", press(Qt::Key_Return), QStringLiteral("Иван Петров")},
        {"Esc", press(Qt::Key_Escape), QStringLiteral("Иван Петров")},
        {"是", [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); },
         QStringLiteral("袠胁邪薪 袩械褌褉芯胁")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecCommand(QStringLiteral("DELETE FROM t9"));
        QString asked;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            asked = box->windowTitle();
            c.answer(*box);
        });
        ProgramsBoxes boxes(path);
        Prompter* harness = SetPrompter(&boxes);
        form->cmdOpenFile->click();
        SetPrompter(harness);
        EXPECT_EQ(asked, QStringLiteral("询问"));
        EXPECT_EQ(form->MemoSQL->toPlainText(), QStringLiteral("INSERT INTO t9 VALUES ('%1');").arg(c.stored));

        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
        form->BitBtn5->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT a FROM t9")), c.stored);
    }
}

// A no-break space (U+00A0), in a file loaded or in typed text, is stored as it is, not as
// the plain space QPlainTextEdit::toPlainText() makes of it.
TEST_P(SystemSetTest, ANoBreakSpaceIsStoredAsItIs)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t10 (a VARCHAR(40))"));
    const QChar noBreakSpace(0x00A0);
    const QString name = QStringLiteral("张") + noBreakSpace + QStringLiteral("三 100") + noBreakSpace + QStringLiteral("元");
    const QString script = QStringLiteral("INSERT INTO t10 VALUES ('%1');").arg(name);
    const QString path = home() + QStringLiteral("script.sql");
    const struct {
        const char* name;
        std::function<void()> enter;
        QString logged;
    } cases[] = {
        {"a file loaded",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(script.toUtf8());
             file.close();
             prompts.chooseFile(path);
             form->cmdOpenFile->click();
         },
         QStringLiteral("执行SQL文件：script.sql|系统|管理员")},
        {"typed text",
         [&] {
             form->MemoSQL->clear();
             TypeText(form->MemoSQL, script);
         },
         QStringLiteral("执行SQL语句|系统|管理员")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecCommand(QStringLiteral("DELETE FROM t10"));
        c.enter();
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
        form->BitBtn5->click();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT a FROM t10")), name);
        EXPECT_EQ(logRows().last(), c.logged);
    }
}

// When a later batch fails, the box says which batches before it are in the database (and
// which were undone with the transaction they left open) and which never ran; a script of one
// batch is told its error alone.
TEST_P(SystemSetTest, AFailedRunSaysWhichBatchesWereKept)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t11 (a INTEGER)"));
    const QString retry = QStringLiteral("\n请耐心检查分析原因后重试！");
    const QString rolledBack = QStringLiteral("\n脚本未结束的事务已回滚");
    const struct {
        const char* script;
        QString batches;  // the line on the batches; empty: none
        QString end;      // what follows the retry line
        int rows;         // rows of t11 afterwards
    } cases[] = {
        {"INSERT INTO t11 VALUES (1)\nGO\nINSERT INTO t11 VALUES (2)\nGO\nINSERT INTO nowhere VALUES (3)\nGO\n"
         "INSERT INTO t11 VALUES (4)",
         QStringLiteral("脚本共4批（以GO分隔），在第3批出错；第1至2批已执行并保存，重试时不要再执行；第4批未执行。"), {}, 2},
        {"INSERT INTO t11 VALUES (1)\nGO\nINSERT INTO nowhere VALUES (2)",
         QStringLiteral("脚本共2批（以GO分隔），在第2批出错；第1批已执行并保存，重试时不要再执行。"), {}, 1},
        {"INSERT INTO nowhere VALUES (1)\nGO\nINSERT INTO t11 VALUES (2)\nGO\nINSERT INTO t11 VALUES (3)",
         QStringLiteral("脚本共3批（以GO分隔），在第1批出错；第2至3批未执行。"), {}, 0},
        {"BEGIN;\nINSERT INTO t11 VALUES (1);\nGO\nINSERT INTO t11 VALUES (2)\nGO\nINSERT INTO nowhere VALUES (3)",
         QStringLiteral("脚本共3批（以GO分隔），在第3批出错；第1至2批执行后随未结束的事务回滚，没有保存。"), rolledBack, 0},
        {"INSERT INTO t11 VALUES (1)\nGO\nBEGIN;\nINSERT INTO t11 VALUES (2);\nGO\nINSERT INTO nowhere VALUES (3)\nGO\n"
         "INSERT INTO t11 VALUES (4)",
         QStringLiteral("脚本共4批（以GO分隔），在第3批出错；第1批已执行并保存，重试时不要再执行；"
                        "第2批执行后随未结束的事务回滚，没有保存；第4批未执行。"),
         rolledBack, 1},
        {"INSERT INTO t11 VALUES (1);\nINSERT INTO nowhere VALUES (2);", {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ExecCommand(QStringLiteral("DELETE FROM t11"));
        form->MemoSQL->setPlainText(QString::fromUtf8(c.script));
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, {}, kHint);
        form->BitBtn5->click();
        const QString shown = prompts.shown().last().text;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("执行SQL命令时发生错误！\n  错误信息:"))) << shown.toStdString();
        // The database's error, then the line on the batches.
        if (c.batches.isEmpty())
            EXPECT_FALSE(shown.contains(QStringLiteral("批（以GO分隔）"))) << shown.toStdString();
        else
            EXPECT_TRUE(shown.contains(QStringLiteral("\n") + c.batches + retry)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(retry + c.end)) << shown.toStdString();
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t11")), QString::number(c.rows));
    }
}

// 执行 with nothing to run (an empty editor; blank lines, "--" and "/* */" comments, "GO" lines
// and byte-order marks alone) says so, asks no password, runs nothing and logs nothing. A
// script with anything more runs as before, a comment PostgreSQL nests or one never closed
// among them: the database says what it makes of it.
TEST_P(SystemSetTest, TheSqlRunnerSaysWhenThereIsNothingToRun)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t8 (a INTEGER)"));
    const QChar mark(0xFEFF);
    const QString nothing[] = {
        {},
        QStringLiteral("\n  \n\t\n"),
        QStringLiteral("-- INSERT INTO t8 VALUES (1)\n\n/* INSERT INTO t8 VALUES (2);\n */ -- */ INSERT\n/**/"),
        QStringLiteral("GO\n-- one\ngo\n/* two */\nGO"),
        mark + QStringLiteral("-- pasted\n") + mark + QStringLiteral("\n") + mark + QStringLiteral("/* pasted again */"),
    };
    for (const QString& script : nothing) {
        SCOPED_TRACE(script.toStdString());
        form->MemoSQL->setPlainText(script);
        const qsizetype logged = logRows().size();
        const qsizetype opened = runner.opened().size();
        prompts.expect(PromptKind::Information, kNothingToRun, QStringLiteral("信息"));
        form->BitBtn5->click();
        EXPECT_EQ(runner.opened().size(), opened);  // no password asked
        EXPECT_EQ(logRows().size(), logged);
    }
    const QString something[] = {
        QStringLiteral(";"),
        QStringLiteral("/* never closed\nINSERT INTO t8 VALUES (3);"),
        QStringLiteral("/* outer /* inner */ INSERT INTO t8 VALUES (4) */"),
    };
    for (const QString& script : something) {
        SCOPED_TRACE(script.toStdString());
        form->MemoSQL->setPlainText(script);
        const qsizetype logged = logRows().size();
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, {}, {});
        form->BitBtn5->click();
        EXPECT_NE(prompts.shown().last().text, kNothingToRun);
        EXPECT_EQ(logRows().size(), logged + 1);
        EXPECT_EQ(logRows().last(), QStringLiteral("执行SQL语句|系统|管理员"));
    }
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t8")), QStringLiteral("0"));
}

// The log row names the file by the start of its name, which the log's text column holds: a
// script whose file name is longer commits and is told a success (PostgreSQL refused the longer
// row after the commit, and the success was shown as a failure).
TEST_P(SystemSetTest, AScriptFileWithALongNameIsToldItsSuccessAndLogged)
{
    form->pages->setCurrentIndex(3);
    ExecCommand(QStringLiteral("CREATE TABLE t6 (a INTEGER)"));
    const QString name = QString(230, QLatin1Char('s')) + QStringLiteral(".sql");
    const QString path = home() + name;
    ASSERT_GT(path.size(), 200);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("INSERT INTO t6 VALUES (1);");
    file.close();
    prompts.chooseFile(path);
    form->cmdOpenFile->click();
    gate(QString::fromLatin1(kAdminPassword));
    prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
    form->BitBtn5->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM t6")), QStringLiteral("1"));
    EXPECT_EQ(logRows().last(), (QStringLiteral("执行SQL文件：") + name).left(200) + QStringLiteral("|系统|管理员"));
}

TEST(SqlBatches, LinesJoinWithTheirLineBreaksAndGoEndsABatch)
{
    EXPECT_EQ(SplitSqlBatches(QStringLiteral("SELECT 1; -- one\nSELECT 'a\nb'\n go \n\nGO\nSELECT 2")),
              (QStringList{QStringLiteral("SELECT 1; -- one\nSELECT 'a\nb'"), QStringLiteral("SELECT 2")}));
    EXPECT_TRUE(HoldsInvalidCharacters(QStringLiteral("SELECT 1;") + QChar(u'\0')));
    EXPECT_FALSE(HoldsInvalidCharacters(QStringLiteral("SELECT '\t'")));
}

TEST_P(SystemSetTest, ThePurgeDeletesEachDayOfTheRangeBehindTheGate)
{
    for (const char* time : {"2024-03-01 08:00:00", "2024-03-03 23:59:59", "2024-03-04 00:00:00"})
        ExecCommand(QStringLiteral("INSERT INTO log (dn, sjrq, nr, lb, czy) VALUES ('x', ?, 'y', '系统', 'z')"),
                    {QString::fromLatin1(time)});
    form->pages->setCurrentIndex(2);
    form->dtp3->setDate(QDate(2024, 3, 1));
    form->dtp4->setDate(QDate(2024, 3, 3));
    gate(QString::fromLatin1(kAdminPassword));
    prompts.expect(PromptKind::Information, QStringLiteral("清除日志完毕"), QStringLiteral("信息"));
    form->btn4->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT count(*) FROM log WHERE sjrq < '2024-03-05'")), QStringLiteral("1"));
    EXPECT_EQ(form->dtp3->date(), QDate(2024, 3, 1));
    EXPECT_FALSE(form->busy());
}

TEST_P(SystemSetTest, CompanyDetailsAreSavedAndReachTheReports)
{
    form->close();
    main->item(QStringLiteral("N31"))->trigger();
    ASSERT_FALSE(frmuserinfo.isNull());
    frmuserinfo->edt_name->setText(QStringLiteral(" O'Brien 食堂 "));
    frmuserinfo->edt_address->setText(QStringLiteral("010-1234"));
    frmuserinfo->edt_email->setText(QStringLiteral("北京"));
    prompts.expect(PromptKind::Information, QStringLiteral("保存完毕！"), QStringLiteral("信息"));
    frmuserinfo->btnsave->click();
    frmuserinfo->btnclose->click();
    EXPECT_EQ(FRMfuncpub().CompanyName, QStringLiteral("O'Brien 食堂"));
    EXPECT_EQ(FRMfuncpub().CompanyAddress, QStringLiteral("010-1234"));
    EXPECT_EQ(FRMfuncpub().CompanyEmail, QStringLiteral("北京"));
}

class ScreenLockTest : public ProgramTest {};

TEST_P(ScreenLockTest, OnlyTheAdministratorsPasswordAndEnterUnlock)
{
    logInAsAdministrator();
    main->show();
    main->item(QStringLiteral("N40"))->trigger();
    ASSERT_FALSE(frmsdpm.isNull());
    QPointer<tfrmsdpm> lock = frmsdpm.data();
    EXPECT_TRUE(lock->isModal());
    const std::function<void()> attempts[] = {
        [&] { QTest::keyClick(lock->edt1, Qt::Key_Escape); },
        [&] { QTest::keyClick(lock, Qt::Key_F4, Qt::AltModifier); },
        [&] { lock->close(); },
        [&] { lock->reject(); },
        [&] {
            lock->edt1->setText(QStringLiteral("wrong"));
            QTest::keyClick(lock->edt1, Qt::Key_Return);
        },
        [&] { EXPECT_FALSE(main->close()); },  // the main window stays while locked
    };
    for (const auto& attempt : attempts) {
        attempt();
        ASSERT_FALSE(lock.isNull());
        EXPECT_TRUE(lock->isVisible());
    }
    lock->edt1->setText(QString::fromLatin1(kAdminPassword));
    QTest::keyClick(lock->edt1, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull() || !lock->isVisible());
    EXPECT_FALSE(ScreenLocked());
}

TEST_P(ScreenLockTest, WithoutAStoredHashNothingUnlocks)
{
    logInAsAdministrator();
    FRMfuncpub().AdminPassword.clear();
    main->item(QStringLiteral("N40"))->trigger();
    ASSERT_FALSE(frmsdpm.isNull());
    QTest::keyClick(frmsdpm->edt1, Qt::Key_Return);
    ASSERT_FALSE(frmsdpm.isNull());
    EXPECT_TRUE(frmsdpm->isVisible());
    frmsdpm->edt1->setText(QString::fromLatin1(kAdminPassword));
    QTest::keyClick(frmsdpm->edt1, Qt::Key_Return);
    EXPECT_TRUE(frmsdpm->isVisible());
    delete frmsdpm.data();
}

TESSALY_DB_TEST_SUITE(SystemSetTest);
TESSALY_DB_TEST_SUITE(ScreenLockTest);

// The dialog left open through an outage, as the operator leaves it: it runs modally inside the
// handler of its menu item, and each click in it is an operation of its own.
class SystemSetBehindAProxy : public BehindAProxy<SystemSetTest> {
protected:
    static constexpr const char* kLostConnection = "与数据库服务器的连接已断开，请稍后再试";

    // Runs `drive` in the dialog, opened modally from its menu item.
    void inTheOpenRunner(const std::function<void(tfrmsystemset*)>& drive)
    {
        form->close();  // the fixture's own, shown without its loop
        runner.onModal(QStringLiteral("frmsystemset"), [drive](QDialog& dialog) {
            auto* opened = qobject_cast<tfrmsystemset*>(&dialog);
            ASSERT_NE(opened, nullptr);
            opened->pages->setCurrentIndex(3);
            drive(opened);
            dialog.reject();
        });
        ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N29"))));
    }

    // "执行" with the administrator's password, which runs `sql` and says so.
    void runs(tfrmsystemset* opened, const QString& sql)
    {
        opened->MemoSQL->setPlainText(sql);
        gate(QString::fromLatin1(kAdminPassword));
        prompts.expect(PromptKind::Information, QStringLiteral("SQL语句成功执行！"), QStringLiteral("信息"));
        opened->BitBtn5->click();
        prompts.expectScriptUsedUp();
    }
};

// The server stopped while the dialog is open, and the clock's tick could not open the
// connection again meanwhile: once the server is back, the next "执行" runs without a box.
TEST_P(SystemSetBehindAProxy, TheSqlRunnerOpenThroughAnOutageRunsOnceTheServerIsBack)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    ASSERT_TRUE(main->tmr1->isActive());
    inTheOpenRunner([this](tfrmsystemset* opened) {
        serverAwayPastATickOf(main->tmr1);
        runs(opened, QStringLiteral("CREATE TABLE after_outage (a INTEGER)"));
    });
    EXPECT_TRUE(TableExists(QStringLiteral("after_outage")));
}

// The server's host falls silent while the dialog is open: each "执行" says the connection is
// lost once the connect time-out is over (its own and the password prompt's "确 定", each a
// click of the operator's, wait for it once), and the first once the host answers again runs.
TEST_P(SystemSetBehindAProxy, EachRunAgainstASilentServerWaitsOnceAndTheFirstAfterItRuns)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server that stops answering";
    main->tmr1->stop();  // the clicks alone try the connection
    inTheOpenRunner([this](tfrmsystemset* opened) {
        proxy->SetSilent(true);
        opened->MemoSQL->setPlainText(QStringLiteral("CREATE TABLE during_outage (a INTEGER)"));
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(click);
            gate(QString::fromLatin1(kAdminPassword));
            prompts.expect(PromptKind::Error, QString::fromUtf8(kLostConnection), kHint);
            QElapsedTimer waited;
            waited.start();
            opened->BitBtn5->click();
            EXPECT_LT(waited.elapsed(), 2 * kOneOperationMs);
            prompts.expectScriptUsedUp();
        }
        proxy->SetSilent(false);
        runs(opened, QStringLiteral("CREATE TABLE after_outage (a INTEGER)"));
    });
    EXPECT_FALSE(TableExists(QStringLiteral("during_outage")));
    EXPECT_TRUE(TableExists(QStringLiteral("after_outage")));
}

TESSALY_DB_TEST_SUITE(SystemSetBehindAProxy);
