// The card replacement form against the reader simulator and a fresh database: a damaged
// card, a lost one, a count card, the refusals, and a database failure after the new card
// was written.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "accounts/grzjk.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "reader/layout.h"
#include "replacement_fixture.h"
#include "terminal/records.h"
#include "terminals/recordstore.h"
#include "terminals/terminalrecord.h"
#include "writelock.h"

namespace {

// The line the program makes of a terminal's record.
RecordTextLine SaleLine(const termsim::TerminalRecord& record)
{
    const termsim::RecordBytes bytes = record.toBytes();
    return *BuildRecordLine(TerminalRecord::Decode(bytes));
}

TEST_P(ReplacementTest, ADamagedCardIsReplacedUnderItsNumberWithItsBalancesAndCounter)
{
    FRMfuncpub().ReplaceFee = Money::FromYuan(10);
    addAccount({.ryid = 1, .cardNo = 123, .cash = 8000, .subsidy = 1000, .counter = 7});
    placeBlankCard();
    TestSelection list(1);
    tFRmhk* form = open(list);
    EXPECT_EQ(form->edthkyy->text(), QStringLiteral("卡损坏"));
    EXPECT_EQ(form->edthkjf->text(), QStringLiteral("10"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("正常卡"));
    EXPECT_TRUE(form->edtnewrfkh->isHidden());
    EXPECT_TRUE(form->btn->isHidden());
    prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
    form->btnselectbmmc->click();
    flushClosedForms();
    EXPECT_EQ(FRMhk.data(), nullptr);  // closed
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 8000, 1000, 7}));
    expectReconciled(1);
    expectLifecycleInvariants();
    EXPECT_EQ(list.changed, QList<qint64>{1});
    QSqlQuery hk = NewDMQuery();
    RunSQL(hk, QStringLiteral("SELECT ryid, oldrfkh, newrfkh, hkyy, hkje, hkjf FROM hk"), true);
    ASSERT_TRUE(hk.next());
    EXPECT_EQ(hk.value(0).toInt(), 1);
    EXPECT_EQ(TextValue(hk, QStringLiteral("oldrfkh")), QStringLiteral("000123"));
    EXPECT_EQ(TextValue(hk, QStringLiteral("newrfkh")), QStringLiteral("000123"));
    EXPECT_EQ(TextValue(hk, QStringLiteral("hkyy")), QStringLiteral("卡损坏"));
    EXPECT_EQ(MoneyValue(hk, 4).ToText(), QStringLiteral("80"));
    EXPECT_EQ(MoneyValue(hk, 5).ToText(), QStringLiteral("10"));
    QSqlQuery fee = NewDMQuery();
    RunSQL(fee, QStringLiteral("SELECT rfkh, xfzl, xffs, xfje, rfye, bs, xfjh, sky FROM lssj"), true);
    ASSERT_TRUE(fee.next());
    EXPECT_EQ(TextValue(fee, QStringLiteral("xfzl")), QStringLiteral("增款"));
    EXPECT_EQ(TextValue(fee, QStringLiteral("xffs")), QStringLiteral("换卡交费"));
    EXPECT_EQ(MoneyValue(fee, 3).ToText(), QStringLiteral("10"));
    EXPECT_EQ(MoneyValue(fee, 4).ToText(), QStringLiteral("80"));
    EXPECT_EQ(fee.value(5).toInt(), 7);
    EXPECT_EQ(fee.value(6).toInt(), 0);
    EXPECT_FALSE(fee.next());
    EXPECT_EQ(one(QStringLiteral("SELECT nr FROM log WHERE lb = ?"), {QStringLiteral("帐户")}),
              QStringLiteral("000123(换卡成功,旧卡号:000123,换卡原因卡损坏)"));
}

