// The personal deposit form against the reader simulator on a pseudo-terminal and a fresh
// database: every operation, its refusals, failed card writes and failed database writes,
// and that card and database agree afterwards.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QRegularExpression>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <filesystem>
#include <memory>

#include "accounts/cardwritefailure.h"
#include "accounts/grzjk.h"
#include "app/mainwindow.h"
#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "core/prompter.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "account_fixture.h"

namespace {

using corvash_test::kPort;
using corvash_test::kBaud;

// Transactions of ReadCardBasic on an issued card.
constexpr int kReadTransactions = 7;

class DepositFormTest : public AccountFormTest {
protected:
    void TearDown() override
    {
        if (FRMgrzjk) delete FRMgrzjk.data();
        AccountFormTest::TearDown();
    }

    TFRMgrzjk* openAndRead()
    {
        OpenPersonalDeposit(nullptr);
        TFRMgrzjk* form = FRMgrzjk.data();
        EXPECT_NE(form, nullptr);
        form->btnReadCard->click();
        return form;
    }
    // Pays 12.5 in on card 000123 (counter 3, 10 yuan) while the database does not take the
    // record: the card is written, the database is not, and the operator is told.
    void payInWhileTheRecordFails(TFRMgrzjk* form)
    {
        choose(form, QStringLiteral("现金交费"), QStringLiteral("12.5"));
        prompts.expect(PromptKind::Error,
                       QStringLiteral("卡片已写入，但数据库保存失败：卡号000123，现金交费，金额12.5，记录序号4。"
                                      "已记入本机文件卡片未入库记录.txt，请据此补录。"),
                       QStringLiteral("错误"));
        form->btnSub->click();
        EXPECT_EQ(cardOnReader(), (CardBalances{123, 2250, 0, 4}));
        EXPECT_EQ(accountInDatabase(1), (CardBalances{123, 1000, 0, 3}));
    }
    // Reads the card again and pays `amount` in, which succeeds with the cash `balance`.
    void depositInCashAgain(TFRMgrzjk* form, const QString& amount, const QString& balance)
    {
        form->btnReadCard->click();
        choose(form, QStringLiteral("现金交费"), amount);
        prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：%1元").arg(balance));
        form->btnSub->click();
        prompts.expectScriptUsedUp();
    }
    static void choose(TFRMgrzjk* form, const QString& kind, const QString& amount)
    {
        form->cbxffs->setCurrentText(kind);
        form->cbxffsSelect();
        form->edtje->setText(amount);
    }
};

TEST_P(DepositFormTest, ReadingShowsTheAccountFromTheCardAndItsState)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1250, .subsidy = 300});
    TFRMgrzjk* form = openAndRead();
    EXPECT_EQ(form->edtrfkh->text(), QStringLiteral("000123"));
    EXPECT_EQ(form->edtrfye->text(), QStringLiteral("12.5"));
    EXPECT_EQ(form->edtMrfye->text(), QStringLiteral("3"));
    EXPECT_EQ(form->edtSurCnt->text(), QStringLiteral("0"));
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("正常卡"));
    EXPECT_TRUE(form->btnSub->isEnabled());
    EXPECT_EQ(form->cbxffs->count(), 5);
}

TEST_P(DepositFormTest, UnknownBlankOrNotNormalCardsCannotBeSubmitted)
{
    addAccount({.ryid = 1, .cardNo = 124, .state = 96});
    TFRMgrzjk* form = openAndRead();
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("挂失卡"));
    EXPECT_FALSE(form->btnSub->isEnabled());

    ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 40"));
    form->btnReadCard->click();
    EXPECT_EQ(form->edtrfzt->text(), QStringLiteral("未知卡"));
    EXPECT_FALSE(form->btnSub->isEnabled());

    // A blank card reads as card 0, which names no account even when a row holds "000000".
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rfkh, CardType) VALUES (9, 32, '000000', '计费卡')"));
    reader_.placeCard(readersim::Card(readersim::CardType::Classic1K, {1, 2, 3, 4}));
    prompts.expect(PromptKind::Warning, QStringLiteral("数据库中无此卡信息"));
    form->btnReadCard->click();
    EXPECT_FALSE(form->btnSub->isEnabled());
}

TEST_P(DepositFormTest, TheAccountGroupShowsItsCaptionsAndUnits)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000});
    TFRMgrzjk* form = openAndRead();
    QGroupBox* group = nullptr;
    for (QGroupBox* box : form->findChildren<QGroupBox*>())
        if (box->title() == QStringLiteral("人员信息")) group = box;
    ASSERT_NE(group, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    ASSERT_NE(grid, nullptr);
    // Each row as it reads from left to right: captions, fields (by name) and units.
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QLayoutItem* item = grid->itemAtPosition(r, c);
            if (!item || !item->widget()) continue;
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                row << label->text();
            else
                row << item->widget()->objectName();
        }
        rows << row.join(QLatin1Char(' '));
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("人员编号： edtrybh 人员姓名： edtryxm"),
                                 QStringLiteral("卡    号： edtrfkh 部门名称： edtDepart"),
                                 QStringLiteral("卡 类 型： edtCardType 卡 级 别： edtLeave"),
                                 QStringLiteral("剩余次数： edtSurCnt 次 现金余额： edtrfye 元"),
                                 QStringLiteral("补贴余额： edtMrfye 元 卡 状 态： edtrfzt")}));
}

