// The account list and the batch issue against the reader simulator on a pseudo-terminal and
// a fresh database: the tree, the toolbar by state, the refusals, single and batch issue with
// failed card writes and failed database writes, the deletion of a not-submitted account, and
// that card and database agree afterwards.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <random>

#include "account_fixture.h"
#include "programtest.h"
#include "app/mainwindow.h"
#include "accounts/accountlistmodel.h"
#include "accounts/cardjournal.h"
#include "accounts/cardwritefailure.h"
#include "accounts/grzjk.h"
#include "accounts/moresub.h"
#include "accounts/ryxx.h"
#include "accounts/searchryxx.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/prompter.h"
#include "core/upgrade.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

namespace {

enum class OnReader { Blank, Issued, None };

// Transactions of reading a blank card's number (the key, then ReadCardBasic).
constexpr int kBlankRead = 2;
// Transactions of OpenCard.
constexpr int kIssueTransactions = 8;

const QString kNotSubmittable = QStringLiteral("该卡不是未提交卡片，操作不允许");

class AccountListTest : public AccountFormTest {
protected:
    void TearDown() override
    {
        if (FmMoreSub) delete FmMoreSub.data();
        if (frmryxx) delete frmryxx.data();
        mainWindowHooks().openCardPush = nullptr;
        AccountFormTest::TearDown();
    }

    void addImported(const Imported& a)
    {
        addNotSubmitted(a);
        blankCards_.insert_or_assign(a.ryid, blankCard(a.ryid));
    }
    static readersim::Card blankCard(int ryid)
    {
        return readersim::Card(readersim::CardType::Classic1K, {0x55, 0x66, 0x77, std::uint8_t(ryid)});
    }
    void placeBlankCardOf(int ryid) { reader_.placeCard(blankCards_.at(ryid)); }
    int state(int ryid) { return count(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {ryid}); }
    bool readerCardIsBlank() { return !readersim::readLayout(*reader_.card(), kSector).issued; }

    tfrmryxx* openList()
    {
        OpenAccountList(nullptr);
        EXPECT_NE(frmryxx.data(), nullptr);
        return frmryxx.data();
    }
    // The accounts the list shows, as the grid's card-number column gives them.
    static QStringList shownCards(tfrmryxx* list)
    {
        QStringList cards;
        const QAbstractItemModel* model = list->rzdbgrd1->model();
        for (int row = 0; row < model->rowCount(); ++row) cards << model->index(row, 3).data().toString();
        return cards;
    }