TEST_P(ReplacementTest, ALostCardGetsTheNextNumberAndItsOldNumberStaysBlacklisted)
{
    addAccount({.ryid = 1, .cardNo = 57, .state = 96, .cash = 500, .counter = 3});
    ExecCommand(QStringLiteral("INSERT INTO hmd (rfkh, ryid) VALUES ('000057', 1)"));
    placeBlankCard();
    TestSelection list(1);
    tFRmhk* form = open(list);
    EXPECT_EQ(form->edthkyy->text(), QStringLiteral("卡丢失"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("挂失卡"));
    EXPECT_EQ(form->edtnewrfkh->text(), QStringLiteral("000058"));
    EXPECT_FALSE(form->edtnewrfkh->isHidden());
    form->edthkjf->clear();  // an emptied fee is 0: no fee row, hk with fee 0
    prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"));
    form->btnselectbmmc->click();
    EXPECT_EQ(cardOnReader(), (CardBalances{58, 500, 0, 3}));
    expectReconciled(1);
    expectLifecycleInvariants();
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = 1")), QStringLiteral("32"));
    EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM hmd")), QStringLiteral("000057"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT hkjf FROM hk WHERE oldrfkh = '000057' AND newrfkh = '000058' AND hkyy = ?"),
                  {QStringLiteral("卡丢失")})
                  .toDouble(),
              0.0);
    EXPECT_EQ(one(QStringLiteral("SELECT nr FROM log")), QStringLiteral("000058(换卡成功,旧卡号:000057,换卡原因卡丢失)"));
}

TEST_P(ReplacementTest, ACountCardCarriesItsCountsUnderLevelK)
{
    addAccount({.ryid = 1, .cardNo = 321, .cardType = kCountCard, .cash = 25, .counter = 2});
    ExecCommand(QStringLiteral("UPDATE ryxx SET LimitMoney = 3, blje = 1"));
    placeBlankCard();
    TestSelection list(1);
    tFRmhk* form = open(list);
    EXPECT_EQ(form->edtLeave->text(), QStringLiteral("K"));
    EXPECT_EQ(form->lblLimit->text(), QStringLiteral("每日限次："));
    form->edthkjf->setText(QStringLiteral("0"));
    prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"));
    form->btnselectbmmc->click();
    EXPECT_EQ(cardOnReader(), (CardBalances{321, 25, 0, 2}));
    const readersim::CardView view = readersim::readLayout(*reader_.card(), kSector);
    EXPECT_EQ(view.level, 'K');
    EXPECT_EQ(view.dailyLimit, 3u);
    EXPECT_EQ(view.reserve, 1u);
    expectReconciled(1);
    EXPECT_EQ(one(QStringLiteral("SELECT hkje FROM hk")).toDouble(), 25.0);
}

// Each refusal leaves the card on the reader and the database as they were.
TEST_P(ReplacementTest, RefusalsLeaveCardAndDatabaseUntouched)
{
    addAccount({.ryid = 2, .cardNo = 58});
    addAccount({.ryid = 3, .cardNo = 90});
    addAccount({.ryid = 1, .cardNo = 57, .state = 96});
    ExecCommand(QStringLiteral("INSERT INTO hmd (rfkh, ryid) VALUES ('000059', 9)"));
    const readersim::Card issued = cards_.at(2);
    const struct {
        const char* number;
        const char* fee;
        bool yes;
        bool blank;
        const char* level;
        const char* warning;
    } cases[] = {
        {"", "10", true, true, "A", "新卡号不能为空！"},
        {"0", "10", true, true, "A", "新卡号不能为0！"},
        {"000000", "10", true, true, "A", "新卡号不能为0！"},
        {"12345", "10", true, true, "A", "卡号位数不正确,必须是6位"},
        {"000058", "10", true, true, "A", "该卡号已被使用，操作不允许"},
        {"000059", "10", true, true, "A", "该卡号已是黑名单，操作不允许"},
        {"000060", "10", true, false, "A", "该卡已有信息，操作不允许"},
        {"000060", "1..", true, true, "A", "金额格式错误"},
        {"000060", "10", true, true, "", "卡级别不能为空"},
        {"000060", "10", false, true, "A", nullptr},
    };
    const int logRows = count(QStringLiteral("SELECT COUNT(*) FROM log"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning ? c.warning : "No");
        ExecCommand(QStringLiteral("UPDATE ryxx SET UserGB = ? WHERE ryid = 1"), {QString::fromUtf8(c.level)});
        if (c.blank)
            placeBlankCard();
        else
            reader_.placeCard(issued);
        const readersim::Card before = *reader_.card();
        TestSelection list(1);
        tFRmhk* form = open(list);
        form->edtnewrfkh->setText(QString::fromUtf8(c.number));
        form->edthkjf->setText(QString::fromUtf8(c.fee));
        prompts.answer(kQuestion, c.yes);
        if (c.warning) prompts.expect(PromptKind::Warning, QString::fromUtf8(c.warning), QStringLiteral("提示"));
        form->btnselectbmmc->click();
        EXPECT_EQ(FRMhk.data(), form);  // stays open
        EXPECT_TRUE(*reader_.card() == before);
        EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000057"));
        EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = 1")), QStringLiteral("96"));
        EXPECT_TRUE(list.changed.isEmpty());
        delete form;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), logRows);
}