// The operation's inputs as the operator sees them: the visible widgets below the account
// group, row by row from left to right (captions by their text, inputs by their names).
static QStringList OperationRows(TFRMgrzjk* form)
{
    form->layout()->activate();
    QGroupBox* person = form->findChild<QGroupBox*>();
    std::map<int, std::map<int, QString>> rows;  // vertical centre, left edge → what stands there
    for (QWidget* widget : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!widget->isVisible() || widget == person || qobject_cast<QPushButton*>(widget)) continue;
        const QRect place = widget->geometry();
        auto* label = qobject_cast<QLabel*>(widget);
        rows[place.center().y()][place.left()] = label ? label->text() : widget->objectName();
    }
    QStringList lines;
    for (const auto& [centre, row] : rows) {
        QStringList line;
        for (const auto& [left, what] : row) line << what;
        lines << line.join(QLatin1Char(' '));
    }
    return lines;
}

TEST_P(DepositFormTest, EachOperationInputStandsBesideItsCaption)
{
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000});
    addAccount({.ryid = 2, .cardNo = 321, .cardType = QStringLiteral("计次卡"), .cash = 4});
    placeCardOf(1);
    TFRMgrzjk* form = openAndRead();
    choose(form, QStringLiteral("因错退还"), QStringLiteral("1"));
    EXPECT_EQ(OperationRows(form), (QStringList{QStringLiteral("增减方式： cbxffs"),
                                                QStringLiteral("增减金额： edtje 元 错扣机号： edtjh"),
                                                QStringLiteral("返还方式： cbb1")}));
    choose(form, QStringLiteral("现金交费"), QStringLiteral("1"));
    EXPECT_EQ(OperationRows(form), (QStringList{QStringLiteral("增减方式： cbxffs"), QStringLiteral("增减金额： edtje 元")}));

    placeCardOf(2);
    form->btnReadCard->click();
    EXPECT_EQ(OperationRows(form), (QStringList{QStringLiteral("增减方式： cbxffs"),
                                                QStringLiteral("充次交费： edtje 元 充值次数： edtAddCnt 次")}));
}

TEST_P(DepositFormTest, RefusalsLeaveCardAndDatabaseUntouched)
{
    const struct {
        const char* kind;
        const char* amount;
        const char* warning;
    } cases[] = {
        {"现金交费", "", "增减金额不能为空"},
        {"现金交费", "0.123", "增减金额格式错误"},
        {"现金交费", "1.2.3", "增减金额格式错误"},
        {"现金提取", "10.01", "操作后小于0，操作不允许"},
        {"补贴扣除", "3.01", "操作后小于0，操作不允许"},
        {"现金交费", "9999990", "操作后大于9999999，操作不允许"},
        // Amounts as long as the field takes: the range decides, before any conversion.
        {"现金交费", "999999999", "操作后大于9999999，操作不允许"},
        {"单位补贴", "999999999", "操作后大于9999999，操作不允许"},
        {"现金提取", "999999999", "操作后小于0，操作不允许"},
        {"补贴扣除", "99999999.9", "操作后小于0，操作不允许"},
    };
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .subsidy = 300});
    TFRMgrzjk* form = openAndRead();
    const CardBalances before = cardOnReader();
    const int logRows = count(QStringLiteral("SELECT COUNT(*) FROM log"));
    for (const auto& c : cases) {
        choose(form, QString::fromUtf8(c.kind), QString::fromUtf8(c.amount));
        prompts.expect(PromptKind::Warning, QString::fromUtf8(c.warning));
        form->btnSub->click();
        EXPECT_TRUE(form->btnSub->isEnabled()) << c.warning;
    }
    EXPECT_EQ(cardOnReader(), before);
    EXPECT_EQ(accountInDatabase(1), before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), logRows);
}

