// Log-in, rights on the main window, the administrator's gate and the password
// form, on both back ends.
#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>

#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "ui/inputpassword.h"
#include "admin/login.h"
#include "app/mainwindow.h"
#include "admin/modipassword.h"
#include "core/query.h"
#include "programtest.h"

namespace {

// Caption that every box in these tests is expected to carry; prompts.expect fails the test when a
// box of the right text comes with another title.
const QString kCaption = QStringLiteral("提示");

// Items expected to stay enabled after every log-in in these tests, whatever the operator's
// rights; each test compares enabledOf with this whole list in this order.
const QStringList kNeverRestricted = {QStringLiteral("btn1"), QStringLiteral("ToolButton11"), QStringLiteral("t7"),
                                      QStringLiteral("btnHelp"), QStringLiteral("ToolButton1"), QStringLiteral("b"),
                                      QStringLiteral("c"), QStringLiteral("d")};

// Every item that a right or the administrator controls.
const QStringList kRestricted = {
    QStringLiteral("mni1"),  QStringLiteral("N29"),   QStringLiteral("N7"),    QStringLiteral("btnt6"),
    QStringLiteral("N48"),   QStringLiteral("N28"),   QStringLiteral("Mnryxx"), QStringLiteral("btnt1"),
    QStringLiteral("N25"),   QStringLiteral("IC1"),   QStringLiteral("btnt5"), QStringLiteral("N39"),
    QStringLiteral("N19"),   QStringLiteral("btnt2"), QStringLiteral("N9"),    QStringLiteral("btnt3"),
    QStringLiteral("btnt4"), QStringLiteral("N47"),   QStringLiteral("N46"),   QStringLiteral("N13"),
    QStringLiteral("M1"),    QStringLiteral("N101"),  QStringLiteral("N100"),  QStringLiteral("N102")};

}  // namespace

// Adds only enabledOf to ProgramTest, which supplies main, prompts, runner, logIn, addOperator and
// the log helpers; the suite macro at the end instantiates every test for each back end that
// backend() reports.
class LoginTest : public ProgramTest {
protected:
    // Returns the names whose action is enabled, in the order of names, so a test can compare the
    // result with EXPECT_EQ against a list written in the same order; a name with no action
    // records a failure naming it and is skipped rather than dereferenced.
    QStringList enabledOf(const QStringList& names)
    {
        QStringList enabled;
        for (const QString& name : names) {
            QAction* action = main->item(name);
            EXPECT_NE(action, nullptr) << name.toStdString();
            if (action && action->isEnabled()) enabled << name;
        }
        return enabled;
    }
};

TEST_P(LoginTest, AdministratorGetsEveryItemAndTheLogRecordsTheLogIn)
{
    // Before any log-in every restricted item is disabled and the main window is still hidden.
    EXPECT_TRUE(enabledOf(kRestricted).isEmpty()) << "before log-in";
    EXPECT_FALSE(main->isVisible());
    logInAsAdministrator();
    // Comparing with the full list also checks that no item is missing, because enabledOf drops
    // disabled names instead of marking them.
    EXPECT_EQ(enabledOf(kRestricted), kRestricted);
    EXPECT_EQ(enabledOf(kNeverRestricted), kNeverRestricted);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(FRMfuncpub().OperatorName, Admin());
    EXPECT_EQ(main->sb->panelText(2), QStringLiteral("当前操作员：[管理员]"));
    // Once the log-in succeeds the dialog's guarded pointer is null again.
    EXPECT_TRUE(frmlogin.isNull());
    // Exactly one row: opening the dialog writes nothing and the log-in is recorded once.
    EXPECT_EQ(logRows(), QStringList{QStringLiteral("管理员:登录系统|系统|管理员")});
}