// The database does not take the replacement: the new card is cleared again while it lies on
// the reader; when even that fails, the card is named in the local file.
TEST_P(ReplacementTest, ADatabaseFailureAfterTheCardWriteClearsTheNewCard)
{
    InstallDatabaseSwitch(backend());
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    addAccount({.ryid = 1, .cardNo = 57, .state = 96, .cash = 500, .counter = 3});
    const int logRows = count(QStringLiteral("SELECT COUNT(*) FROM log"));
    SetDatabaseDown(true);
    Prompter* scripted = SetPrompter(&prompter);
    for (const bool clearFails : {false, true}) {
        SCOPED_TRACE(clearFails ? "the clearing fails" : "the card is cleared");
        prompter.prompts.clear();
        placeBlankCard();
        TestSelection list(1);
        tFRmhk* form = open(list);
        // SetMacPW and a blank read (2), OpenCard (8), SetMacPW and the read of the new card
        // (1 + 7), then ClearCard, which fails at its first transaction with nothing wiped.
        if (clearFails) reader_.injectFault(2 + 8 + 1 + 7 + 1, {readersim::Fault::ErrorReply});
        form->btnselectbmmc->click();
        reader_.clearFaults();
        ASSERT_EQ(prompter.prompts.size(), 2) << prompter.Texts().join(QLatin1Char('|')).toStdString();
        const QString error = prompter.prompts.at(1).text;
        if (clearFails) {
            EXPECT_TRUE(error.startsWith(
                QStringLiteral("卡片已写入，但数据库保存失败：卡号000058，换卡，金额5，记录序号3，卡片未能清除，请收回此卡。")))
                << error.toStdString();
            EXPECT_EQ(cardOnReader().cardNo, 58);
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("换卡失败，新卡已清除："))) << error.toStdString();
            expectBlankCard();
        }
        EXPECT_EQ(FRMhk.data(), form);
        EXPECT_TRUE(list.changed.isEmpty());
        delete form;
    }
    SetPrompter(scripted);
    EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM ryxx")), QStringLiteral("000057"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), logRows);
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" 卡号000058，换卡，金额5，记录序号3，卡片未能清除，请收回此卡")));
}

// Another workstation gives the new number to an account between the form's check and its
// write (a trigger does it as the account is updated): the unique card number refuses the
// replacement, and the new card is cleared again.
TEST_P(ReplacementTest, ANumberTakenMeanwhileFailsTheReplacementAndClearsTheNewCard)
{
    addAccount({.ryid = 1, .cardNo = 57, .state = 96, .cash = 500, .counter = 3});
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER taken BEFORE UPDATE OF rfkh ON ryxx WHEN NEW.ryid = 1 BEGIN "
                                   "INSERT INTO ryxx (ryid, rfzt, rfkh) VALUES (99, 32, NEW.rfkh); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION taken() RETURNS trigger AS $$ BEGIN IF NEW.ryid = 1 THEN "
                                   "INSERT INTO ryxx (ryid, rfzt, rfkh) VALUES (99, 32, NEW.rfkh); END IF; RETURN NEW; END $$ "
                                   "LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER taken BEFORE UPDATE ON ryxx FOR EACH ROW EXECUTE FUNCTION taken()"));
    }
    placeBlankCard();
    TestSelection list(1);
    tFRmhk* form = open(list);
    EXPECT_EQ(form->edtnewrfkh->text(), QStringLiteral("000058"));
    EXPECT_EQ(form->edtnewrfkh->maxLength(), 6);
    // The database's own words go to the log, not to the operator.
    prompts.answer(kQuestion, true).expect(PromptKind::Error, QStringLiteral("换卡失败，新卡已清除：数据与已有记录冲突"), QStringLiteral("提示"));
    form->btnselectbmmc->click();
    expectBlankCard();
    EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000057"));
    EXPECT_EQ(one(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = 1")), QStringLiteral("96"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 1);  // the trigger's row went with the rollback
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
    EXPECT_TRUE(list.changed.isEmpty());
}

// A damaged card's replacement whose new card is taken off the reader part-way: the operator
// is told what the card may hold and to take it back, and the line goes to the local file. The
// account's own number is held by no operation, so the replacement on a blank card then
// succeeds.
TEST_P(ReplacementTest, ADamagedCardsReplacementTakenOffPartWayCanBeDoneAgainOnABlankCard)
{
    const QString file = home() + QString::fromUtf8(kCardWriteFailureFile);
    QFile::remove(file);
    addAccount({.ryid = 1, .cardNo = 123, .cash = 8000, .subsidy = 1000, .counter = 7});
    TestSelection list(1);
    const QString line = QStringLiteral("卡号000123，换卡，金额80，记录序号7，卡片未能清除，请收回此卡");
    constexpr int kOpenCardTransactions = 8;
    for (int k = 1; k < kOpenCardTransactions; ++k) {
        SCOPED_TRACE(testing::Message() << "taken off after transaction " << k);
        placeBlankCard();
        tFRmhk* form = open(list);
        // SetMacPW and a blank read (2), then k transactions of OpenCard.
        reader_.swapCardAfter(2 + k, std::nullopt);
        prompts.answer(kQuestion, true)
            .expect(PromptKind::Error, QStringLiteral("换卡失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                    QStringLiteral("错误"));
        form->btnselectbmmc->click();
        delete form;
    }
    QFile named(file);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(named.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), kOpenCardTransactions - 1);
    for (const QString& written : lines) EXPECT_TRUE(written.endsWith(QLatin1Char(' ') + line)) << written.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);

    placeBlankCard();
    tFRmhk* form = open(list);
    prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
    form->btnselectbmmc->click();
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 8000, 1000, 7}));
    expectReconciled(1);
}