    std::map<int, readersim::Card> blankCards_;
};

TEST_P(AccountListTest, TheTreeListsItsBranchAlsoWithAQuoteInAName)
{
    FRMfuncpub().CompanyName = QStringLiteral("公司");
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES ('后''勤'), ('财务')"));
    ExecCommand(QStringLiteral("INSERT INTO zhu (bmmc, zhumc) VALUES ('后''勤', '厨''房'), ('财务', '出纳')"));
    ExecCommand(QStringLiteral("INSERT INTO ban (zhumc, banmc) VALUES ('厨''房', '早''班'), ('出纳', '夜班')"));
    const char* depts[] = {"后'勤", "厨'房", "早'班", "财务", "出纳", "夜班"};
    for (int i = 0; i < 6; ++i)
        addImported({.ryid = i + 1, .cardNo = CardNoText(i + 1), .dept = QString::fromUtf8(depts[i])});
    tfrmryxx* list = openList();
    EXPECT_EQ(list->sbPanel0->text(), QStringLiteral("共有6人"));
    const struct {
        QStringList path;
        QStringList cards;
    } cases[] = {
        {{QStringLiteral("公司")}, {"000001", "000002", "000003", "000004", "000005", "000006"}},
        {{QStringLiteral("公司"), QStringLiteral("后'勤")}, {"000001", "000002", "000003"}},
        {{QStringLiteral("公司"), QStringLiteral("后'勤"), QStringLiteral("厨'房")}, {"000002", "000003"}},
        {{QStringLiteral("公司"), QStringLiteral("后'勤"), QStringLiteral("厨'房"), QStringLiteral("早'班")}, {"000003"}},
        {{QStringLiteral("公司"), QStringLiteral("财务")}, {"000004", "000005", "000006"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.join(QLatin1Char('/')).toStdString());
        QTreeWidgetItem* item = list->tv->topLevelItem(0);
        for (const QString& name : c.path.mid(1)) {
            QTreeWidgetItem* child = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == name) child = item->child(i);
            ASSERT_NE(child, nullptr);
            item = child;
        }
        list->tvClick(item);
        EXPECT_EQ(shownCards(list), c.cards);
        EXPECT_EQ(list->sbPanel0->text(), QStringLiteral("共有%1人").arg(c.cards.size()));
    }
    // 刷新 lists every account whatever the tree shows.
    list->btn7->click();
    EXPECT_EQ(shownCards(list).size(), 6);
}

// A search from the list shows what it found with the tree pointing at its root; the root's
// own listing (every account) is not read.
TEST_P(AccountListTest, ASearchThatFindsShowsItsAccountsUnderTheTreeRoot)
{
    FRMfuncpub().CompanyName = QStringLiteral("公司");
    ExecCommand(QStringLiteral("INSERT INTO bmxx (bmmc) VALUES ('后勤'), ('财务')"));
    addImported({.ryid = 1, .cardNo = CardNoText(1), .name = QStringLiteral("张三"), .dept = QStringLiteral("后勤")});
    addImported({.ryid = 2, .cardNo = CardNoText(2), .name = QStringLiteral("李四"), .dept = QStringLiteral("财务")});
    addImported({.ryid = 3, .cardNo = CardNoText(3), .name = QStringLiteral("王五"), .dept = QStringLiteral("财务")});
    ExecCommand(QStringLiteral("UPDATE ryxx SET khrq = ?"), {QDateTime(QDate::currentDate(), QTime(8, 0))});
    tfrmryxx* list = openList();
    QTreeWidgetItem* finance = list->tv->findItems(QStringLiteral("财务"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(finance, nullptr);
    list->tv->setCurrentItem(finance);
    list->tvClick(finance);
    ASSERT_EQ(shownCards(list), (QStringList{QStringLiteral("000002"), QStringLiteral("000003")}));

    OpenAccountSearch(nullptr, *list);
    ASSERT_TRUE(FRMsearchryxx);
    FRMsearchryxx->edtryxm->setText(QStringLiteral("张三"));
    FRMsearchryxx->btnsearch->click();
    EXPECT_EQ(list->tv->currentItem(), list->tv->topLevelItem(0));
    EXPECT_EQ(shownCards(list), QStringList{QStringLiteral("000001")});
    QApplication::processEvents();
    EXPECT_FALSE(FRMsearchryxx);
}

TEST_P(AccountListTest, TheToolbarFollowsTheStateOfTheCurrentRow)
{
    mainWindowHooks().openCardPush = [](QWidget*, const QString&, qint64) {};
    const struct {
        int state;
        bool modify, loss, unlock, replace, cancel, submit;
    } cases[] = {
        {0, true, false, false, false, true, true},    {32, true, true, false, true, true, false},
        {33, false, false, true, false, false, false}, {64, false, false, false, false, false, false},
        {96, false, false, true, true, true, false},   {97, false, true, false, false, false, false},
    };
    for (const auto& c : cases) addImported({.ryid = c.state + 1, .cardNo = CardNoText(c.state + 1)});
    for (const auto& c : cases) ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = ? WHERE ryid = ?"), {c.state, c.state + 1});
    addImported({.ryid = 200, .cardNo = QStringLiteral("000200")});
    ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 40 WHERE ryid = 200"));
    tfrmryxx* list = openList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_TRUE(list->SelectAccount(c.state + 1));
        EXPECT_TRUE(list->btnadd->isEnabled());
        EXPECT_EQ(list->btnmodi->isEnabled(), c.modify);
        EXPECT_EQ(list->btngs->isEnabled(), c.loss);
        EXPECT_EQ(list->btnjg->isEnabled(), c.unlock);
        EXPECT_EQ(list->btnhk->isEnabled(), c.replace);
        EXPECT_EQ(list->btnzx->isEnabled(), c.cancel);
        EXPECT_EQ(list->btntj->isEnabled(), c.submit);
        EXPECT_TRUE(list->btnsearch->isEnabled());
        EXPECT_TRUE(list->btnclose->isEnabled());
    }
    // A state outside the table changes nothing.
    ASSERT_TRUE(list->SelectAccount(98));
    ASSERT_TRUE(list->SelectAccount(200));
    EXPECT_TRUE(list->btngs->isEnabled());
    EXPECT_FALSE(list->btntj->isEnabled());
    // Without the terminals' push, loss and unlock stay off.
    mainWindowHooks().openCardPush = nullptr;
    ASSERT_TRUE(list->SelectAccount(33));
    EXPECT_FALSE(list->btngs->isEnabled());
    ASSERT_TRUE(list->SelectAccount(34));
    EXPECT_FALSE(list->btnjg->isEnabled());
}

TEST_P(AccountListTest, StateIconsForEveryStateButNormal)
{
    for (const int state : {0, 33, 64, 96, 97}) EXPECT_FALSE(CardStateIcon(state).isNull()) << state;
    EXPECT_TRUE(CardStateIcon(32).isNull());
    EXPECT_TRUE(CardStateIcon(40).isNull());
    EXPECT_EQ(CardStateIcon(64).size(), QSize(19, 18));
}

TEST_P(AccountListTest, AnEmptyListWarnsForEachRowOperation)
{
    mainWindowHooks().openCardPush = [](QWidget*, const QString&, qint64) { ADD_FAILURE() << "push opened"; };
    tfrmryxx* list = openList();
    EXPECT_EQ(list->sbPanel0->text(), QStringLiteral("共有0人"));
    const struct {
        std::function<void()> press;
        const char* warning;
    } cases[] = {
        {[list] { list->btnmodi->click(); }, "无可供修改帐户"},
        {[list] { list->btngs->click(); }, "无可供挂失帐户"},
        {[list] { list->btnjg->click(); }, "无可供解挂帐户"},
        {[list] { list->btnhk->click(); }, "无可供换卡帐户"},
        {[list] { list->btnzx->click(); }, "无可注销帐户"},
        {[list] { list->btntj->click(); }, "无可供提交帐户"},
        {[list] { list->mniN2->trigger(); }, "无可供提交帐户"},
        {[list] { list->btnBTBexcel->click(); }, "无人员可供导出"},
    };
    for (const auto& c : cases) {
        prompts.expect(PromptKind::Warning, QString::fromUtf8(c.warning));
        c.press();
    }
    EXPECT_FALSE(FmMoreSub);
}

TEST_P(AccountListTest, SingleSubmissionIssuesTheCardFromTheRow)
{
    addImported({.ryid = 1, .cardNo = QStringLiteral("000777"), .name = QStringLiteral("张三丰李四"), .cash = 1250});
    addImported({.ryid = 2, .cardNo = QStringLiteral("000778"), .name = QStringLiteral("王五"), .cardType = kCountCard, .cash = 30});
    for (const int ryid : {1, 2}) {
        SCOPED_TRACE(ryid);
        tfrmryxx* list = openList();
        ASSERT_TRUE(list->SelectAccount(ryid));
        placeBlankCardOf(ryid);
        prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"), QStringLiteral("提示"));
        list->btntj->click();
        EXPECT_EQ(state(ryid), 32);
        EXPECT_EQ(list->CurrentState(), 32);
        EXPECT_FALSE(list->btntj->isEnabled());
        expectReconciled(ryid);
        const readersim::CardView card = readersim::readLayout(*reader_.card(), kSector);
        EXPECT_EQ(card.validity, "300630");
        EXPECT_EQ(card.password, "246800");
        EXPECT_EQ(card.periodLimits, (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
        EXPECT_EQ(card.record.counter, 0);
        EXPECT_EQ(card.record.lastSubsidy, "000000");
        if (ryid == 1) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(card.name.data()), 8).toHex(), QByteArray("d5c5c8fdb7e1c0ee"));
            EXPECT_EQ(card.level, 'C');
            EXPECT_EQ(card.cash, 1250);
            EXPECT_EQ(card.reserve, 150u);
            EXPECT_EQ(card.dailyLimit, 10000u);
        } else {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(card.name.data()), 8).toHex(), QByteArray("cdf5cee520202020"));
            EXPECT_EQ(card.level, 'K');
            EXPECT_EQ(card.cash, 30);
            EXPECT_EQ(card.reserve, 2u);
            EXPECT_EQ(card.dailyLimit, 3u);
        }
        EXPECT_EQ(QueryScalar(QStringLiteral("SELECT lb FROM log WHERE nr = ?"), {CardNoText(776 + ryid) + QStringLiteral("(提交用户成功)")}),
                  QStringLiteral("帐户"));
        delete list;
    }
    // The card now carries the account: the deposit form works on it.
    OpenPersonalDeposit(nullptr);
    FRMgrzjk->btnReadCard->click();
    EXPECT_EQ(FRMgrzjk->edtrfye->text(), QStringLiteral("0"));
    EXPECT_EQ(FRMgrzjk->edtSurCnt->text(), QStringLiteral("30"));
    delete FRMgrzjk.data();
}

