// The loss, unlock and blacklist pushes of the terminal choice dialog, opened through the
// open functions the program hands to the account list and the blacklist, against simulated
// terminals on TCP, the serial line and the wireless server.
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "card_push_fixture.h"
#include "core/clock.h"
#include "terminals/cardpush.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

const QString kLoss = Q("选择要挂失的机号");
const QString kUnlock = Q("选择要解挂的机号");
const QString kBlacklistOne = Q("选择要提交黑名单的机号");
const QString kBlacklistAll = Q("选择要提交所有黑名单的机号");

QStringList Items(const QListWidget* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->item(i)->text();
    return items;
}

// Moves exactly `numbers` (in this order) into the chosen list, the rest out of it.
void Choose(tfrmselectjh& form, const QStringList& numbers)
{
    form.SpeedButton8->click();
    for (const QString& number : numbers) {
        const QList<QListWidgetItem*> found = form.lbjh1->findItems(number, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << number.toStdString();
        form.lbjh1->setCurrentItem(found.front());
        form.SpeedButton1->click();
    }
}

// Presses "提交" and serves the window until the push has ended.
void Push(tfrmselectjh& form)
{
    form.BitBtn1->click();
    ASSERT_TRUE(WaitFor([&form] { return !form.IsPushing(); }, 60000));
}

}  // namespace

TEST(CardNumberBytes, AreTheNumberInThreeBytesMostSignificantFirst)
{
    struct Case {
        const char* rfkh;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"000123", QByteArray("\x00\x00\x7B", 3)},
        {" 999999 ", QByteArray("\x0F\x42\x3F", 3)},
        {"16777215", QByteArray("\xFF\xFF\xFF", 3)},
        {"16777216", std::nullopt},
        {"12A456", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardNumberBytes(QString::fromLatin1(c.rfkh)), c.bytes) << c.rfkh;
}

TEST(PushModeOfCaption, NamesTheModeByTheOpenersCaption)
{
    EXPECT_EQ(PushModeOfCaption(kLoss), TerminalPushMode::PushLoss);
    EXPECT_EQ(PushModeOfCaption(kUnlock), TerminalPushMode::PushUnlock);
    EXPECT_EQ(PushModeOfCaption(kBlacklistOne), TerminalPushMode::PushBlacklist);
    EXPECT_EQ(PushModeOfCaption(kBlacklistAll), TerminalPushMode::PushAllBlacklist);
    EXPECT_EQ(PushModeOfCaption(Q("选择要设置的机号")), TerminalPushMode::SetTargets);
    EXPECT_EQ(PushModeOfCaption(Q("选择机号")), TerminalPushMode::None);
}

// The dialog as the account list and the blacklist open it, through the open functions the
// program hands in (app/collectionpanel.cpp).
class CardPushTest : public CardPushFixture {
protected:
    void SetUp() override
    {
        CardPushFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        t001 = rig->AddTcpTerminal(1);
        // 002 is registered on a line that gives no link: it is never told.
        ExecCommand("INSERT INTO jhsz (jh, NetType, NetNo, wz, lx) VALUES ('002', ?, 'XYZ', '', ?)",
                    {Q("串口通信"), Q("主机设备")});
        t003 = rig->AddWirelessTerminal(3);
        t004 = rig->AddSerialTerminal(4);
        UseRigLinks();
    }

    bool Blacklisted(termsim::TerminalId terminal, std::uint32_t card)
    {
        return rig->sim().state(terminal).blacklist.count(card) == 1;
    }
    // Opens the dialog through the program's hook; `drive` works it while it is shown.
    void OpenAccountPush(const QString& caption, const std::function<void(tfrmselectjh&)>& drive)
    {
        runner.onModal(QStringLiteral("frmselectjh"), [&drive](QDialog& dialog) { drive(static_cast<tfrmselectjh&>(dialog)); });
        mainWindowHooks().openCardPush(nullptr, caption, 7);
    }
    QString State() { return QueryScalar("SELECT rfzt FROM ryxx WHERE ryid = 7"); }
    QString Pending(const char* table) { return QueryScalar(QStringLiteral("SELECT jh FROM %1 WHERE ryid = 7").arg(table)); }
    int Rows(const QString& sql) { return QueryScalar(sql).toInt(); }