// The card's counter has 16 bits: a write that would need a counter past 65 535 is refused
// before the card is touched, also when the account's counter (a record collected) is ahead
// of the card's; the last counter the card holds is still used.
TEST_P(DepositFormTest, ACounterTheCardCannotHoldIsRefusedBeforeTheCardWrite)
{
    const QString full = QStringLiteral("卡内记录序号已到上限，请换卡");
    ExecCommand(QStringLiteral("UPDATE BtInfo SET btDate = ?, Clearbt = 1, IsLost = 0"), {QDateTime(QDate(2026, 12, 1), QTime(8, 0))});
    const struct {
        int cardCounter;
        int accountCounter;
        const char* kind;
        const char* lastSubsidy;  // an older one is cleared first: one write more
        const char* message;
    } cases[] = {
        {65535, 65535, "现金交费", "261201", "卡内记录序号已到上限，请换卡"},
        {3, 65535, "现金提取", "261201", "卡内记录序号已到上限，请换卡"},
        {65534, 65534, "单位补贴", "261101", "卡内记录序号已到上限，请换卡"},
        {65534, 65534, "单位补贴", "261201", "操作成功，当前补贴余额：8元"},
    };
    int ryid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardCounter);
        ++ryid;
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfkh = ? WHERE ryid = ?"), {QString::number(900000 + ryid), ryid - 1});
        addAccount({.ryid = ryid, .cardNo = 123, .cash = 1000, .subsidy = 300, .counter = c.cardCounter,
                    .lastSubsidy = c.lastSubsidy});
        ExecCommand(QStringLiteral("UPDATE ryxx SET LssjCount = ? WHERE ryid = ?"), {c.accountCounter, ryid});
        TFRMgrzjk* form = openAndRead();
        const CardBalances before = cardOnReader();
        const int logRows = count(QStringLiteral("SELECT COUNT(*) FROM log"));
        choose(form, QString::fromUtf8(c.kind), QStringLiteral("5"));
        const bool refused = full == QString::fromUtf8(c.message);
        prompts.expect(refused ? PromptKind::Warning : PromptKind::Information, QString::fromUtf8(c.message));
        form->btnSub->click();
        if (refused) {
            EXPECT_EQ(cardOnReader(), before);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = ?"), {ryid}), 0);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), logRows);
            EXPECT_EQ(count(QStringLiteral("SELECT LssjCount FROM ryxx WHERE ryid = ?"), {ryid}), c.accountCounter);
        } else {
            EXPECT_EQ(cardOnReader(), (CardBalances{123, 1000, 800, 65535}));
            expectReconciled(ryid);
        }
        delete form;
    }
}

TEST_P(DepositFormTest, ACardOfAnotherAccountAtSubmissionIsRefused)
{
    addAccount({.ryid = 2, .cardNo = 222});
    addAccount({.ryid = 1, .cardNo = 111});
    TFRMgrzjk* form = openAndRead();
    placeCardOf(2);
    choose(form, QStringLiteral("现金交费"), QStringLiteral("5"));
    prompts.expect(PromptKind::Error, QStringLiteral("该卡不是待充值人员卡片，操作不允许"), QStringLiteral("警告"));
    form->btnSub->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
}

TEST_P(DepositFormTest, EachKindMovesItsPurseAndRecordsItsRow)
{
    const struct {
        const char* kind;
        const char* amount;
        const char* refundWay;
        const char* terminal;
        int cash, subsidy;  // on the card afterwards, fen
        const char* group;
        const char* xfje;
        const char* rfye;
        int xfjh;
        const char* message;
        const char* log;
    } cases[] = {
        {"现金交费", "0.29", "", "", 1029, 300, "增款", "0.29", "10.29", 0, "操作成功，当前现金余额：10.29元",
         "000123(现金交费0.29后余额10.29)"},
        {"现金提取", "10", "", "", 0, 300, "减款", "-10", "0", 0, "操作成功，当前现金余额：0元", "000123(现金提取10后余额0)"},
        {"单位补贴", "2", "", "", 1000, 500, "增款", "2", "5", 0, "操作成功，当前补贴余额：5元", "000123(单位补贴2后余额5)"},
        {"补贴扣除", "3", "", "", 1000, 0, "减款", "-3", "0", 0, "操作成功，当前补贴余额：0元", "000123(补贴扣除3后余额0)"},
        {"因错退还", "1.5", "现金返还", "7", 1150, 300, "增款", "1.5", "11.5", 7, "操作成功，当前现金余额：11.5元",
         "000123(因错退还(现金返还)1.5后余额11.5)"},
        {"因错退还", "1.5", "补贴返还", "12", 1000, 450, "增款", "1.5", "4.5", 12, "操作成功，当前补贴余额：4.5元",
         "000123(因错退还(补贴返还)1.5后余额4.5)"},
    };
    int ryid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ++ryid;
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfkh = ? WHERE ryid = ?"), {QString::number(900000 + ryid), ryid - 1});
        addAccount({.ryid = ryid, .cardNo = 123, .cash = 1000, .subsidy = 300, .counter = 5});
        TFRMgrzjk* form = openAndRead();
        choose(form, QString::fromUtf8(c.kind), QString::fromUtf8(c.amount));
        if (*c.refundWay) {
            form->cbb1->setCurrentText(QString::fromUtf8(c.refundWay));
            form->edtjh->setText(QString::fromUtf8(c.terminal));
        }
        prompts.expect(PromptKind::Information, QString::fromUtf8(c.message), QStringLiteral("提示"));
        form->btnSub->click();
        EXPECT_FALSE(form->btnSub->isEnabled());
        EXPECT_EQ(cardOnReader(), (CardBalances{123, c.cash, c.subsidy, 6}));
        expectReconciled(ryid);
        QSqlQuery row = NewDMQuery();
        RunSQL(row, QStringLiteral("SELECT xfzl, xffs, xfje, rfye, bs, xfjh, sky FROM lssj WHERE ryid = ?"), true, {ryid});
        ASSERT_TRUE(row.next());
        EXPECT_EQ(TextValue(row, QStringLiteral("xfzl")), QString::fromUtf8(c.group));
        EXPECT_EQ(TextValue(row, QStringLiteral("xffs")), QString::fromUtf8(c.kind));
        EXPECT_EQ(MoneyValue(row, 2).ToText(), QString::fromUtf8(c.xfje));
        EXPECT_EQ(MoneyValue(row, 3).ToText(), QString::fromUtf8(c.rfye));
        EXPECT_EQ(row.value(4).toInt(), 6);
        EXPECT_EQ(row.value(5).toInt(), c.xfjh);
        EXPECT_EQ(TextValue(row, QStringLiteral("sky")), QStringLiteral("操作员甲"));
        EXPECT_FALSE(row.next());
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT nr FROM log WHERE nr LIKE ?"), {QStringLiteral("%(%")}),
                  QString::fromUtf8(c.log));
        ExecCommand(QStringLiteral("DELETE FROM log"));
        delete form;
    }
}