TEST_P(LoginTest, RightsFollowTheOperatorsRightsText)
{
    // A rights text and the restricted items it should enable, listed in kRestricted's order so
    // the EXPECT_EQ on enabledOf matches.
    struct Case {
        const char* rights;
        QStringList enabled;
    };
    // The first text has a single '1' in its twelfth place and enables four items, so one place
    // can govern several items; the third turns off the first and twelfth places and loses exactly
    // mni1 and those four. No case enables N101, N100 or N102, even where later characters are
    // '1'.
    const Case cases[] = {
        {"000000000001000", {QStringLiteral("btnt4"), QStringLiteral("N47"), QStringLiteral("N46"), QStringLiteral("N13")}},
        {"1", {QStringLiteral("mni1")}},  // shorter than 13: the missing positions are off
        {"011111111110111",
         {QStringLiteral("N29"), QStringLiteral("N7"), QStringLiteral("btnt6"), QStringLiteral("N48"), QStringLiteral("N28"),
          QStringLiteral("Mnryxx"), QStringLiteral("btnt1"), QStringLiteral("N25"), QStringLiteral("IC1"),
          QStringLiteral("btnt5"), QStringLiteral("N39"), QStringLiteral("N19"), QStringLiteral("btnt2"),
          QStringLiteral("N9"), QStringLiteral("btnt3"), QStringLiteral("M1")}},
    };
    // Numbers the operators op1, op2, op3 so each case adds a new name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        const QString name = QStringLiteral("op%1").arg(++n);
        addOperator(name, QStringLiteral("pw"), QString::fromLatin1(c.rights));
        // Each case logs in on top of the previous operator; the second case expects only mni1
        // after the first enabled four items, so a new log-in replaces the earlier rights rather
        // than adding to them.
        logIn(name, QStringLiteral("pw"));
        EXPECT_EQ(enabledOf(kRestricted), c.enabled);
        EXPECT_EQ(enabledOf(kNeverRestricted), kNeverRestricted);
    }
}

TEST_P(LoginTest, ClickingADisabledItemFromCodeGetsNothing)
{
    // This rights text turns on only the first place, so N46, N47, N9 and btnt3 are all disabled.
    addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("100000000000000"));
    logIn(QStringLiteral("clerk"), QStringLiteral("pw"));
    // Counts triggered signals on three disabled items; any path that reaches them despite being
    // disabled would raise it.
    int opened = 0;
    for (const char* name : {"N46", "N47", "N9"})
        QObject::connect(main->item(QString::fromLatin1(name)), &QAction::triggered, [&opened] { ++opened; });
    // The report menu's forwarders and the toolbar buttons reach nothing for this operator.
    EXPECT_FALSE(ClickItem(main->item(QStringLiteral("N46"))));
    EXPECT_FALSE(ClickItem(main->item(QStringLiteral("btnt3"))));
    // Enabled themselves (their menu is what the right disables), they click disabled items.
    main->item(QStringLiteral("N22"))->trigger();
    main->item(QStringLiteral("N23"))->trigger();
    // Zero shows that neither the direct click nor the forwarders reached a disabled item.
    EXPECT_EQ(opened, 0);
}