    termsim::TerminalId t001 = -1, t003 = -1, t004 = -1;
};

TEST_P(CardPushTest, LossLeavesTheUntoldTerminalsPendingAndARefusedStoreChangesNothing)
{
    prompts.expect(PromptKind::Warning, Q("提交挂失卡完毕,其中002,004号机提交失败"), Q("提示"));
    OpenAccountPush(kLoss, [](tfrmselectjh& form) {
        EXPECT_EQ(Items(form.lbjh2), (QStringList{"001", "002", "003", "004"}));
        EXPECT_FALSE(form.lbjh2->isEnabled());
        Choose(form, {"001", "002", "003"});
        Push(form);
    });
    EXPECT_EQ(State(), "97");
    EXPECT_EQ(Pending("gswcg"), "002,004");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd WHERE rfkh = '000123' AND ryid = 7"), 1);
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr = '000123(提交挂失不完全成功,002,004号机提交失败)'")), 1);
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr = '000123(加入黑名单)'")), 1);
    EXPECT_TRUE(Blacklisted(t001, 123));
    EXPECT_TRUE(Blacklisted(t003, 123));
    EXPECT_FALSE(Blacklisted(t004, 123));

    // Again: the dialog offers exactly the pending terminals; 004 takes the card, but the
    // pending list refuses the new row, so the account and the lists stay as they were.
    CreateRefusingTrigger(QStringLiteral("refuse_pending"), QStringLiteral("INSERT"), QStringLiteral("gswcg"));
    prompts.expect(PromptKind::Error, {}, Q("提示"));
    OpenAccountPush(kLoss, [](tfrmselectjh& form) {
        EXPECT_EQ(Items(form.lbjh2), (QStringList{"002", "004"}));
        Push(form);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.BitBtn1->isEnabled());
        form.close();
    });
    EXPECT_TRUE(prompts.shown().last().text.contains(QStringLiteral("refused")));
    EXPECT_TRUE(Blacklisted(t004, 123));
    EXPECT_EQ(State(), "97");
    EXPECT_EQ(Pending("gswcg"), "002,004");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd"), 1);
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr LIKE '000123(%'")), 2);
}

TEST_P(CardPushTest, LossThatReachesNoTerminalChangesNothingAndKeepsTheDialogOpen)
{
    prompts.expect(PromptKind::Error, Q("提交挂失全部失败！"), Q("警告"));
    OpenAccountPush(kLoss, [](tfrmselectjh& form) {
        Choose(form, {"002"});
        Push(form);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.lbjh2->isEnabled());
        EXPECT_EQ(form.pb->value(), 0);
        form.close();
    });
    EXPECT_EQ(State(), "32");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM gswcg"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd"), 0);
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr = '000123(提交挂失全部失败)'")), 1);
}

TEST_P(CardPushTest, UnlockToEveryTerminalTakesOnlyTheCurrentCardOffTheBlacklist)
{
    ExecCommand("UPDATE ryxx SET rfzt = 97 WHERE ryid = 7");
    ExecCommand("INSERT INTO gswcg (ryid, jh) VALUES (7, '002')");
    ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES ('000123', 7, ?)", {QDateTime::currentDateTime()});
    // An earlier lost card of the same account stays blocked.
    ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES ('000100', 7, ?)", {QDateTime::currentDateTime()});
    ExecCommand("DELETE FROM jhsz WHERE jh = '002'");

    // The pending terminal has left the register: opening settles the loss and shows nothing.
    mainWindowHooks().openCardPush(nullptr, kLoss, 7);
    EXPECT_TRUE(frmselectjh.isNull());
    EXPECT_EQ(State(), "96");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM gswcg"), 0);

    prompts.expect(PromptKind::Information, Q("操作完毕,提交全部成功！"), Q("信息"));
    OpenAccountPush(kUnlock, [](tfrmselectjh& form) {
        EXPECT_EQ(Items(form.lbjh2), (QStringList{"001", "003", "004"}));
        Push(form);
    });
    EXPECT_EQ(State(), "32");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM jgwcg"), 0);
    EXPECT_EQ(QueryScalar("SELECT rfkh FROM hmd"), "000100");
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr IN ('000123(提交解挂全部成功)', '000123(退出黑名单)')")), 2);
}