TEST_P(DepositFormTest, ACompanySubsidyClearsAnOutdatedOneFirst)
{
    ExecCommand(QStringLiteral("UPDATE BtInfo SET btDate = ?, Clearbt = 1, IsLost = 0"), {QDateTime(QDate(2026, 12, 1), QTime(8, 0))});
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .subsidy = 700, .counter = 9, .lastSubsidy = "261101"});
    TFRMgrzjk* form = openAndRead();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("20"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前补贴余额：20元"));
    form->btnSub->click();
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1000, 2000, 11}));
    expectReconciled(1);
    QSqlQuery rows = NewDMQuery();
    RunSQL(rows, QStringLiteral("SELECT xffs, xfje, rfye, bs FROM lssj ORDER BY bs"), true);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(TextValue(rows, QStringLiteral("xffs")), QStringLiteral("补贴扣除"));
    EXPECT_EQ(MoneyValue(rows, 1).ToText(), QStringLiteral("-7"));
    EXPECT_EQ(MoneyValue(rows, 2).ToText(), QStringLiteral("0"));
    EXPECT_EQ(rows.value(3).toInt(), 10);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(TextValue(rows, QStringLiteral("xffs")), QStringLiteral("单位补贴"));
    EXPECT_EQ(MoneyValue(rows, 2).ToText(), QStringLiteral("20"));
    EXPECT_EQ(rows.value(3).toInt(), 11);
    rows.finish();  // the next deposit's transaction never begins over an open reader
    // The card now carries the current subsidy date: the next subsidy adds to it.
    EXPECT_EQ(readersim::readLayout(*reader_.card(), kSector).record.lastSubsidy, "261201");
    form->btnReadCard->click();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("1"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前补贴余额：21元"));
    form->btnSub->click();
    expectReconciled(1);
    // Nothing is cleared now, so the limit counts the remaining subsidy.
    form->btnReadCard->click();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("9999980"));
    prompts.expect(PromptKind::Warning, QStringLiteral("操作后大于9999999，操作不允许"));
    form->btnSub->click();
    EXPECT_EQ(cardOnReader().subsidy, 2100);
}