// Each refusal leaves card and database as they were.
TEST_P(AccountListTest, SubmissionRefusals)
{
    const struct {
        Imported account;
        int stateInDatabase;  // set after the list was opened
        OnReader card;
        PromptKind kind;
        const char* message;
    } cases[] = {
        {{.ryid = 1}, 32, OnReader::Blank, PromptKind::Warning, "该卡不是未提交卡片，操作不允许"},
        {{.ryid = 2, .cardNo = QStringLiteral("000002")}, 0, OnReader::Issued, PromptKind::Warning, "该卡已有信息，操作不允许"},
        {{.ryid = 3, .cardNo = QStringLiteral("000003")}, 0, OnReader::None, PromptKind::Error, "读卡信息失败！"},
        {{.ryid = 4, .cardNo = QStringLiteral("000000")}, 0, OnReader::Blank, PromptKind::Warning,
         "帐户数据无法写入卡片（卡号无效），操作不允许"},
        {{.ryid = 5, .cardNo = QStringLiteral("0")}, 0, OnReader::Blank, PromptKind::Warning, "帐户数据无法写入卡片（卡号无效），操作不允许"},
        {{.ryid = 6, .cardNo = QStringLiteral("000006"), .name = QStringLiteral("Zoë😀")}, 0, OnReader::Blank, PromptKind::Warning,
         "帐户数据无法写入卡片（姓名含有卡片无法保存的字符），操作不允许"},
        {{.ryid = 7, .cardNo = QStringLiteral("000007"), .validity = false}, 0, OnReader::Blank, PromptKind::Warning,
         "帐户数据无法写入卡片（有效期限无效），操作不允许"},
        {{.ryid = 8, .cardNo = QStringLiteral("000008"), .level = QString()}, 0, OnReader::Blank, PromptKind::Warning,
         "帐户数据无法写入卡片（卡级别不能为空），操作不允许"},
        // Amounts a card cannot hold (as imported before they were checked).
        {{.ryid = 9, .cardNo = QStringLiteral("000009"), .cash = 5'000'000'000}, 0, OnReader::Blank, PromptKind::Warning,
         "帐户数据无法写入卡片（金额超出卡片范围），操作不允许"},
        {{.ryid = 10, .cardNo = QStringLiteral("000010"), .cardType = kCountCard, .cash = 10'000'000}, 0, OnReader::Blank,
         PromptKind::Warning, "帐户数据无法写入卡片（金额超出卡片范围），操作不允许"},
    };
    addAccount({.ryid = 100, .cardNo = 100});
    const readersim::Card issued = *reader_.card();
    for (const auto& c : cases) addImported(c.account);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        tfrmryxx* list = openList();
        ASSERT_TRUE(list->SelectAccount(c.account.ryid));
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = ? WHERE ryid = ?"), {c.stateInDatabase, c.account.ryid});
        if (c.card == OnReader::Blank) placeBlankCardOf(c.account.ryid);
        if (c.card == OnReader::Issued) reader_.placeCard(issued);
        if (c.card == OnReader::None) reader_.removeCard();
        const std::optional<readersim::Card> before = reader_.card();
        prompts.expect(c.kind, QString::fromUtf8(c.message));
        list->btntj->click();
        EXPECT_EQ(reader_.card(), before);
        EXPECT_EQ(state(c.account.ryid), c.stateInDatabase);
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 0 WHERE ryid = ?"), {c.account.ryid});
        delete list;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), 0);
    // A row already issued is refused by the list itself before the reader is asked.
    tfrmryxx* list = openList();
    ASSERT_TRUE(list->SelectAccount(100));
    prompts.expect(PromptKind::Warning, kNotSubmittable);
    list->BTNtjClick();
}