TEST_P(LoginTest, RefusalsKeepTheDialogOpen)
{
    // Added before the dialog opens so it appears in the name list, then deleted while the dialog
    // is up.
    addOperator(QStringLiteral("gone"), QStringLiteral("pw"), QStringLiteral("1"));
    // One box per click below, in click order. The three-space text gets the empty-password
    // warning, so a text of only spaces counts as empty before any comparison.
    prompts.answer({}, true)
        .expect(PromptKind::Warning, QStringLiteral("用户密码不能为空！"), kCaption)
        .expect(PromptKind::Error, QStringLiteral("密码错误！"), kCaption)
        .expect(PromptKind::Error, QStringLiteral("密码错误！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("数据库中无此操作人员！"), kCaption);
    // OpenForm returns with the modal dialog still up, so the test drives its widgets directly
    // through frmlogin.
    OpenForm(frmlogin, main, Showing::Modal);
    ASSERT_FALSE(frmlogin.isNull());
    Tfrmlogin* dialog = frmlogin.data();
    auto* names = Find<QComboBox>(dialog, QStringLiteral("cbb1"));
    auto* password = Find<QLineEdit>(dialog, QStringLiteral("edt1"));
    auto* logIn = Find<QPushButton>(dialog, QStringLiteral("btn1"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(names->findText(Admin()) >= 0);

    password->setText(QStringLiteral("   "));
    logIn->click();
    password->setText(QStringLiteral("wrong"));
    logIn->click();
    // The password is compared untrimmed.
    password->setText(QString::fromLatin1(kAdminPassword) + QStringLiteral(" "));
    logIn->click();
    // An operator deleted after the dialog filled its list.
    names->setCurrentIndex(names->findText(QStringLiteral("gone")));
    // The ? is bound to the name, removing the operator that is still selected in the list.
    ExecCommand(QStringLiteral("delete from qx where username=?"), {QStringLiteral("gone")});
    password->setText(QStringLiteral("pw"));
    logIn->click();

    dialog->close();  // Alt+F4 is swallowed
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(main->isVisible());
    // The operator name is still the literal it held before the dialog opened, so no refused
    // attempt set it.
    EXPECT_EQ(FRMfuncpub().OperatorName, QStringLiteral("AAXE"));
    // No log row: none of the four attempts counts as a log-in.
    EXPECT_TRUE(logRows().isEmpty());
}

// A start that lost the server after connecting: the dialog opens without operators. While
// the server is away its log-in says that the database cannot be reached; once the server is
// back it reads the operators again and logs in.
TEST_P(LoginTest, OperatorsUnreadAtTheOpeningAreReadAgainAtTheLogIn)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    // Program sessions are refused and the open ones ended before the dialog opens, so it opens
    // with an empty operator list.
    allowProgramSessions(false);
    endProgramSessions();

    const QString away = QStringLiteral("与数据库服务器的连接已断开，请稍后再试");
    // Three boxes in all, counted at the end; the successful log-in after the server returns must
    // add none.
    prompts.expect(PromptKind::Error, away, kCaption).answer({}, true).expect(PromptKind::Error, away, kCaption);
    OpenForm(frmlogin, main, Showing::Modal);
    ASSERT_FALSE(frmlogin.isNull());
    Tfrmlogin* dialog = frmlogin.data();
    EXPECT_EQ(dialog->cbb1->count(), 0);
    dialog->edt1->setText(QString::fromLatin1(kAdminPassword));
    dialog->btn1->click();
    // Every scripted box was used before the server comes back.
    prompts.expectScriptUsedUp();
    EXPECT_TRUE(dialog->isVisible());

    allowProgramSessions(true);
    // The same click, with sessions allowed again, fills the list, selects the administrator and
    // logs in with the password already typed.
    dialog->btn1->click();
    EXPECT_EQ(dialog->cbb1->currentText(), Admin());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(FRMfuncpub().OperatorName, Admin());
    EXPECT_EQ(prompts.shown().size(), 3);
}

// The server away longer than a tick of the main window's clock, which could not open the
// program's connection again meanwhile: the first "登  陆" once it is back logs in without a
// box.
TEST_P(LoginTest, AfterTheServerWasAwayPastAClockTickTheLogInSucceeds)
{
    if (backend() != Backend::PostgreSQL) GTEST_SKIP() << "a server connection that can be lost";
    // Logging in first starts the main window's clock, whose tick the helper below waits past.
    logInAsAdministrator();
    prompts.answer({}, true);  // the clock question
    OpenForm(frmlogin, main, Showing::Modal);
    ASSERT_FALSE(frmlogin.isNull());
    Tfrmlogin* dialog = frmlogin.data();
    ASSERT_EQ(dialog->cbb1->currentText(), Admin());
    serverAwayPastATickOf(main->tmr1);

    // Counting the boxes shown so far lets the check after the click prove it raised none; on
    // failure the last box is printed.
    const qsizetype before = prompts.shown().size();
    dialog->edt1->setText(QString::fromLatin1(kAdminPassword));
    dialog->btn1->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(prompts.shown().size(), before) << prompts.shown().last();
    // Two rows: one from logInAsAdministrator and one from this click.
    EXPECT_EQ(logRows().count(Admin() + QStringLiteral(":登录系统|系统|") + Admin()), 2);  // both log-ins
}

TEST_P(LoginTest, LeavingOrDenyingTheClockEndsTheProgramWithoutTheMainWindow)
{
    // The handler presses btn2 inside the modal dialog, which must request termination and leave
    // the main window hidden.
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) {
        Find<QPushButton>(&dialog, QStringLiteral("btn2"))->click();
    });
    prompts.answer({}, true);
    OpenForm(frmlogin, main, Showing::Modal);
    EXPECT_TRUE(TerminateRequested());
    EXPECT_FALSE(main->isVisible());

    // Clears the request so the second half starts from no termination request.
    ResetTerminateRequest();
    // With the question answered no, the dialog is expected never to be visible when the runner
    // reaches it.
    runner.onModal(QStringLiteral("frmlogin"), [](QDialog& dialog) { EXPECT_FALSE(dialog.isVisible()); });
    prompts.answer({}, false);
    OpenForm(frmlogin, main, Showing::Modal);
    EXPECT_TRUE(TerminateRequested());
    EXPECT_FALSE(main->isVisible());
    // Neither way out writes a log row.
    EXPECT_TRUE(logRows().isEmpty());
}

// Opened by the start-up without an owner, then twice from "用户登陆": each time at the
// size its layout asks for, fixed, in the middle of the desktop.
TEST_P(LoginTest, TheDialogOpensWholeAndCentredEveryTime)
{
    // Owner null once for the start-up opening, then main twice for the menu item N20, so a
    // reopening after a successful log-in is tested too.
    for (QWidget* owner : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(main), static_cast<QWidget*>(main)}) {
        SCOPED_TRACE(owner ? "from the menu" : "at start-up");
        // Each pass scripts its own answer, since every opening asks again.
        prompts.answer({}, true);  // the clock question
        if (owner)
            main->item(QStringLiteral("N20"))->trigger();
        else
            OpenForm(frmlogin, owner, Showing::Modal);
        ASSERT_FALSE(frmlogin.isNull());
        Tfrmlogin* dialog = frmlogin.data();
        EXPECT_TRUE(dialog->isVisible());
        // Equal minimum and maximum sizes mean the user cannot resize it.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed";
        EXPECT_EQ(dialog->size(), dialog->sizeHint());
        EXPECT_GE(dialog->width(), 320);
        EXPECT_GT(dialog->height(), 4 * dialog->edt1->sizeHint().height()) << "not a strip";
        // Distance from the centre of the available desktop area; an offset of (1, 1) gives 2 and
        // passes, (2, 1) gives 3 and fails.
        const QPoint offCentre = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        EXPECT_LE(offCentre.manhattanLength(), 2);
        dialog->edt1->setText(QString::fromLatin1(kAdminPassword));
        dialog->btn1->click();
        EXPECT_FALSE(dialog->isVisible());
        // frmlogin is either null or points at a newer dialog, so the next pass cannot pick up the
        // closed one.
        const bool slotEmptied = frmlogin.isNull() || frmlogin.data() != dialog;
        EXPECT_TRUE(slotEmptied);
    }
}