// The date of the current subsidy goes onto the card: without it nothing is written.
TEST_P(DepositFormTest, ACompanySubsidyWithoutSubsidySettingsIsRefusedBeforeAnyWrite)
{
    ExecCommand(QStringLiteral("DELETE FROM BtInfo"));
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .subsidy = 300});
    TFRMgrzjk* form = openAndRead();
    const readersim::Card before = *reader_.card();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("20"));
    prompts.expect(PromptKind::Error, QStringLiteral("系统配置文件出错，请联系开发人员"), QStringLiteral("警告"));
    form->btnSub->click();
    EXPECT_TRUE(*reader_.card() == before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    // Other kinds do not need it.
    choose(form, QStringLiteral("现金交费"), QStringLiteral("5"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：15元"));
    form->btnSub->click();
    expectReconciled(1);
}

TEST_P(DepositFormTest, ACountTopUpWithoutFeeAsksFirst)
{
    addAccount({.ryid = 1, .cardNo = 321, .cardType = QStringLiteral("计次卡"), .cash = 4, .counter = 0});
    TFRMgrzjk* form = openAndRead();
    EXPECT_EQ(form->edtSurCnt->text(), QStringLiteral("4"));
    EXPECT_EQ(form->cbxffs->currentText(), QStringLiteral("充次交费"));
    EXPECT_FALSE(form->cbxffs->isEnabled());
    form->edtAddCnt->setText(QStringLiteral("10"));
    prompts.answer(QStringLiteral("当前充次交费金额为0 元，是否继续?"), true)
        .expect(PromptKind::Information, QStringLiteral("操作成功，当前卡内次数：14次"));
    form->btnSub->click();
    expectReconciled(1);
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("SELECT xfje, rfye, ExecCnt, xffs FROM lssj"), true);
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(2).toInt(), 10);
    EXPECT_EQ(TextValue(row, QStringLiteral("xffs")), QStringLiteral("充次交费"));
    EXPECT_EQ(MoneyValue(row, 0).ToText(), QStringLiteral("0"));
    EXPECT_EQ(MoneyValue(row, 1).ToText(), QStringLiteral("14"));
    EXPECT_EQ(count(QStringLiteral("SELECT SurCnt FROM ryxx")), 14);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfye = 0")), 1);
}

// A card write that fails at its k-th transaction is settled from the card read again: when
// the purse changed, the operation is recorded and the counter on the card repaired.
TEST_P(DepositFormTest, AFailedCardWriteIsSettledFromTheCard)
{
    for (const bool marker : {false, true}) {
        for (int k = 1; k <= 6; ++k) {
            SCOPED_TRACE(testing::Message() << "marker " << marker << ", transaction " << k);
            const int ryid = (marker ? 10 : 0) + k;
            ExecCommand(QStringLiteral("UPDATE ryxx SET rfkh = ? WHERE rfkh = '000123'"), {QString::number(900000 + ryid)});
            addAccount({.ryid = ryid, .cardNo = 123, .cash = 1000, .counter = 3, .marker = marker});
            TFRMgrzjk* form = openAndRead();
            choose(form, QStringLiteral("现金交费"), QStringLiteral("5"));
            reader_.injectFault(kReadTransactions + k, {readersim::Fault::ErrorReply});
            prompts.expect(PromptKind::Error, QStringLiteral("增减款失败，请别移动卡片系统将自动校正金额"));
            // With the layout marker the card reads its purse from the block written second.
            const bool purseUnchanged = k == 1 || (marker && k == 2);
            if (purseUnchanged)
                prompts.expect(PromptKind::Error, QStringLiteral("增减款失败"));
            else
                prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：15元"));
            form->btnSub->click();
            EXPECT_FALSE(form->btnSub->isEnabled());
            expectReconciled(ryid);
            EXPECT_EQ(cardOnReader().cash, purseUnchanged ? 1000 : 1500);
            delete form;
        }
    }
}

TEST_P(DepositFormTest, ADatabaseFailureAfterTheCardWriteIsToldAndKept)
{
    if (backend() == Backend::SQLite) {
        ExecCommand(QStringLiteral("CREATE TRIGGER lssj_down BEFORE INSERT ON lssj BEGIN SELECT RAISE(ABORT, 'down'); END"));
    } else {
        ExecCommand(QStringLiteral("CREATE FUNCTION ryxx_down() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'down'; END $$ "
                                   "LANGUAGE plpgsql"));
        ExecCommand(QStringLiteral("CREATE TRIGGER ryxx_down BEFORE UPDATE ON ryxx FOR EACH ROW EXECUTE FUNCTION ryxx_down()"));
    }
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    TFRMgrzjk* form = openAndRead();
    const int logRows = count(QStringLiteral("SELECT COUNT(*) FROM log"));
    payInWhileTheRecordFails(form);
    EXPECT_FALSE(form->btnSub->isEnabled());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), logRows);
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).trimmed().endsWith(QStringLiteral(" 卡号000123，现金交费，金额12.5，记录序号4")));
}