// An OpenCard that fails at any of its transactions writes nothing to the database and leaves
// no live card: a card that took the write although its reply came back garbled is cleared again.
TEST_P(AccountListTest, AFailedIssueAtEveryTransactionLeavesNoLiveCard)
{
    addImported({.ryid = 1});
    tfrmryxx* list = openList();
    for (const readersim::Fault fault : {readersim::Fault::ErrorReply, readersim::Fault::BadCrc}) {
        for (int k = 1; k <= kIssueTransactions; ++k) {
            SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at transaction " << k);
            placeBlankCardOf(1);
            reader_.injectFault(kBlankRead + k, {fault});
            prompts.expect(PromptKind::Error, QStringLiteral("提交用户失败"), QStringLiteral("提示"));
            list->btntj->click();
            reader_.clearFaults();
            EXPECT_TRUE(readerCardIsBlank());
            EXPECT_EQ(state(1), 0);
            EXPECT_EQ(list->CurrentState(), 0);
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), 0);
    prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"));
    list->btntj->click();
    expectReconciled(1);
}

// A card taken off the reader part-way through the issue may carry part of the write: the
// operator is told what it may hold and to take it back, and the line goes to the local file.
// The account's own number is held by no operation, so the issue on a blank card then succeeds.
TEST_P(AccountListTest, AnIssueWhoseCardWasTakenOffPartWayCanBeDoneAgainOnABlankCard)
{
    addImported({.ryid = 1});
    tfrmryxx* list = openList();
    const QString line = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0，卡片未能清除，请收回此卡");
    for (int k = 1; k < kIssueTransactions; ++k) {
        SCOPED_TRACE(testing::Message() << "taken off after transaction " << k);
        placeBlankCardOf(1);
        reader_.swapCardAfter(kBlankRead + k, std::nullopt);
        prompts.expect(PromptKind::Error,
                       QStringLiteral("提交用户失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                       QStringLiteral("错误"));
        list->btntj->click();
        EXPECT_EQ(state(1), 0);
    }
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList named = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(named.size(), kIssueTransactions - 1);
    for (const QString& written : named) EXPECT_TRUE(written.endsWith(QLatin1Char(' ') + line)) << written.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 0);

    placeBlankCardOf(1);
    prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"));
    list->btntj->click();
    expectReconciled(1);
}

// The account's own number an issue that failed part-way held, when the database does not
// let it go at the end of the operation (a trigger refuses it), stays held only until the
// database lets it go: the program's next card write releases it first, without a restart, and
// the issue is done again. Its next start then lists nothing.
TEST_P(AccountListTest, AnOwnNumberTheDatabaseDidNotReleaseIsReleasedByTheNextOperation)
{
    addImported({.ryid = 1});
    tfrmryxx* list = openList();
    CreateRefusingTrigger(QStringLiteral("keep_held"), QStringLiteral("UPDATE"), QStringLiteral("CardOps"));
    placeBlankCardOf(1);
    reader_.swapCardAfter(kBlankRead + 3, std::nullopt);
    const QString line = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0，卡片未能清除，请收回此卡");
    prompts.expect(PromptKind::Error, QStringLiteral("提交用户失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                   QStringLiteral("错误"));
    list->btntj->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 1);
    DropRefusingTrigger(QStringLiteral("keep_held"), QStringLiteral("CardOps"));
    placeBlankCardOf(1);
    prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"));
    list->btntj->click();
    expectReconciled(1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL OR HeldAccount IS NOT NULL")), 0);

    CloseCardJournal();  // the end of the run
    ReportUnfinishedCardWrites();  // nothing to list
}

TEST_P(AccountListTest, ADatabaseFailureAfterTheIssueClearsTheCard)
{
    InstallDatabaseSwitch(backend());
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    addImported({.ryid = 1, .cash = 1250});
    tfrmryxx* list = openList();
    SetDatabaseDown(true);
    placeBlankCardOf(1);
    prompts.expect(PromptKind::Error,
                   QStringLiteral("卡片已写入，但数据库保存失败：卡号000777，提交用户，金额12.5，记录序号0，卡片已清除。"
                                  "无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                   QStringLiteral("错误"));
    list->btntj->click();
    EXPECT_TRUE(readerCardIsBlank());
    EXPECT_EQ(state(1), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), 0);
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).trimmed().endsWith(QStringLiteral(" 卡号000777，提交用户，金额12.5，记录序号0，卡片已清除")));

    // The card taken away before it could be cleared: the operator is told to take it back.
    reader_.swapCardAfter(kBlankRead + kIssueTransactions, std::nullopt);
    prompts.expect(PromptKind::Error,
                   QStringLiteral("卡片已写入，但数据库保存失败：卡号000777，提交用户，金额12.5，记录序号0，卡片未能清除，"
                                  "请收回此卡。已记入本机文件卡片未入库记录.txt，请据此补录。"));
    list->btntj->click();
    EXPECT_EQ(state(1), 0);
}

// Another workstation issued (or deleted) the row after this issue's card write, so the row
// no longer takes it: nothing of this issue is to be entered again. The card is cleared while
// it lies on the reader; one taken off is named to be taken back, and the row's number is
// held by nothing afterwards.
TEST_P(AccountListTest, AnIssueTheRowNoLongerTakesIsNeverToBeEnteredAgain)
{
    addImported({.ryid = 1, .cash = 1250});
    tfrmryxx* list = openList();
    changeElsewhereOnUpdate(1);
    placeBlankCardOf(1);
    prompts.expect(PromptKind::Warning, kNotSubmittable);
    list->btntj->click();
    EXPECT_TRUE(readerCardIsBlank());
    EXPECT_FALSE(QFile::exists(home() + QString::fromUtf8(kCardWriteFailureFile)));

    placeBlankCardOf(1);
    reader_.swapCardAfter(kBlankRead + kIssueTransactions, std::nullopt);
    const QString line = QStringLiteral("卡号000777，提交用户，金额12.5，记录序号0，卡片未能清除，请收回此卡");
    prompts.expect(PromptKind::Error, QStringLiteral("提交用户失败：") + line + QStringLiteral("。无需补录，已记入本机文件卡片未入库记录.txt备查。"),
                   QStringLiteral("错误"));
    list->btntj->click();
    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).trimmed().endsWith(QLatin1Char(' ') + line));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CardOps WHERE HeldNo IS NOT NULL")), 0);
    EXPECT_EQ(state(1), 0);
}