TEST_P(LoginTest, ASecondLogInClosesThePreviousOperatorsForms)
{
    logInAsAdministrator();
    // A sub window of the previous operator, watched through a QPointer because the second log-in
    // may delete it.
    auto* child = main->img1->addSubWindow(new QWidget);
    child->show();
    QPointer<QWidget> childWatch = child;
    // A modeless dialog owned by main; the second log-in must hide it too.
    QDialog modeless(main);
    modeless.setObjectName(QStringLiteral("frmsomething"));
    modeless.show();
    // Twelve characters with the twelfth on: N101 must still be off for this operator.
    addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000000000001"));
    logIn(QStringLiteral("clerk"), QStringLiteral("pw"));
    // Runs pending deleteLater calls so a sub window scheduled for deletion is gone before the
    // check; deleted or hidden both pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(childWatch.isNull() || !childWatch->isVisible());
    EXPECT_FALSE(modeless.isVisible());
    EXPECT_FALSE(main->item(QStringLiteral("N101"))->isEnabled());
    EXPECT_EQ(main->sb->panelText(2), QStringLiteral("当前操作员：[clerk]"));
}

TEST_P(LoginTest, AdministratorGateFailsClosed)
{
    // Queues a handler for the next password prompt that checks masking, types the text and
    // confirms; each AdminPasswordGate call below is preceded by exactly one such handler.
    auto typeAndConfirm = [this](const QString& typed) {
        runner.onModal(QStringLiteral("frminputpassword"), [typed](QDialog& prompt) {
            auto* edit = Find<QLineEdit>(&prompt, QStringLiteral("edt"));
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(typed);
            Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
        });
    };
    typeAndConfirm(QString::fromLatin1(kAdminPassword));
    EXPECT_TRUE(AdminPasswordGate(main));
    // The typed password is not left in EnteredPassword after the gate opens.
    EXPECT_TRUE(FRMfuncpub().EnteredPassword.isEmpty());
    typeAndConfirm(QStringLiteral("wrong"));
    EXPECT_FALSE(AdminPasswordGate(main));
    // Closed without "确 定", after a correct password was typed: still shut.
    runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) {
        Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(QString::fromLatin1(kAdminPassword));
        prompt.close();
    });
    EXPECT_FALSE(AdminPasswordGate(main));
    // No stored administrator password: nothing opens the gate, not even an empty text.
    FRMfuncpub().AdminPassword.clear();
    typeAndConfirm(QString());
    EXPECT_FALSE(AdminPasswordGate(main));
}