// Two workstations replace one damaged card, each holding the account's own number for its
// card write. The second is refused before its card while the first's card write is in
// progress, when the first was recorded while the second's form was open, and when the
// first commits (storing its replacement and releasing its hold) while the second waits to
// hold the number.
TEST_P(ReplacementTest, ADamagedCardReplacedElsewhereMeanwhileIsNotReplacedTwice)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 8000, .subsidy = 1000, .counter = 7});
    const QString otherReplacement = QStringLiteral(
        "INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (1, '000123', '000123', '卡损坏', "
        "'2026-12-13 08:00:00', 80, 0)");
    const QString otherHolds =
        QStringLiteral("INSERT INTO CardOps (OpId, Kind, rfkh, HeldNo, HeldAccount, Workstation, BeginTime, Done) "
                       "VALUES ('00000000000000e1', '换卡', '000123', '000123', 1, '%1', '2026-12-13 08:00:00', 0)")
            .arg(kOtherWorkstation);
    const QString otherStores =
        QStringLiteral("UPDATE CardOps SET Done = 1, HeldNo = NULL, HeldAccount = NULL WHERE OpId = '00000000000000e1'");
    TestSelection list(1);
    placeBlankCard();
    const readersim::Card blank = *reader_.card();
    const auto refused = [&](const QString& warning, const std::function<void(tFRmhk*)>& meanwhile) {
        tFRmhk* form = open(list);
        prompts.answer(kQuestion, true).expect(PromptKind::Warning, warning, QStringLiteral("提示"));
        meanwhile(form);
        EXPECT_TRUE(*reader_.card() == blank) << "the card was written";
        delete form;
    };

    ExecCommand(otherHolds);
    refused(RefusedByHeldOwnNumber(QStringLiteral("000123"), QStringLiteral("换卡")),
            [](tFRmhk* form) { form->btnselectbmmc->click(); });
    refused(QStringLiteral("帐户已被其他工作站修改"), [&](tFRmhk* form) {
        WriteLockHolder other(DM_main().link, true, {otherStores, QStringLiteral("UPDATE ryxx SET rfzt = 32 WHERE ryid = 1"), otherReplacement});
        ASSERT_TRUE(other.error().isEmpty()) << other.error().toStdString();
        form->btnselectbmmc->click();
        EXPECT_TRUE(other.programWaited());
        EXPECT_TRUE(other.release()) << other.error().toStdString();
    });
    refused(QStringLiteral("帐户已被其他工作站修改"), [&](tFRmhk* form) {
        ExecCommand(otherReplacement);
        form->btnselectbmmc->click();
    });
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE OpId <> '00000000000000e1'")), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000123"));
}