// An account issued by another workstation after the list was read is not issued again.
TEST_P(AccountListTest, AnAccountSubmittedElsewhereIsNotIssuedAgain)
{
    addImported({.ryid = 1});
    tfrmryxx* list = openList();
    placeBlankCardOf(1);
    ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 32 WHERE ryid = 1"));
    EXPECT_EQ(list->CurrentState(), 0);
    prompts.expect(PromptKind::Warning, kNotSubmittable);
    list->btntj->click();
    EXPECT_TRUE(readerCardIsBlank());
    EXPECT_EQ(list->CurrentState(), 32);
}

TEST_P(AccountListTest, DeletingANotSubmittedAccountTakesItsRowsInOneTransaction)
{
    addImported({.ryid = 1, .cash = 500});
    addImported({.ryid = 2, .cardNo = QStringLiteral("000002"), .cash = 700});
    tfrmryxx* list = openList();
    ASSERT_TRUE(list->SelectAccount(1));
    prompts.answer(QStringLiteral("警告！是否真的要删除该帐户? "), false);
    list->btnzx->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx")), 2);

    prompts.answer(QStringLiteral("警告！是否真的要删除该帐户? "), true);
    list->btnzx->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE ryid = 1")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 1")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 2")), 1);
    EXPECT_EQ(shownCards(list), QStringList{QStringLiteral("000002")});
    EXPECT_EQ(list->sbPanel0->text(), QStringLiteral("共有1人"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log")), 0);

    // Issued elsewhere meanwhile: nothing is deleted, its rows stay.
    ASSERT_TRUE(list->SelectAccount(2));
    ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = 32 WHERE ryid = 2"));
    prompts.answer(QStringLiteral("警告！是否真的要删除该帐户? "), true).expect(PromptKind::Warning, kNotSubmittable);
    list->btnzx->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM lssj WHERE ryid = 2")), 1);
    EXPECT_EQ(list->CurrentState(), 32);
}

TEST_P(AccountListTest, TitleClickSortsEveryRow)
{
    for (int i = 1; i <= 300; ++i)
        addImported({.ryid = i, .cardNo = CardNoText(1000 - i), .cash = (i * 37) % 1000});
    tfrmryxx* list = openList();
    const QAbstractItemModel* model = list->rzdbgrd1->model();
    list->rzdbgrd1->horizontalHeader()->sectionClicked(3);  // 人员卡号, ascending
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("000700"));
    EXPECT_EQ(model->index(299, 3).data().toString(), QStringLiteral("000999"));
    list->rzdbgrd1->horizontalHeader()->sectionClicked(8);  // 现金余额 as numbers, not as texts
    for (int row = 1; row < model->rowCount(); ++row)
        EXPECT_LE(Money::Parse(model->index(row - 1, 8).data().toString())->units(),
                  Money::Parse(model->index(row, 8).data().toString())->units())
            << row;
    EXPECT_EQ(model->rowCount(), 300);
}

// ---- batch issue --------------------------------------------------------------------------

class BatchIssueTest : public AccountListTest {
protected:
    // Opens the batch form from the list with no pauses.
    TFmMoreSub* openBatch(tfrmryxx* list)
    {
        list->mniN2->trigger();
        TFmMoreSub* batch = FmMoreSub.data();
        EXPECT_NE(batch, nullptr);
        batch->se1->setValue(0);
        batch->se2->setValue(0);
        return batch;
    }
    // Lays the next blank card on the reader whenever the list shows an account issued.
    void layBlankCardsAfterEachIssue(tfrmryxx* list)
    {
        QObject::connect(list->qryryxx, &QAbstractItemModel::dataChanged, list, [this, list](const QModelIndex& index) {
            const qint64 ryid = list->qryryxx->IdAt(index.row());
            if (list->qryryxx->StateAt(index.row()) != 32) return;
            cards_.insert_or_assign(int(ryid), *reader_.card());
            for (const auto& [next, card] : blankCards_)
                if (!cards_.count(next)) return reader_.placeCard(card);
        });
    }
};

