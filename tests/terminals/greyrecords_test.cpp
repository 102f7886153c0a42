// The grey records and their settlement, from the report centre's link through the main
// window's hook: which rows move into lssj, which stay, and that a run touches only the rows
// listed. Offscreen, on both back ends.
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <array>
#include <latch>
#include <thread>

#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/query.h"
#include "core/transaction.h"
#include "core/upgrade.h"
#include "terminals/collectionlock.h"
#include "programtest.h"
#include "terminals/bbbak.h"
#include "terminals/greyrecords.h"
#include "ui/listmodel.h"
#include "ui/mainframe.h"

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

struct Row {
    int ryid;
    const char* card;
    int bs;
    const char* sky = "";
    const char* key = nullptr;
};

}  // namespace

class GreyRecordForm : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RunStartupUpgrade();  // lssjtemp
        ConnectTerminalItems(main);
        logInAsAdministrator();
        for (const auto& [ryid, card] : {std::pair{1, "000012"}, {2, "000013"}, {3, "000014"}})
            ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc) VALUES (?, 32, ?, ?, ?, ?)",
                        {ryid, QStringLiteral("P%1").arg(ryid), QStringLiteral("员工%1").arg(ryid), QString::fromLatin1(card),
                         Q("一部")});
    }
    void TearDown() override
    {
        mainWindowHooks() = MainWindowHooks{};
        ProgramTest::TearDown();
    }
    void insert(const char* table, const Row& r, const QString& time = QStringLiteral("2024-02-10 12:00:00"))
    {
        ExecCommand(QStringLiteral("INSERT INTO %1 (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky, RecordKey) "
                                   "VALUES (?, ?, 3, 0, 5, 20, ?, ?, 0, ?, ?, ?, ?)")
                        .arg(QLatin1String(table)),
                    {r.ryid, QString::fromLatin1(r.card), DateTimeFromText(time), r.bs, Q("现金消费"), Q("消费"),
                     QString::fromUtf8(r.sky), r.key ? QVariant(QString::fromLatin1(r.key)) : QVariant()});
    }
    QList<int> counters(const char* table, int ryid)
    {
        QList<int> found;
        QSqlQuery q = NewDMQuery();
        RunSQL(q, QStringLiteral("SELECT bs FROM %1 WHERE ryid = ? ORDER BY bs").arg(QLatin1String(table)), true, {ryid});
        while (q.next()) found << q.value(0).toInt();
        return found;
    }
    // Opens the form through the hook and runs `work` on it while it is shown.
    void withForm(const std::function<void(Tfrm_bb_Bak&)>& work)
    {
        runner.onModal(QStringLiteral("frm_bb_Bak"), [work](QDialog& dialog) {
            work(static_cast<Tfrm_bb_Bak&>(dialog));
            dialog.close();
        });
        ASSERT_TRUE(mainWindowHooks().openGreyRecords);
        mainWindowHooks().openGreyRecords(main);
    }
};

