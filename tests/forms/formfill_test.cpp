// Filling choices and the department tree from the database, and the
// cancelled-card report, on both back ends.
#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include "ui/formfill.h"
#include "core/query.h"
#include "reports/zxreport.h"
#include "formtest.h"

// Database-backed fixture with no members of its own; the suite macro at the end instantiates each
// TEST_P below for every back end it is given.
class FormFillTest : public DbFormTest {};

TEST_P(FormFillTest, ComboWithAllOnAnEmptyResultHoldsOnlyAll)
{
    QComboBox combo;
    combo.addItem(QStringLiteral("old"));
    // The combo already holds "old" and bmxx is still empty, so a count of one shows that the fill
    // drops earlier items and, with the flag set, adds only the all entry.
    FillCombo(&combo, QStringLiteral("select bmmc from bmxx"), true);
    ASSERT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("<全部>"));

    // A name with an apostrophe checks that a value passed as a bound parameter comes back exactly
    // as stored.
    ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {QStringLiteral("O'Brien组")});
    QListWidget list;
    // With the flag false no all entry is added, so the list holds just the one matching row; the
    // same routine is expected to fill a QListWidget as well as a combo.
    FillCombo(&list, QStringLiteral("select bmmc from bmxx where bmmc=?"), false, {QStringLiteral("O'Brien组")});
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("O'Brien组"));
}

TEST_P(FormFillTest, DepositKindsAndTerminals)
{
    QStringList kinds;
    // Without the extra entry five kinds are expected; with it the list must also hold 现金交费.
    FillDepositKinds(kinds, false);
    EXPECT_EQ(kinds.size(), 5);
    FillDepositKinds(kinds, true);
    EXPECT_TRUE(kinds.contains(QStringLiteral("现金交费")));

    // Rows go in out of order and one of them has kind 设备充值, so the two fills below show both
    // which terminals are kept and how they are sorted.
    for (const auto& [jh, kind] : {std::pair{"002", "主机设备"}, {"001", "设备充值"}, {"003", "手持设备"}})
        ExecCommand(QStringLiteral("insert into jhsz (jh, lx) values (?, ?)"),
                    {QString::fromUtf8(jh), QString::fromUtf8(kind)});
    QListWidget terminals;
    // With false, two of the three terminals are expected and 002 comes first, so the 设备充值
    // terminal 001 is left out; with true all three appear and 001 sorts first.
    FillTerminals(&terminals, false);
    ASSERT_EQ(terminals.count(), 2);
    EXPECT_EQ(terminals.item(0)->text(), QStringLiteral("002"));
    FillTerminals(&terminals, true);
    EXPECT_EQ(terminals.count(), 3);
    EXPECT_EQ(terminals.item(0)->text(), QStringLiteral("001"));
}

TEST_P(FormFillTest, DepartmentTreeHasThreeLevelsUnderTheCompany)
{
    QTreeWidget tree;
    // The company name is padded with blanks and the root is expected to show it trimmed; with
    // bmxx empty the root has no children.
    LoadDeptTree(&tree, QStringLiteral(" 第一食堂 "));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("第一食堂"));
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);

    ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {QStringLiteral("后勤部")});
    ExecCommand(QStringLiteral("insert into zhu (bmmc, zhumc) values (?, ?)"), {QStringLiteral("后勤部"), QStringLiteral("厨房")});
    ExecCommand(QStringLiteral("insert into ban (zhumc, banmc) values (?, ?)"), {QStringLiteral("厨房"), QStringLiteral("早班")});
    // One row in each of bmxx, zhu and ban, linked through bmmc and zhumc, should give company,
    // department, group and shift nested in that order.
    LoadDeptTree(&tree, QStringLiteral("第一食堂"));
    QTreeWidgetItem* dept = tree.topLevelItem(0)->child(0);
    ASSERT_NE(dept, nullptr);
    EXPECT_EQ(dept->text(0), QStringLiteral("后勤部"));
    ASSERT_EQ(dept->childCount(), 1);
    ASSERT_EQ(dept->child(0)->childCount(), 1);
    EXPECT_EQ(dept->child(0)->child(0)->text(0), QStringLiteral("早班"));
}

TEST_P(FormFillTest, CancelledCardReportListsEveryCardWithExactSums)
{
    // With zx empty no report is returned at all, rather than a report with no rows.
    EXPECT_FALSE(CancelledCardReport(QStringLiteral("管理员"), QStringLiteral("第一食堂"), QDate(2024, 3, 1)));
    const struct {
        const char* card;
        const char* name;
        const char* balance;
        const char* deposit;
    } rows[] = {{"000001", "张三", "0.1", "10"}, {"000002", "李'四", "0.2", "10"}, {"000003", "王五", "12.35", "0"}};
    for (const auto& row : rows)
        ExecCommand(QStringLiteral("insert into zx (rfkh, ryxm, thye, thyj, zxsj) values (?, ?, ?, ?, ?)"),
                    {QString::fromUtf8(row.card), QString::fromUtf8(row.name), *Money::Parse(QString::fromUtf8(row.balance)),
                     *Money::Parse(QString::fromUtf8(row.deposit)), QDateTime(QDate(2024, 2, 1), QTime(9, 30))});
    const auto report = CancelledCardReport(QStringLiteral("管理员"), QStringLiteral("第一食堂"), QDate(2024, 3, 1));
    ASSERT_TRUE(report);
    reportOutput().preview(*report);
    // All whitespace is stripped before matching because pdftotext -layout pads columns with
    // spaces, so the expected texts are written without spaces, as in "2024-02-0109:30:00".
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"第一食堂", "注销卡信息", "制表人：管理员", "列印时间：2024-03-01", "页码：第1页", "卡号",
                                 "人员姓名", "退还余额", "退还押金", "销卡时间", "李'四", "12.35", "2024-02-0109:30:00",
                                 "总金额：12.65", "总押金：20"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TESSALY_DB_TEST_SUITE(FormFillTest);