TEST_P(BatchIssueTest, IssuesEveryShownNotSubmittedRowAndCloses)
{
    for (int ryid = 1; ryid <= 3; ++ryid) addImported({.ryid = ryid, .cardNo = CardNoText(ryid), .cash = 100 * ryid});
    addAccount({.ryid = 4, .cardNo = 4});
    addImported({.ryid = 5, .cardNo = CardNoText(5), .dept = QStringLiteral("别处")});
    tfrmryxx* list = openList();
    QTreeWidgetItem dept(QStringList{QStringLiteral("食堂")});
    list->tv->topLevelItem(0)->addChild(&dept);
    list->tvClick(&dept);
    list->tv->topLevelItem(0)->removeChild(&dept);
    EXPECT_EQ(shownCards(list).size(), 3);
    placeBlankCardOf(1);
    layBlankCardsAfterEachIssue(list);
    TFmMoreSub* batch = openBatch(list);
    prompts.expect(PromptKind::Information, QStringLiteral("提交所有未提交账户成功"), QStringLiteral("提示"));
    batch->btn1->click();
    EXPECT_FALSE(batch->isVisible());
    for (int ryid = 1; ryid <= 3; ++ryid) {
        EXPECT_EQ(state(ryid), 32);
        placeCardOf(ryid);
        expectReconciled(ryid);
    }
    EXPECT_EQ(state(5), 0);  // not shown, not issued
}

TEST_P(BatchIssueTest, ARefusedOrFailedCardIsTriedAgain)
{
    addImported({.ryid = 1, .cardNo = CardNoText(1)});
    addImported({.ryid = 2, .cardNo = CardNoText(2)});
    addAccount({.ryid = 9, .cardNo = 9});
    const readersim::Card issued = *reader_.card();
    tfrmryxx* list = openList();
    layBlankCardsAfterEachIssue(list);
    // First a card that carries data, then the blank one after the first try's read.
    reader_.placeCard(issued);
    reader_.swapCardAfter(1 + 7, blankCards_.at(1));
    // The second account's card write fails once.
    TFmMoreSub* batch = openBatch(list);
    reader_.injectFault(1 + 7 + kBlankRead + kIssueTransactions + kBlankRead + 3, {readersim::Fault::ErrorReply});
    prompts.expect(PromptKind::Warning, QStringLiteral("该卡已有信息，操作不允许"))
        .expect(PromptKind::Error, QStringLiteral("提交用户失败"), QStringLiteral("提示"))
        .expect(PromptKind::Information, QStringLiteral("提交所有未提交账户成功"));
    batch->btn1->click();
    for (const int ryid : {1, 2}) {
        EXPECT_EQ(state(ryid), 32);
        placeCardOf(ryid);
        expectReconciled(ryid);
    }
}

TEST_P(BatchIssueTest, StopDuringAPauseEndsTheRun)
{
    addImported({.ryid = 1, .cardNo = CardNoText(1)});
    addAccount({.ryid = 9, .cardNo = 9});  // a card with data stays on the reader
    tfrmryxx* list = openList();
    TFmMoreSub* batch = openBatch(list);
    batch->se2->setValue(600);
    QTimer::singleShot(0, batch, [batch] { batch->btn1->click(); });
    prompts.expect(PromptKind::Warning, QStringLiteral("该卡已有信息，操作不允许"));
    batch->btn1->click();
    EXPECT_FALSE(batch->Running);
    EXPECT_EQ(batch->btn1->text(), QStringLiteral("开始"));
    EXPECT_EQ(batch->lbl2->text(), QStringLiteral("执行失败"));
    EXPECT_EQ(state(1), 0);
}

TEST_P(BatchIssueTest, ClosingDuringARunStopsItBeforeTheFormGoes)
{
    addImported({.ryid = 1, .cardNo = CardNoText(1)});
    addAccount({.ryid = 9, .cardNo = 9});
    tfrmryxx* list = openList();
    TFmMoreSub* batch = openBatch(list);
    batch->se2->setValue(600);
    const QPointer<TFmMoreSub> form = batch;
    QTimer::singleShot(0, batch, [batch] { batch->close(); });
    prompts.expect(PromptKind::Warning, QStringLiteral("该卡已有信息，操作不允许"));
    batch->btn1->click();
    ASSERT_TRUE(form);  // released only after the run has returned
    EXPECT_FALSE(batch->Running);
    EXPECT_FALSE(batch->isVisible());
    EXPECT_EQ(state(1), 0);
}

TEST_P(BatchIssueTest, AReaderFaultEndsTheRunWithTheButtonStillStop)
{
    addImported({.ryid = 1, .cardNo = CardNoText(1)});
    tfrmryxx* list = openList();
    TFmMoreSub* batch = openBatch(list);
    reader_.removeCard();
    prompts.expect(PromptKind::Error, QStringLiteral("读卡信息失败！"));
    batch->btn1->click();
    EXPECT_TRUE(batch->Running);
    EXPECT_EQ(batch->btn1->text(), QStringLiteral("停止"));
    batch->btn1->click();
    EXPECT_EQ(batch->btn1->text(), QStringLiteral("开始"));
    EXPECT_FALSE(batch->Running);
}