TEST_P(DepositFormTest, CountAndRefundInputsAreRequired)
{
    addAccount({.ryid = 1, .cardNo = 321, .cardType = QStringLiteral("计次卡"), .cash = 4});
    addAccount({.ryid = 2, .cardNo = 123});
    const struct {
        int ryid;
        const char* kind;
        const char* amount;
        const char* counts;
        const char* terminal;
        const char* warning;
    } cases[] = {
        {1, "充次交费", "5", "", "", "充值次数不能为空"},
        {1, "充次交费", "5", "0", "", "充值次数不能为0次"},
        {2, "因错退还", "5", "", "", "因错退还机号不能为空"},
        {2, "现金交费", "-5", "", "", "增减金额格式错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        placeCardOf(c.ryid);
        TFRMgrzjk* form = openAndRead();
        const CardBalances before = cardOnReader();
        choose(form, QString::fromUtf8(c.kind), QString::fromUtf8(c.amount));
        form->edtAddCnt->setText(QString::fromUtf8(c.counts));
        form->edtjh->setText(QString::fromUtf8(c.terminal));
        prompts.expect(PromptKind::Warning, QString::fromUtf8(c.warning));
        form->btnSub->click();
        EXPECT_EQ(cardOnReader(), before);
        delete form;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
}

TEST_P(DepositFormTest, ASubsidyOnACardWithoutAValidSubsidyDateStopsBeforeAnyWrite)
{
    ExecCommand(QStringLiteral("UPDATE BtInfo SET Clearbt = 1, IsLost = 0"));
    addAccount({.ryid = 1, .cardNo = 123, .subsidy = 100, .lastSubsidy = "000000"});
    TFRMgrzjk* form = openAndRead();
    const CardBalances before = cardOnReader();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("5"));
    prompts.expect(PromptKind::Error, QStringLiteral("卡内补贴日期无效，不能发放补贴"));
    form->btnSub->click();
    EXPECT_EQ(cardOnReader(), before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);
}

TEST_P(DepositFormTest, TheReceiptFollowsTheOperation)
{
    TSysParam settings;
    GSysParam = &settings;
    settings.SetIsPrint(true);
    settings.SetIsPrintShow(false);
    FRMfuncpub().CompanyName = QStringLiteral("测试食堂");
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000});
    TFRMgrzjk* form = openAndRead();
    choose(form, QStringLiteral("现金交费"), QStringLiteral("2.5"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：12.5元"));
    form->btnSub->click();
    GSysParam = nullptr;
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_FALSE(reports.printed().front().previewed);
    const QString text = reports.lastText();
    // Each line as the roll prints it; columns stand apart by blanks.
    for (const char* line : {"测试食堂", "卡 +号： +000123", "姓 +名： +员工1", "人员编号： +P1", "卡内余额： +12\\.5 元",
                             "收款项目 +金额（元） +余额（元）", "现金交费 +2\\.5 +12\\.5", "操 作 员： *操作员甲",
                             "操作时间： *\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d", "谢 *谢 *光 *临"})
        EXPECT_TRUE(HasReceiptLine(text, QString::fromUtf8(line))) << line << " in\n" << text.toStdString();
}

// A seeded run of many operations on several cards with card-write failures at random
// transactions and database failures after the card write; afterwards every card agrees
// with its account, or the difference is named in the local file.
TEST_P(DepositFormTest, CardAndDatabaseAgreeAfterARunWithFailures)
{
    InstallDatabaseSwitch(backend());
    ExecCommand(QStringLiteral("UPDATE BtInfo SET btDate = ?, Clearbt = 1, IsLost = 0"), {QDateTime(QDate(2026, 12, 1), QTime(8, 0))});
    const QString failureFile = home() + QString::fromUtf8(kCardWriteFailureFile);
    QFile::remove(failureFile);
    constexpr int kCards = 4;
    for (int ryid = 1; ryid <= kCards; ++ryid)
        addAccount({.ryid = ryid, .cardNo = 100 + ryid, .cash = 0, .subsidy = 0, .counter = 0, .lastSubsidy = "261101",
                    .marker = ryid % 2 == 0});
    // Every prompt is answered and recorded: which ones appear depends on where the faults land.
    Prompter* scripted = SetPrompter(&prompter);
    std::mt19937 random(20261212);
    const QStringList kinds = {QStringLiteral("现金交费"), QStringLiteral("单位补贴"), QStringLiteral("因错退还"),
                               QStringLiteral("补贴扣除"), QStringLiteral("现金提取")};
    int cardFaults = 0, databaseFaults = 0;
    for (int step = 0; step < 120; ++step) {
        const int ryid = 1 + int(random() % kCards);
        placeCardOf(ryid);
        OpenPersonalDeposit(nullptr);
        TFRMgrzjk* form = FRMgrzjk.data();
        form->btnReadCard->click();
        ASSERT_TRUE(form->btnSub->isEnabled()) << prompter.Texts().join(QLatin1Char('|')).toStdString();
        const QString kind = kinds[int(random() % kinds.size())];
        choose(form, kind, QString::number(1 + random() % 5000) + QStringLiteral(".") + QString::number(random() % 100));
        if (kind == QStringLiteral("因错退还")) {
            form->cbb1->setCurrentIndex(int(random() % 2));
            form->edtjh->setText(QString::number(1 + random() % 20));
        }
        if (random() % 3 == 0) {
            reader_.injectFault(kReadTransactions + 1 + int(random() % 16), {readersim::Fault::ErrorReply});
            ++cardFaults;
        }
        const bool databaseDown = random() % 6 == 0;
        databaseFaults += databaseDown;
        SetDatabaseDown(databaseDown);
        if (random() % 8 == 0)  // a new subsidy period: the next company subsidy clears the old one
            ExecCommand(QStringLiteral("UPDATE BtInfo SET btDate = ?"), {QDateTime(QDate(2026, 12, 1).addDays(step), QTime(8, 0))});
        form->btnSub->click();
        SetDatabaseDown(false);
        reader_.clearFaults();
        cards_.insert_or_assign(ryid, *reader_.card());
        delete form;
    }
    SetPrompter(scripted);
    EXPECT_GT(cardFaults, 0);
    EXPECT_GT(databaseFaults, 0);

    const std::map<int, NamedDifferences> named = ReadNamedDifferences(failureFile);
    for (int ryid = 1; ryid <= kCards; ++ryid) {
        SCOPED_TRACE(testing::Message() << "account " << ryid);
        placeCardOf(ryid);
        const CardBalances card = cardOnReader();
        const CardBalances account = accountInDatabase(ryid);
        const NamedDifferences difference = named.count(card.cardNo) ? named.at(card.cardNo) : NamedDifferences{};
        // The account follows the card: each operation sets it from the card read just before.
        EXPECT_TRUE(card.cash + card.subsidy == account.cash + account.subsidy || !difference.failedCounters.empty())
            << card << " / " << account;
        const int settled = account.counter;
        EXPECT_TRUE(card.counter == settled || difference.failedCounters.count(card.counter) ||
                    difference.laggingCounters.count(settled))
            << "card " << card.counter << ", settled " << settled;
        EXPECT_EQ(count(QStringLiteral("SELECT COALESCE(MAX(bs), 0) FROM lssj WHERE ryid = ?"), {ryid}), settled);
        QSqlQuery rows = NewDMQuery();
        RunSQL(rows, QStringLiteral("SELECT xfzl, xfje FROM lssj WHERE ryid = ?"), true, {ryid});
        Money sum;
        while (rows.next()) {
            const Money amount = MoneyValue(rows, 1);
            EXPECT_EQ(TextValue(rows, QStringLiteral("xfzl")) == QStringLiteral("减款"), amount < Money());
            sum += amount;
        }
        // Every fen on the card is in a row or named in the local file.
        EXPECT_EQ(*sum.ToFen() + difference.fen, card.cash + card.subsidy);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT bs FROM lssj WHERE ryid = ? GROUP BY bs "
                                       "HAVING COUNT(*) > 1) d"),
                        {ryid}),
                  0);
    }
}