TEST_P(GreyRecordForm, GreyRowsMoveOnlyOnceTheirCardHasReachedTheirCounter)
{
    for (int bs = 1; bs <= 40; ++bs) insert("lssj", {1, "000012", bs});
    insert("lssj", {3, "000014", 10, "", "key-of-record-9"});
    for (const Row& grey : {Row{1, "000012", 41}, Row{1, "000012", 40}, Row{1, "000012", 35}, Row{2, "000013", 0},
                            Row{2, "000013", 5}, Row{1, "000012", 42, "AAXE"}, Row{3, "000014", 9, "", "key-of-record-9"}})
        insert("lssjtemp", grey);
    ExecCommand("DELETE FROM lssj WHERE ryid = 1 AND bs = 35");

    withForm([&](Tfrm_bb_Bak& form) {
        EXPECT_EQ(form.windowTitle(), Q("灰记录明细表"));
        EXPECT_EQ(form.qryBak->rowCount(), 7);
        form.rzdbgrd1->selectRow(0);
        form.rzdbgrd1CellClick();
        EXPECT_GT(form.qrylssjInfo->rowCount(), 0);
        prompts.answer(Q("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), true)
            .expect(PromptKind::Information, Q("自动处理灰记录完成！"), Q("提示"));
        form.btn5->click();
        EXPECT_EQ(form.qryBak->rowCount(), 0);  // until 查询 lists what stayed
        prompts.expect(PromptKind::Warning, Q("无灰记录可分析处理！"), Q("提示"));
        form.btn5->click();
        form.btn1->click();
        EXPECT_EQ(form.qryBak->rowCount(), 3);
    });
    // 41 and 42 (whose operator is the name before log-in) stay, 40 was settled already, 35 moved.
    EXPECT_EQ(counters("lssjtemp", 1), (QList<int>{41, 42}));
    QList<int> expected;
    for (int bs = 1; bs <= 40; ++bs) expected << bs;
    EXPECT_EQ(counters("lssj", 1), expected);
    // A person without lssj rows: only the counter 0 moves.
    EXPECT_EQ(counters("lssjtemp", 2), QList<int>{5});
    EXPECT_EQ(counters("lssj", 2), QList<int>{0});
    // The same terminal record already in lssj (under another counter): nothing new.
    EXPECT_TRUE(counters("lssjtemp", 3).isEmpty());
    EXPECT_EQ(counters("lssj", 3), QList<int>{10});
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssjtemp WHERE sky = ?", {kSettledMarker}).toInt(), 0);
}

// A grey row whose counter, balance or amount no card holds (stored before such records were
// refused) never reaches lssj, however far its card's counter has come; it stays grey, and the
// operator is told how many stayed and why.
TEST_P(GreyRecordForm, ForgedGreyRowsStayOutOfLssjAndAreCounted)
{
    for (int bs = 1; bs <= 40; ++bs) insert("lssj", {1, "000012", bs});
    ExecCommand("DELETE FROM lssj WHERE ryid = 1 AND bs IN (35, 36, 37)");
    insert("lssj", {2, "000013", 99999});  // a forged record settled long ago
    const auto grey = [](int ryid, const char* card, int bs, const char* xfje, const char* rfye) {
        ExecCommand("INSERT INTO lssjtemp (ryid, rfkh, xfjh, ExecCnt, xfje, rfye, xfsj, bs, hjl, xffs, xfzl, sky) "
                    "VALUES (?, ?, 3, 0, ?, ?, ?, ?, 0, ?, ?, '')",
                    {ryid, QString::fromLatin1(card), *Money::Parse(QString::fromLatin1(xfje)),
                     *Money::Parse(QString::fromLatin1(rfye)), DateTimeFromText(QStringLiteral("2024-02-10 12:00:00")), bs,
                     Q("现金提取"), Q("减款")});
    };
    grey(1, "000012", 35, "5", "10000000");           // balance above 9 999 999.99
    grey(1, "000012", 36, "-10000000", "0");          // amount beyond 9 999 999.99
    grey(1, "000012", 37, "-9999999.99", "9999999.99");  // at the limits: settled
    grey(2, "000013", 70000, "5", "20");              // counter above 65 535
    withForm([&](Tfrm_bb_Bak& form) {
        prompts.answer(Q("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), true)
            .expect(PromptKind::Warning,
                    Q("自动处理灰记录完成！\n另有3条灰记录的记录序号、余额或交易金额超出卡片的范围（记录序号0至65535，"
                      "余额0至9999999.99元，交易金额正负不超过9999999.99元），是伪造或损坏的记录，不能处理，仍留在灰记录中。"),
                    Q("提示"));
        form.btn5->click();
    });
    EXPECT_EQ(counters("lssjtemp", 1), (QList<int>{35, 36}));
    EXPECT_EQ(counters("lssjtemp", 2), QList<int>{70000});
    EXPECT_EQ(counters("lssj", 2), QList<int>{99999});
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssj WHERE ryid = 1 AND bs IN (35, 36, 37)").toInt(), 1);
    EXPECT_EQ(Money::Parse(QueryScalar("SELECT xfje FROM lssj WHERE ryid = 1 AND bs = 37"))->ToText(), Q("-9999999.99"));

    const GreySettlement again = SettleGreyRecords(std::nullopt);
    EXPECT_EQ(again.rejected, 3);
    EXPECT_EQ(again.moved, 0);
}

// Rows made from terminal records, settled together: a transaction that two grey rows carry
// moves once, the first of them in time order.
TEST_P(GreyRecordForm, RowsWithIdentitiesMoveOnceEach)
{
    for (int bs = 1; bs <= 40; ++bs)
        if (bs != 30) insert("lssj", {1, "000012", bs});
    insert("lssjtemp", {1, "000012", 30, "", "grey-30"});
    insert("lssjtemp", {1, "000012", 30, "", "grey-30-again"}, QStringLiteral("2024-02-10 12:00:01"));
    insert("lssjtemp", {1, "000012", 31, "", "grey-31"});
    insert("lssjtemp", {1, "000012", 45, "", "grey-45"});
    withForm([&](Tfrm_bb_Bak& form) {
        prompts.answer(Q("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), true)
            .expect(PromptKind::Information, Q("自动处理灰记录完成！"), Q("提示"));
        form.btn5->click();
    });
    QList<int> expected;
    for (int bs = 1; bs <= 40; ++bs) expected << bs;
    EXPECT_EQ(counters("lssj", 1), expected);
    EXPECT_EQ(QueryScalar("SELECT RecordKey FROM lssj WHERE ryid = 1 AND bs = 30"), QStringLiteral("grey-30"));
    EXPECT_EQ(counters("lssjtemp", 1), QList<int>{45});
}

TEST_P(GreyRecordForm, ARunSettlesTheListedRowsOnly)
{
    insert("lssj", {1, "000012", 10});
    insert("lssj", {2, "000013", 10});
    insert("lssjtemp", {1, "000012", 4});
    insert("lssjtemp", {2, "000013", 4});
    insert("lssjtemp", {1, "000012", 5}, QStringLiteral("2024-03-01 00:00:00"));  // after the period
    withForm([&](Tfrm_bb_Bak& form) {
        form.edt1->setText(QStringLiteral("12"));
        form.dtp1->setDate(QDate(2024, 2, 1));
        form.dtp2->setDate(QDate(2024, 2, 29));
        form.btn1->click();
        EXPECT_EQ(form.edt1->text(), QStringLiteral("000012"));
        EXPECT_EQ(form.qryBak->rowCount(), 1);
        prompts.answer(Q("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), true)
            .expect(PromptKind::Information, Q("自动处理灰记录完成！"), Q("提示"));
        form.btn5->click();
    });
    EXPECT_EQ(counters("lssjtemp", 1), QList<int>{5});
    EXPECT_EQ(counters("lssj", 1), (QList<int>{4, 10}));
    EXPECT_EQ(counters("lssjtemp", 2), QList<int>{4});
}

// 100 accounts, each with its counter 20 in lssj and ten grey rows 1 to 10 that lssj lacks,
// the odd ones with a record identity, the even ones without (rows older than identities).
class GreySettlers : public GreyRecordForm {
protected:
    static constexpr int kAccounts = 100;
    static constexpr int kGreyPerAccount = 10;
    void SetUp() override
    {
        GreyRecordForm::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Transaction transaction;
        for (int ryid = 4; ryid <= kAccounts; ++ryid)
            ExecCommand("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, bmmc) VALUES (?, 32, ?, ?, ?, ?)",
                        {ryid, QStringLiteral("P%1").arg(ryid), QStringLiteral("员工%1").arg(ryid),
                         QStringLiteral("%1").arg(ryid + 100, 6, 10, QLatin1Char('0')), Q("一部")});
        for (int ryid = 1; ryid <= kAccounts; ++ryid) {
            const QByteArray card = QStringLiteral("%1").arg(ryid + 100, 6, 10, QLatin1Char('0')).toLatin1();
            insert("lssj", {ryid, card.constData(), 20});
            for (int bs = 1; bs <= kGreyPerAccount; ++bs) {
                const QByteArray key = QStringLiteral("grey-%1-%2").arg(ryid).arg(bs).toLatin1();
                insert("lssjtemp", {ryid, card.constData(), bs, "", bs % 2 == 1 ? key.constData() : nullptr},
                       QStringLiteral("2024-02-10 12:%1:00").arg(bs, 2, 10, QLatin1Char('0')));
            }
        }
        transaction.Commit();
    }
    // Every grey row is in lssj once and gone from lssjtemp.
    void expectEveryRowOnce()
    {
        EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssjtemp").toInt(), 0);
        EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssj").toInt(), kAccounts * (kGreyPerAccount + 1));
        EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM (SELECT ryid, bs FROM lssj GROUP BY ryid, bs HAVING COUNT(*) > 1) d").toInt(), 0);
    }
};

// A settlement started while another runs does nothing and says so; the one running settles
// every row once.
TEST_P(GreySettlers, ASecondSettlementWaitsForTheFirst)
{
    QSqlDatabase other = OpenDatabaseLike(db(), QStringLiteral("second-workstation"));
    bool askedSecond = false;
    const GreySettlement first = SettleGreyRecords(std::nullopt, [&] {
        if (std::exchange(askedSecond, true)) return;
        const GreySettlement second = SettleGreyRecords(std::nullopt, {}, other);
        EXPECT_TRUE(second.busy);
        EXPECT_EQ(second.moved, 0);
    });
    EXPECT_TRUE(askedSecond);
    EXPECT_FALSE(first.busy);
    EXPECT_EQ(first.moved, kAccounts * kGreyPerAccount);
    expectEveryRowOnce();
    // Free again once the first has ended.
    EXPECT_FALSE(SettleGreyRecords(std::nullopt, {}, other).busy);
    CloseDatabase(other);
}

// Two workstations pressing 自动处理灰记录 at the same moment, each on its own connection and
// thread: every grey row once, and no database error reaches either.
TEST_P(GreySettlers, TwoSettlersAtOnceStoreEveryRowOnce)
{
    struct Outcome {
        std::optional<GreySettlement> result;
        QString error;
    };
    std::array<Outcome, 2> outcomes;
    std::latch start(2);
    std::vector<std::thread> settlers;
    for (int i = 0; i < 2; ++i)
        settlers.emplace_back([&, i] {
            const QString name = QStringLiteral("settler-%1").arg(i);
            {
                QSqlDatabase connection = OpenDatabaseLike(db(), name);
                start.arrive_and_wait();
                try {
                    outcomes[std::size_t(i)].result = SettleGreyRecords(std::nullopt, {}, connection);
                } catch (const DbError& e) {
                    outcomes[std::size_t(i)].error = e.Message();
                }
                CloseDatabase(connection);
            }
        });
    for (std::thread& t : settlers) t.join();
    int moved = 0;
    for (const Outcome& o : outcomes) {
        EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        if (o.result) moved += o.result->moved;
    }
    EXPECT_EQ(moved, kAccounts * kGreyPerAccount);
    expectEveryRowOnce();
}

// The form while another workstation settles: the warning, nothing settled, the list stays.
TEST_P(GreySettlers, TheFormSaysAnotherWorkstationSettles)
{
    QSqlDatabase other = OpenDatabaseLike(db(), QStringLiteral("second-workstation"));
    auto held = GreySettlementLock::TryTake(other);
    ASSERT_NE(held, nullptr);
    withForm([&](Tfrm_bb_Bak& form) {
        prompts.answer(Q("是否自动处理灰记录，处理前请确保设备记录完全被采集并删除，是否继续？"), true)
            .expect(PromptKind::Warning, Q("灰记录正在由其他工作站处理"), Q("提示"));
        form.btn5->click();
        EXPECT_GT(form.qryBak->rowCount(), 0);  // listed again
    });
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssjtemp").toInt(), kAccounts * kGreyPerAccount);
    EXPECT_EQ(QueryScalar("SELECT COUNT(*) FROM lssj").toInt(), kAccounts);
    held.reset();
    CloseDatabase(other);
}

TESSALY_DB_TEST_SUITE(GreyRecordForm);
TESSALY_DB_TEST_SUITE(GreySettlers);