TEST_P(BatchIssueTest, AListWithoutNotSubmittedRowsEndsAtOnce)
{
    addAccount({.ryid = 1, .cardNo = 1});
    tfrmryxx* list = openList();
    TFmMoreSub* batch = openBatch(list);
    prompts.expect(PromptKind::Information, QStringLiteral("提交所有未提交账户成功"));
    batch->btn1->click();
    EXPECT_FALSE(batch->isVisible());
}

// A seeded run of single and batch issues with card-write failures at every transaction of the
// issue and database failures after it, then money on the issued cards: afterwards every
// issued account agrees with its card, every account not issued has a blank card, and the
// local file names every issue the database did not take.
TEST_P(BatchIssueTest, CardAndDatabaseAgreeAfterIssuesWithFailures)
{
    InstallDatabaseSwitch(backend());
    QFile::remove(home() + QString::fromUtf8(kCardWriteFailureFile));
    constexpr int kAccounts = 8;
    for (int ryid = 1; ryid <= kAccounts; ++ryid)
        addImported({.ryid = ryid, .cardNo = CardNoText(500 + ryid), .cardType = ryid % 3 == 0 ? kCountCard : kMoneyCard,
                     .cash = ryid % 3 == 0 ? 10 * ryid : 1000 * ryid});
    Prompter* scripted = SetPrompter(&prompter);
    std::mt19937 random(20261213);
    tfrmryxx* list = openList();
    int attempt = 0;
    const auto fail = [&] {
        // Card faults at every transaction of the issue in turn; the database down now and then.
        const int k = 1 + attempt++ % (kIssueTransactions + 2);
        if (k <= kIssueTransactions)
            reader_.injectFault(kBlankRead + k, {random() % 2 ? readersim::Fault::ErrorReply : readersim::Fault::BadCrc});
        SetDatabaseDown(k > kIssueTransactions && random() % 2);
    };
    const auto keepCards = [&](int ryid) {
        blankCards_.insert_or_assign(ryid, *reader_.card());
        reader_.clearFaults();
        SetDatabaseDown(false);
    };
    for (int round = 0; round < 40 && count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt = 0")) > 0; ++round) {
        const int ryid = 1 + int(random() % kAccounts);
        if (state(ryid) != 0) continue;
        placeBlankCardOf(ryid);
        fail();
        if (random() % 2) {
            list->SelectAccount(ryid);
            list->btntj->click();
        } else {
            // The batch over the list showing the one account.
            list->ShowAccounts({AccountListModel::SelectText() + QStringLiteral(" WHERE ryid = ?"), {ryid}});
            TFmMoreSub* batch = openBatch(list);
            QObject::connect(list->qryryxx, &QAbstractItemModel::dataChanged, batch, [batch] { batch->btn2Click(); });
            batch->btn1->click();  // a failure is tried again until the card is issued or the database refuses
            if (FmMoreSub) delete FmMoreSub.data();
            list->RefreshAccounts();
        }
        keepCards(ryid);
    }
    // Money on the issued money cards, some database failures among them.
    for (int step = 0; step < 20; ++step) {
        const int ryid = 1 + int(random() % kAccounts);
        if (state(ryid) != 32 || ryid % 3 == 0) continue;
        reader_.placeCard(blankCards_.at(ryid));
        OpenPersonalDeposit(nullptr);
        FRMgrzjk->btnReadCard->click();
        FRMgrzjk->cbxffs->setCurrentText(TransactionKind::CashPayment);
        FRMgrzjk->edtje->setText(QString::number(1 + random() % 100));
        SetDatabaseDown(random() % 5 == 0);
        FRMgrzjk->btnSub->click();
        delete FRMgrzjk.data();
        keepCards(ryid);
    }
    SetPrompter(scripted);
    // The run met both kinds of failure.
    EXPECT_GT(prompter.Texts().count(QStringLiteral("提交用户失败")), 0);

    QFile file(home() + QString::fromUtf8(kCardWriteFailureFile));
    const QString named = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    for (int ryid = 1; ryid <= kAccounts; ++ryid) {
        SCOPED_TRACE(testing::Message() << "account " << ryid);
        reader_.placeCard(blankCards_.at(ryid));
        const QString cardNo = CardNoText(500 + ryid);
        if (state(ryid) == 0) {
            // Not issued: its card is blank, or named in the file as not cleared.
            EXPECT_TRUE(readerCardIsBlank() || named.contains(QStringLiteral("卡号%1，提交用户").arg(cardNo)));
            continue;
        }
        EXPECT_EQ(state(ryid), 32);
        const bool depositNamed = named.contains(QStringLiteral("卡号%1，现金交费").arg(cardNo));
        if (!depositNamed) expectReconciled(ryid);
    }
    EXPECT_TRUE(named.contains(QStringLiteral("，提交用户，")) && named.contains(QStringLiteral("卡片已清除")));
    EXPECT_FALSE(named.contains(QStringLiteral("卡片未能清除")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ryxx WHERE rfzt = 0")), 0);
}

// The running program: the menu item "帐户管理" and the toolbar button that clicks it open the
// list, under the operator's right 6.
class AccountListProgramTest : public ProgramTest {};

TEST_P(AccountListProgramTest, TheMainWindowOpensTheListUnderItsRight)
{
    RunStartupUpgrade();
    addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000001010000000"));  // 帐户管理 and 读卡信息
    addOperator(QStringLiteral("cashier"), QStringLiteral("pw"), QStringLiteral("000000000100000"));
    logIn(QStringLiteral("cashier"), QStringLiteral("pw"));
    EXPECT_FALSE(ClickItem(main->item(QStringLiteral("btnt1"))));
    EXPECT_FALSE(frmryxx);
    logIn(QStringLiteral("clerk"), QStringLiteral("pw"));
    for (const char* item : {"Mnryxx", "btnt1"}) {
        ASSERT_TRUE(ClickItem(main->item(QString::fromLatin1(item)))) << item;
        ASSERT_TRUE(frmryxx) << item;
        EXPECT_EQ(frmryxx->windowTitle(), QStringLiteral("帐户信息"));
        EXPECT_TRUE(frmryxx->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(runner.opened().back(), QStringLiteral("frmryxx"));
        frmryxx->btnclose->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(frmryxx);
    }
    // "黑名单" and "卡操作" click the main window's blacklist button and card-information item.
    QStringList clicked;
    for (const char* item : {"t7", "IC1"})
        QObject::connect(main->item(QString::fromLatin1(item)), &QAction::triggered, main,
                         [&clicked, item] { clicked << QString::fromLatin1(item); });
    ClickItem(main->item(QStringLiteral("Mnryxx")));
    ASSERT_TRUE(frmryxx);
    frmryxx->btnhmd->click();
    frmryxx->btnkcz->click();
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("t7"), QStringLiteral("IC1")}));
}