// Each card write is in the journal while its database write waits for another workstation:
// the clearing of an outdated subsidy first, under its own counter.
TEST_P(DepositFormTest, TheSubsidyClearingIsJournalledBeforeItsCardWrite)
{
    ExecCommand(QStringLiteral("UPDATE BtInfo SET btDate = ?, Clearbt = 1, IsLost = 0"), {QDateTime(QDate(2026, 12, 1), QTime(8, 0))});
    addAccount({.ryid = 1, .cardNo = 124, .cash = 1000, .subsidy = 700, .counter = 9, .lastSubsidy = "261101"});
    TFRMgrzjk* form = openAndRead();
    choose(form, QStringLiteral("单位补贴"), QStringLiteral("20"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前补贴余额：20元"));
    EXPECT_EQ(pressWhileAnotherWrites([form] { form->btnSub->click(); }),
              QStringList{QStringLiteral("卡号000124，补贴扣除，金额7，记录序号10")});
    EXPECT_EQ(cardOnReader(), (CardBalances{124, 1000, 2000, 11}));
    expectReconciled(1);
}

// The server ends the program's sessions (a restart): the next operation finds the program's
// connections open again, the deposit succeeds without a box, and nothing is written twice.
TEST_P(DepositFormTest, AfterTheServerEndedTheSessionsTheNextDepositSucceeds)
{
    if (backend() == Backend::SQLite) GTEST_SKIP() << "an SQLite connection does not break";
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    TFRMgrzjk* form = openAndRead();
    choose(form, QStringLiteral("现金交费"), QStringLiteral("5"));
    prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：15元"));
    form->btnSub->click();

    endProgramSessions();
    depositInCashAgain(form, QStringLiteral("2.5"), QStringLiteral("17.5"));
    EXPECT_EQ(prompts.shown().size(), 2) << prompts.shown().last();
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1750, 0, 5}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 1")), 2);
    expectReconciled(1);
}

// The server away longer than a tick of the main window's clock, which could not open the
// connection again meanwhile: the first "读卡" and "提交" once it is back run without a box.
TEST_P(DepositFormTest, AfterTheServerWasAwayPastAClockTickTheNextDepositSucceeds)
{
    if (backend() == Backend::SQLite) GTEST_SKIP() << "an SQLite connection does not break";
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    TFRMgrzjk* form = openAndRead();
    Tfrmmain window;
    window.show();
    serverAwayPastATickOf(window.tmr1);
    depositInCashAgain(form, QStringLiteral("2.5"), QStringLiteral("12.5"));
    EXPECT_EQ(prompts.shown().size(), 1) << prompts.shown().last();
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1250, 0, 4}));
    expectReconciled(1);
}