TEST_P(CardPushTest, UnlockWithAnUntoldTerminalStaysPending)
{
    ExecCommand("UPDATE ryxx SET rfzt = 96 WHERE ryid = 7");
    ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES ('000123', 7, ?)", {QDateTime::currentDateTime()});
    prompts.expect(PromptKind::Warning, Q("操作完毕,其中002号机提交失败"), Q("提示"));
    OpenAccountPush(kUnlock, [](tfrmselectjh& form) { Push(form); });
    EXPECT_EQ(State(), "33");
    EXPECT_EQ(Pending("jgwcg"), "002");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd"), 1);
}

// The outcome is committed, but the log refuses its rows: the outcome is shown with the log's
// error, and the dialog closes as after any stored outcome.
TEST_P(CardPushTest, ALogRowRefusedAfterTheCommitShowsTheOutcomeAndCloses)
{
    struct Case {
        const QString caption;
        int stateBefore;
        const char* outcome;  // the message before the log's error
        const char* stateAfter;
        int hmdRows;
    };
    const Case cases[] = {
        {kLoss, 32, "提交挂失卡完毕,其中002,004号机提交失败", "97", 1},
        {kUnlock, 96, "操作完毕,其中002,004号机提交失败", "33", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        ExecCommand("UPDATE ryxx SET rfzt = ? WHERE ryid = 7", {c.stateBefore});
        CreateRefusingTrigger(QStringLiteral("refuse_log"), QStringLiteral("INSERT"), QStringLiteral("log"));
        prompts.expect(PromptKind::Warning, {}, Q("提示"));
        bool openAfter = true;
        OpenAccountPush(c.caption, [&openAfter](tfrmselectjh& form) {
            Choose(form, {"001", "003"});
            Push(form);
            openAfter = form.isVisible();
        });
        DropRefusingTrigger(QStringLiteral("refuse_log"), QStringLiteral("log"));
        ASSERT_FALSE(prompts.shown().isEmpty());
        const QString text = prompts.shown().last().text;
        EXPECT_TRUE(text.startsWith(Q(c.outcome) + Q("\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("refused"))) << text.toStdString();
        EXPECT_FALSE(openAfter);
        EXPECT_EQ(State(), c.stateAfter);
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd"), c.hmdRows);
    }
}

TEST_P(CardPushTest, BlacklistPushesOneEntryOrEveryEntry)
{
    for (const char* card : {"000123", "000200", "000300"})
        ExecCommand("INSERT INTO hmd (rfkh, ryid, sj) VALUES (?, 7, ?)", {QString::fromLatin1(card), QDateTime::currentDateTime()});

    prompts.expect(PromptKind::Warning, Q("提交黑名单完毕,其中002号机提交失败"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        EXPECT_TRUE(form.lbjh2->isEnabled());
        Choose(form, {"001", "002"});
        Push(form);
    });
    mainWindowHooks().openBlacklistPush(nullptr, kBlacklistOne, QStringLiteral("000200"));
    EXPECT_TRUE(Blacklisted(t001, 200));
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr = '000200(提交黑名单不完全成功,002号机提交失败)'")), 1);

    // Every entry to a terminal without a link: an error box per card, one after another,
    // each card's log row written before the next card is pushed, then the closing note. (The
    // clock ticks a second a call, so the log rows' times give their order.)
    auto tick = std::make_shared<int>(0);
    SetClock([tick] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs((*tick)++); });
    for (int i = 0; i < 3; ++i)
        prompts.expect(PromptKind::Error, Q("提交黑名单全部失败！"), Q("警告"));
    prompts.expect(PromptKind::Information, Q("提交黑名单完毕，请查看日志是否有黑名单提交失败！"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        Choose(form, {"002"});
        Push(form);
    });
    mainWindowHooks().openBlacklistPush(nullptr, kBlacklistAll, {});
    ResetClock();
    EXPECT_EQ(prompts.deepestNesting(), 1);  // no box opened while another was up
    QSqlQuery log = NewDMQuery();
    RunSQL(log, Q("SELECT nr FROM log WHERE nr LIKE '%(提交黑名单全部失败)' ORDER BY sjrq"), true);
    QStringList rows;
    while (log.next()) rows << log.value(0).toString();
    EXPECT_EQ(rows, (QStringList{Q("000123(提交黑名单全部失败)"), Q("000200(提交黑名单全部失败)"), Q("000300(提交黑名单全部失败)")}));

    // Every entry to the terminals that answer.
    prompts.expect(PromptKind::Information, Q("提交黑名单完毕，请查看日志是否有黑名单提交失败！"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        Choose(form, {"003", "004"});
        Push(form);
    });
    mainWindowHooks().openBlacklistPush(nullptr, kBlacklistAll, {});
    for (termsim::TerminalId t : {t003, t004})
        EXPECT_EQ(rig->sim().state(t).blacklist, (std::set<std::uint32_t>{123, 200, 300}));
    EXPECT_EQ(Rows(Q("SELECT COUNT(*) FROM log WHERE nr LIKE '%(提交黑名单全部成功)'")), 3);
}

// The push acts on the account as the dialog read it: changed before 提交, nothing is pushed;
// changed while the terminals are told, the outcome is not stored over the other change.
TEST_P(CardPushTest, AnAccountChangedElsewhereIsNotPushedOrNotStored)
{
    prompts.expect(PromptKind::Warning, Q("帐户已被其他工作站修改"));
    OpenAccountPush(kLoss, [](tfrmselectjh& form) {
        ExecCommand("UPDATE ryxx SET rfkh = '000124' WHERE ryid = 7");  // replaced elsewhere
        Choose(form, {"001"});
        form.BitBtn1->click();
        EXPECT_FALSE(form.IsPushing());
        EXPECT_TRUE(form.BitBtn1->isEnabled());
        form.close();
    });
    EXPECT_TRUE(rig->sim().state(t001).blacklist.empty());
    EXPECT_EQ(State(), "32");

    ExecCommand("UPDATE ryxx SET rfkh = '000123' WHERE ryid = 7");
    prompts.expect(PromptKind::Error, Q("帐户已被其他工作站修改"), Q("提示"));
    OpenAccountPush(kLoss, [](tfrmselectjh& form) {
        Choose(form, {"001"});
        form.BitBtn1->click();
        ExecCommand("UPDATE ryxx SET rfzt = 97 WHERE ryid = 7");  // another workstation's loss
        ASSERT_TRUE(WaitFor([&form] { return !form.IsPushing(); }, 60000));
        EXPECT_TRUE(form.isVisible());
        form.close();
    });
    EXPECT_TRUE(Blacklisted(t001, 123));
    EXPECT_EQ(State(), "97");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM gswcg"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM hmd"), 0);
}

TEST_P(CardPushTest, NothingChosenIsRefused)
{
    prompts.expect(PromptKind::Warning, Q("请选择待操作的设备号！"), Q("提示"));
    runner.onModal(QStringLiteral("frmselectjh"), [](QDialog& dialog) {
        auto& form = static_cast<tfrmselectjh&>(dialog);
        EXPECT_EQ(Items(form.lbjh1), (QStringList{"001", "002", "003", "004"}));
        form.BitBtn1->click();
        EXPECT_FALSE(form.IsPushing());
        form.close();
    });
    mainWindowHooks().openBlacklistPush(nullptr, kBlacklistOne, QStringLiteral("000123"));
}

TESSALY_DB_TEST_SUITE(CardPushTest);