TEST_P(LoginTest, SystemInitialisationOpensOnlyBehindTheGate)
{
    logInAsAdministrator();
    int opened = 0;
    // The hook counts openings instead of showing the real form; it is cleared at the end because
    // this fixture does not reset hooks.
    mainWindowHooks().openSystemInit = [&opened] { ++opened; };
    runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) {
        Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(QStringLiteral("nope"));
        Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
    });
    // A wrong password gives this box and opens nothing.
    prompts.expect(PromptKind::Error, QStringLiteral("密码错误！"), kCaption);
    main->item(QStringLiteral("N102"))->trigger();
    EXPECT_EQ(opened, 0);
    runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) {
        Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(QString::fromLatin1(kAdminPassword));
        Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
    });
    main->item(QStringLiteral("N102"))->trigger();
    EXPECT_EQ(opened, 1);
    mainWindowHooks().openSystemInit = nullptr;
}

TEST_P(LoginTest, PasswordChangeChecksTheOldPasswordAndOpensTheGateAtOnce)
{
    logInAsAdministrator();
    // N100 opens the password form and fills FRMmodipassword.
    main->item(QStringLiteral("N100"))->trigger();
    ASSERT_FALSE(FRMmodipassword.isNull());
    tfrmmodipassword* form = FRMmodipassword.data();
    auto* oldPassword = Find<QLineEdit>(form, QStringLiteral("edt_oldpw"));
    auto* newPassword = Find<QLineEdit>(form, QStringLiteral("edt_newpw"));
    auto* save = Find<QPushButton>(form, QStringLiteral("btnsave"));
    EXPECT_EQ(newPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(save->text(), QStringLiteral("保存(F10)"));

    // One box per save below, in order: wrong old password, a new password of "0", then success
    // with its own caption.
    prompts.expect(PromptKind::Error, QStringLiteral("密码错误！"))
        .expect(PromptKind::Warning, QStringLiteral("新密码不能为0！"))
        .expect(PromptKind::Information, QStringLiteral("修改口令成功！"), QStringLiteral("信息"));
    oldPassword->setText(QStringLiteral("guess"));
    newPassword->setText(QStringLiteral("new-pw"));
    save->click();
    oldPassword->setText(QString::fromLatin1(kAdminPassword));
    newPassword->setText(QStringLiteral("0"));
    save->click();
    newPassword->setText(QStringLiteral("new-pw"));
    save->click();

    // The stored password changes at once: the new one matches and the old one no longer does.
    EXPECT_TRUE(FRMfuncpub().IsAdminPassword(QStringLiteral("new-pw")));
    EXPECT_FALSE(FRMfuncpub().IsAdminPassword(QString::fromLatin1(kAdminPassword)));
    // No clear copy of the password anywhere in the settings row.
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from systemset where systempassword=?"), {QStringLiteral("new-pw")}));
    // The gate accepts the new password in the same run, without a new log-in.
    runner.onModal(QStringLiteral("frminputpassword"), [](QDialog& prompt) {
        Find<QLineEdit>(&prompt, QStringLiteral("edt"))->setText(QStringLiteral("new-pw"));
        Find<QPushButton>(&prompt, QStringLiteral("btnok"))->click();
    });
    EXPECT_TRUE(AdminPasswordGate(main));
    // Closing the form empties FRMmodipassword.
    Find<QPushButton>(form, QStringLiteral("btnclose"))->click();
    EXPECT_TRUE(FRMmodipassword.isNull());
}

TESSALY_DB_TEST_SUITE(LoginTest);