TESSALY_DB_TEST_SUITE(AccountListProgramTest);
TESSALY_DB_TEST_SUITE(AccountListTest);
TESSALY_DB_TEST_SUITE(BatchIssueTest);

}  // namespace

// ---- another workstation's write under way --------------------------------------------------

// When 提交 is pressed, another connection holds the write lock and commits only once the
// program's connection waits for it: the operation waits for the lock instead of failing
// after the card write, and is recorded. While it waits, the journal holds it open; once
// recorded, it is done.
class WriteLockTest : public BatchIssueTest {};

TEST_P(WriteLockTest, AnOperationWaitsForAnotherWritersLockAndIsRecorded)
{
    const struct {
        const char* name;
        std::function<void()> prepare;      // accounts, forms, the card on the reader
        std::function<void()> press;        // 提交, with the prompt expected
        std::function<void()> expectStored;
        const char* journal;  // the operation open in the journal while it waits
    } cases[] = {
        {"deposit",
         [this] {
             addAccount({.ryid = 1, .cardNo = 123, .cash = 1000});
             OpenPersonalDeposit(nullptr);
             FRMgrzjk->btnReadCard->click();
             FRMgrzjk->cbxffs->setCurrentText(QStringLiteral("现金交费"));
             FRMgrzjk->cbxffsSelect();
             FRMgrzjk->edtje->setText(QStringLiteral("5"));
         },
         [this] {
             prompts.expect(PromptKind::Information, QStringLiteral("操作成功，当前现金余额：15元"));
             FRMgrzjk->btnSub->click();
         },
         [this] {
             EXPECT_EQ(cardOnReader(), (CardBalances{123, 1500, 0, 6}));
             expectReconciled(1);
             delete FRMgrzjk.data();
         },
         "卡号000123，现金交费，金额5，记录序号6"},
        {"single issue",
         [this] {
             addImported({.ryid = 2, .cardNo = QStringLiteral("000777")});
             ASSERT_TRUE(openList()->SelectAccount(2));
             placeBlankCardOf(2);
         },
         [this] {
             prompts.expect(PromptKind::Information, QStringLiteral("提交用户成功"), QStringLiteral("提示"));
             frmryxx->btntj->click();
         },
         [this] {
             EXPECT_EQ(state(2), 32);
             cards_.insert_or_assign(2, *reader_.card());
             expectReconciled(2);
         },
         "卡号000777，提交用户，金额12.5，记录序号0"},
        {"batch issue of 3",
         [this] {
             for (int ryid = 3; ryid <= 5; ++ryid) addImported({.ryid = ryid, .cardNo = CardNoText(ryid), .cash = 100 * ryid});
             tfrmryxx* list = openList();
             placeBlankCardOf(3);
             layBlankCardsAfterEachIssue(list);
             openBatch(list);
         },
         [this] {
             prompts.expect(PromptKind::Information, QStringLiteral("提交所有未提交账户成功"), QStringLiteral("提示"));
             FmMoreSub->btn1->click();
         },
         [this] {
             for (int ryid = 3; ryid <= 5; ++ryid) {
                 EXPECT_EQ(state(ryid), 32);
                 placeCardOf(ryid);
                 expectReconciled(ryid);
             }
         },
         "卡号000003，提交用户，金额3，记录序号0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(pressWhileAnotherWrites(c.press), QStringList{QString::fromUtf8(c.journal)});
        c.expectStored();
        EXPECT_FALSE(QFile::exists(home() + QString::fromUtf8(kCardWriteFailureFile)));
        if (FmMoreSub) delete FmMoreSub.data();
        if (frmryxx) delete frmryxx.data();
        flushClosedForms();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM log WHERE nr = ?"), {QStringLiteral("别的工作站写入")}), 3);
}

TESSALY_DB_TEST_SUITE(WriteLockTest);
