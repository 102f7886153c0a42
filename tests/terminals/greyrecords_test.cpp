// The grey records and their settlement, from the report centre's link through the main
// window's hook: which rows move into lssj, which stay, and that a run touches only the rows
// listed. Offscreen, on both back ends.
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/query.h"
#include "core/upgrade.h"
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

TESSALY_DB_TEST_SUITE(GreyRecordForm);