// Another workstation changed the account after this replacement's card write, so the
// account no longer takes it: nothing of the replacement is to be entered again. The new card
// is cleared while it lies on the reader; one taken off is named to be taken back, and the
// account's number is held by nothing afterwards.
TEST_P(ReplacementTest, AReplacementTheAccountNoLongerTakesIsNeverToBeEnteredAgain)
{
    const QString file = home() + QString::fromUtf8(kCardWriteFailureFile);
    addAccount({.ryid = 1, .cardNo = 123, .cash = 8000, .subsidy = 1000, .counter = 7});
    changeElsewhereOnUpdate(1);
    TestSelection list(1);
    const QString line = QStringLiteral("卡号000123，换卡，金额80，记录序号7，卡片未能清除，请收回此卡");
    const struct {
        const char* name;
        bool takenOff;
        QString error;
        QString caption;
    } cases[] = {
        {"on the reader", false, QStringLiteral("换卡失败，新卡已清除：帐户已被其他工作站修改"), QStringLiteral("提示")},
        {"taken off", true, QStringLiteral("换卡失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
         QStringLiteral("错误")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeBlankCard();
        tFRmhk* form = open(list);
        // SetMacPW and a blank read (2), OpenCard (8): then the card is taken off.
        if (c.takenOff) reader_.swapCardAfter(2 + 8, std::nullopt);
        prompts.answer(kQuestion, true).expect(PromptKind::Error, c.error, c.caption);
        form->btnselectbmmc->click();
        delete form;
        if (!c.takenOff) expectBlankCard();
        EXPECT_EQ(QFile::exists(file), c.takenOff);
    }
    QFile named(file);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(named.readAll()).trimmed().endsWith(QLatin1Char(' ') + line));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
}

// The new card's write is in the journal while the database write waits for another
// workstation, and done once recorded.
TEST_P(ReplacementTest, TheNewCardIsJournalledBeforeItIsWritten)
{
    addAccount({.ryid = 1, .cardNo = 125, .cash = 8000, .subsidy = 1000, .counter = 7});
    placeBlankCard();
    TestSelection list(1);
    tFRmhk* form = open(list);
    prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
    EXPECT_EQ(pressWhileAnotherWrites([form] { form->btnselectbmmc->click(); }),
              QStringList{QStringLiteral("卡号000125，换卡，金额80，记录序号7")});
    EXPECT_EQ(cardOnReader(), (CardBalances{125, 8000, 1000, 7}));
    expectReconciled(1);
}

// A garbled reply to the last OpenCard transaction: the new card is written all the same and
// is cleared again, or named in the local file when even that fails. (A lost reply, which the
// library waits out, is in hk_slow_test.cpp.)
TEST_P(ReplacementTest, ANewCardWrittenDespiteAGarbledReplyIsClearedOrNamed)
{
    replaceWithFailedLastReply(readersim::Fault::BadCrc, false);
    replaceWithFailedLastReply(readersim::Fault::BadCrc, true);
}

// What the form fills in itself: a validity date the card cannot take is refused before the
// card is touched, and past card number 999999 no new number is proposed.
TEST_P(ReplacementTest, NoValidityOrNoNextNumberIsToldBeforeTheCardIsTouched)
{
    addAccount({.ryid = 2, .cardNo = 999999});
    addAccount({.ryid = 1, .cardNo = 57, .state = 96});
    ExecCommand(QStringLiteral("UPDATE ryxx SET LimitTime = NULL WHERE ryid = 1"));
    placeBlankCard();
    const readersim::Card blank = *reader_.card();
    TestSelection list(1);
    prompts.expect(PromptKind::Warning, QStringLiteral("卡号已到999999，无法自动生成新卡号，请手工输入卡号"), QStringLiteral("提示"));
    tFRmhk* form = open(list);
    EXPECT_TRUE(form->edtnewrfkh->text().isEmpty());
    form->edtnewrfkh->setText(QStringLiteral("000058"));
    prompts.answer(kQuestion, true).expect(PromptKind::Warning, QStringLiteral("有效期限无效"), QStringLiteral("提示"));
    form->btnselectbmmc->click();
    EXPECT_TRUE(*reader_.card() == blank);
    EXPECT_EQ(one(QStringLiteral("SELECT rfkh FROM ryxx WHERE ryid = 1")), QStringLiteral("000057"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM hk")), 0);
}

// A card at its counter's end. Once the account's counter leaves the card no room for every
// desk operation (two changes), the replacement card counts from 0 again, and the account's
// counter with it; below that it carries the counter. The new card then takes a deposit and a
// terminal sale, whose records stand apart from the old card's records of the same number and
// counters.
TEST_P(ReplacementTest, ACardAtItsCounterEndIsReplacedByOneCountingFromZero)
{
    FRMfuncpub().ReplaceFee = Money::FromYuan(10);
    const RecordStoreSettings store{QStringLiteral("操作员甲"), 100};
    const struct {
        int counter;
        bool lost;
        int newCounter;
    } cases[] = {{65533, false, 65533}, {65534, false, 0}, {65535, false, 0}, {65535, true, 0}};
    int ryid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << (c.lost ? " lost" : " damaged"));
        ++ryid;
        const int oldNo = 200 + ryid;
        addAccount({.ryid = ryid, .cardNo = oldNo, .state = c.lost ? 96 : 32, .cash = 8000, .counter = c.counter});
        // The old card's second sale, collected long ago.
        const termsim::RecordTime longAgo{2024, 6, 12, 9, 0, 0};
        const RecordTextLine oldSale = SaleLine({7, std::uint32_t(oldNo), longAgo, 7700, 0, 300, 0, 2});
        ASSERT_EQ(StoreRecordBatch(db(), {oldSale}, store).front().outcome, StoreOutcome::Stored);

        placeBlankCard();
        TestSelection list(ryid);
        tFRmhk* form = open(list);
        const int newNo = c.lost ? form->edtnewrfkh->text().toInt() : oldNo;
        prompts.answer(kQuestion, true).expect(PromptKind::Information, QStringLiteral("换卡成功"), QStringLiteral("信息"));
        form->btnselectbmmc->click();
        EXPECT_EQ(cardOnReader(), (CardBalances{newNo, 8000, 0, c.newCounter}));
        EXPECT_EQ(accountInDatabase(ryid), cardOnReader());
        EXPECT_EQ(count(QStringLiteral("SELECT bs FROM lssj WHERE ryid = ? AND xffs = ?"), {ryid, TransactionKind::ReplacementFee}),
                  c.newCounter);
        expectLifecycleInvariants();
        if (c.newCounter != 0) continue;

        // A deposit on the new card takes counter 1.
        OpenPersonalDeposit(nullptr);
        TFRMgrzjk* deposit = FRMgrzjk.data();
        ASSERT_NE(deposit, nullptr);
        deposit->btnReadCard->click();
        deposit->edtje->setText(QStringLiteral("20"));
        prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：100元"));
        deposit->btnSub->click();
        delete FRMgrzjk.data();
        EXPECT_EQ(cardOnReader(), (CardBalances{newNo, 10000, 0, 1}));
        EXPECT_EQ(accountInDatabase(ryid), cardOnReader());

        // A terminal sells on the new card at counter 2, the old sale's; its record is stored,
        // not taken for the old card's, and moves the account on.
        termsim::CardSales sales({{std::uint32_t(newNo), 10000, 1}}, termsim::Today());
        const std::optional<termsim::RecordBytes> sale = sales.next(7);
        ASSERT_TRUE(sale);
        const termsim::TerminalRecord sold = termsim::TerminalRecord::fromBytes(*sale);
        std::optional<readersim::Card> card = reader_.takeCard();
        ASSERT_TRUE(card);
        readersim::writeSpending(*card, kSector, std::int32_t(sold.balance), sold.counter);
        reader_.placeCard(*card);
        const std::vector<StoredRecord> stored = StoreRecordBatch(db(), {SaleLine(sold)}, store);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front().outcome, StoreOutcome::Stored);
        EXPECT_EQ(cardOnReader(), (CardBalances{newNo, int(sold.balance), 0, 2}));
        EXPECT_EQ(accountInDatabase(ryid), cardOnReader());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE rfkh = ? AND bs = 2 AND xffs = ?"),
                        {CardNoText(newNo), QStringLiteral("正常消费")}),
                  c.lost ? 1 : 2);
        // Storing the old card's sale once more still finds it.
        EXPECT_EQ(StoreRecordBatch(db(), {oldSale}, store).front().outcome, StoreOutcome::AlreadyStored);
        EXPECT_EQ(accountInDatabase(ryid), cardOnReader());
    }
}

TESSALY_DB_TEST_SUITE(ReplacementTest);

}  // namespace