// A session that ends after the card write is the card-write failure it always was: the
// operation is not run again on a new session; the connection is open again for the next one.
TEST_P(DepositFormTest, ASessionEndedAfterTheCardWriteIsACardWriteFailure)
{
    if (backend() == Backend::SQLite) GTEST_SKIP() << "an SQLite connection does not break";
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    ExecCommand(QStringLiteral("CREATE FUNCTION end_session() RETURNS trigger AS $$ BEGIN "
                               "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$ LANGUAGE plpgsql"));
    ExecCommand(QStringLiteral("CREATE TRIGGER lssj_end_session BEFORE INSERT ON lssj FOR EACH ROW EXECUTE FUNCTION end_session()"));
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    TFRMgrzjk* form = openAndRead();
    payInWhileTheRecordFails(form);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 0);

    ExecCommand(QStringLiteral("DROP TRIGGER lssj_end_session ON lssj"));
    depositInCashAgain(form, QStringLiteral("2.5"), QStringLiteral("25"));
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 2500, 0, 5}));
    EXPECT_EQ(accountInDatabase(1), (CardBalances{123, 2500, 0, 5}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj")), 1);
    const std::map<int, NamedDifferences> named = ReadNamedDifferences(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_EQ(named.count(123), 1u);
    EXPECT_EQ(named.at(123).failedCounters, (std::set<int>{4}));
}

TESSALY_DB_TEST_SUITE(DepositFormTest);

// The form left open through an outage, as the operator leaves it: it runs modally inside the
// handler of the list's button, and each click in it is an operation of its own.
class DepositFormBehindAProxy : public BehindAProxy<DepositFormTest> {
protected:
    // Runs `drive` in the form, opened modally as the list's "个人增减" opens it.
    void inTheOpenForm(const std::function<void(TFRMgrzjk*)>& drive)
    {
        runner.onModal(QStringLiteral("FRMgrzjk"), [drive](QDialog& dialog) {
            auto* opened = qobject_cast<TFRMgrzjk*>(&dialog);
            ASSERT_NE(opened, nullptr);
            drive(opened);
            dialog.reject();
        });
        EXPECT_TRUE(ShowingErrors([] { OpenPersonalDeposit(nullptr); }));
    }
};

// The server stopped while the form is open, and the clock's tick could not open the connection
// again meanwhile: once the server is back, "读卡" and "提交" deposit without a box.
TEST_P(DepositFormBehindAProxy, AFormOpenThroughAnOutageDepositsOnceTheServerIsBack)
{
    if (backend() == Backend::SQLite) GTEST_SKIP() << "an SQLite connection does not break";
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    Tfrmmain window;
    window.show();
    inTheOpenForm([&](TFRMgrzjk* form) {
        serverAwayPastATickOf(window.tmr1);
        depositInCashAgain(form, QStringLiteral("2.5"), QStringLiteral("12.5"));
    });
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1250, 0, 4}));
    expectReconciled(1);
}

// The server's host falls silent while the form is open: each "读卡" says the connection is lost
// once one connect time-out is over, and the first deposit once the host answers again succeeds.
TEST_P(DepositFormBehindAProxy, EachClickAgainstASilentServerWaitsOnceAndTheFirstAfterItDeposits)
{
    if (backend() == Backend::SQLite) GTEST_SKIP() << "an SQLite connection does not break";
    addAccount({.ryid = 1, .cardNo = 123, .cash = 1000, .counter = 3});
    inTheOpenForm([&](TFRMgrzjk* form) {
        proxy->SetSilent(true);
        for (int click = 1; click <= 2; ++click) {
            SCOPED_TRACE(click);
            prompts.expect(PromptKind::Error, QStringLiteral("与数据库服务器的连接已断开，请稍后再试"));
            QElapsedTimer waited;
            waited.start();
            form->btnReadCard->click();
            EXPECT_LT(waited.elapsed(), kOneOperationMs);
            prompts.expectScriptUsedUp();
        }
        proxy->SetSilent(false);
        depositInCashAgain(form, QStringLiteral("2.5"), QStringLiteral("12.5"));
    });
    EXPECT_EQ(cardOnReader(), (CardBalances{123, 1250, 0, 4}));
    expectReconciled(1);
}

TESSALY_DB_TEST_SUITE(DepositFormBehindAProxy);

}  // namespace
