// The department form, the department picker and the code-table form, driven from the
// main window's menu: names with quotes, refusals, the cascade to the persons.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

#include "accounts/accountlistmodel.h"
#include "accounts/ryxx.h"
#include "admin/bmxx.h"
#include "app/accountitems.h"
#include "ui/mainframe.h"
#include "admin/selectbmmc.h"
#include "admin/zhiwu.h"
#include "app/mainwindow.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "programtest.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

namespace {

// Caption that the forms' warning prompts carry. Errors and information prompts use other
// captions, given inline.
const QString kCaption = QStringLiteral("提示");
// Turns UTF-8 literals into QString, because the names and prompts below are Chinese text.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Types `text` into the next input box and clicks 确定.
ScriptedRunner::Driver Type(const QString& text, const QString& expectedPrompt = {})
{
    // The driver captures copies of both strings. An empty expectedPrompt skips the title check.
    // The box's edit is found by the name "edt" and its OK button by "btnok".
    return [text, expectedPrompt](QDialog& box) {
        if (!expectedPrompt.isEmpty()) {
            EXPECT_EQ(box.windowTitle(), expectedPrompt);
        }
        Find<QLineEdit>(&box, QStringLiteral("edt"))->setText(text);
        Find<QPushButton>(&box, QStringLiteral("btnok"))->click();
    };
}

QTreeWidgetItem* Node(QTreeWidget* tree, const QString& text)
{
    // MatchRecursive also searches nested levels, so groups under a department are found. The
    // result is the first match or nullptr, and tests compare against nullptr to check that an
    // item was added or deleted.
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

class CodeTableForms : public ProgramTest {
protected:
    // SetUp stops early when the base setup skipped or failed. Otherwise it names the company 总公司
    // and logs in as administrator, so every menu item is allowed.
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FRMfuncpub().CompanyName = Q("总公司");
        logInAsAdministrator();
    }

    // Opens the form through menu item N32. It returns null if the click fails, so callers assert
    // on the result.
    tfrmbmxx* openDepartments()
    {
        EXPECT_TRUE(ClickItem(main->item(QStringLiteral("N32"))));
        return frmbmxx.data();
    }
};

TEST_P(CodeTableForms, ARenamedDepartmentReachesTheOpenAccountList)
{
    // InstallAccountForms replaces the main window hooks, so they are saved here and restored at
    // the end to keep later tests unaffected.
    const MainWindowHooks saved = mainWindowHooks();
    InstallAccountForms();
    ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {Q("财务部")});
    for (int ryid : {1, 2})
        ExecCommand(QStringLiteral("insert into ryxx (ryid, rybh, ryxm, rfkh, bmmc) values (?, ?, 'x', ?, ?)"),
                    {ryid, QStringLiteral("P%1").arg(ryid), QStringLiteral("00000%1").arg(ryid), Q("财务部")});
    EXPECT_TRUE(ClickItem(main->item(QStringLiteral("Mnryxx"))));
    ASSERT_FALSE(frmryxx.isNull());
    // Account 2 is made current so that the check after the rename can show that the refreshed
    // list keeps it.
    ASSERT_TRUE(frmryxx->SelectAccount(2));
    // The texts of the list's rows, to find the department's name in.
    auto shown = [] {
        QStringList texts;
        // Reads every cell of the list's model directly. Each person row shows the department
        // once, so a count of 2 means both rows.
        QAbstractItemModel* model = frmryxx->qryryxx;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c) texts << model->index(r, c).data().toString();
        return texts;
    };
    EXPECT_EQ(shown().count(Q("财务部")), 2);

    tfrmbmxx* form = openDepartments();
    ASSERT_NE(form, nullptr);
    form->tv->setCurrentItem(Node(form->tv, Q("财务部")));
    // onModal registers a driver for the next InputBox, which the rename opens. The driver types
    // 会计部.
    runner.onModal(QStringLiteral("InputBox"), Type(Q("会计部")));
    form->btnmodi->click();
    // The list still has to show the new name after this close; the checks that follow expect both
    // rows renamed.
    form->btnclose->click();
    EXPECT_EQ(shown().count(Q("会计部")), 2);
    EXPECT_EQ(shown().count(Q("财务部")), 0);
    EXPECT_EQ(frmryxx->CurrentAccountId(), 2);  // the same account stays current
    frmryxx->close();
    mainWindowHooks() = saved;
}

TEST_P(CodeTableForms, TheDepartmentFormAddsRenamesAndDeletesWithTheirRefusals)
{
    ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {Q("财务部")});
    // The group 出纳组 sits under 财务部 in table zhu, and person 1 belongs to the group by name. This
    // gives the tree three levels: company, department and group.
    ExecCommand(QStringLiteral("insert into zhu (bmmc, zhumc) values (?, ?)"), {Q("财务部"), Q("出纳组")});
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rybh, ryxm, rfkh, bmmc) values (1, 'P1', 'x', '000001', ?)"),
                {Q("出纳组")});
    tfrmbmxx* form = openDepartments();
    ASSERT_NE(form, nullptr);
    QTreeWidget* tv = form->tv;
    ASSERT_NE(Node(tv, Q("出纳组")), nullptr);

    // Adding: only at the company, trimmed, unique across the levels.
    runner.onModal(QStringLiteral("InputBox"), Type(Q("  O'Neil 部 "), Q("输入名称   ")));
    form->btnadd->click();
    EXPECT_NE(Node(tv, Q("O'Neil 部")), nullptr);
    EXPECT_FALSE(IsQueryEmpty(QStringLiteral("select * from bmxx where bmmc=?"), {Q("O'Neil 部")}));
    // Expected in order: the root add refused because 出纳组 already exists as a group name, then an
    // add refused because 财务部 is not the company level.
    prompts.expect(PromptKind::Warning, Q("该部门名称已存在"), kCaption)
        .expect(PromptKind::Warning, Q("请从总公司级增加部门！"), kCaption);
    runner.onModal(QStringLiteral("InputBox"), Type(Q("出纳组")));
    // topLevelItem(0) is the company root.
    tv->setCurrentItem(tv->topLevelItem(0));
    form->btnadd->click();
    tv->setCurrentItem(Node(tv, Q("财务部")));
    form->btnadd->click();

    // Renaming the group takes its person along.
    tv->setCurrentItem(Node(tv, Q("出纳组")));
    // The rename prompt shows the old name, and the new name is trimmed to 出纳'组.
    runner.onModal(QStringLiteral("InputBox"),
                   Type(Q(" 出纳'组 "), Q("输入要修改名称(旧名称:出纳组)              ")));
    form->btnmodi->click();
    EXPECT_EQ(tv->currentItem()->text(0), Q("出纳'组"));
    // The group rename cascades to ryxx.bmmc.
    EXPECT_EQ(QueryScalar(QStringLiteral("select bmmc from ryxx where ryid=1")), Q("出纳'组"));

    // Deleting: refused for the root and while the subtree is used; confirmed otherwise.
    prompts.expect(PromptKind::Warning, Q("此级不能被删除！"), kCaption)
        .expect(PromptKind::Error, Q("该部门名称帐户信息已有帐户调用，不允许删除！"), Q("警告"))
        .answer(Q("警告！是否真的要删除?"), true);
    tv->setCurrentItem(tv->topLevelItem(0));
    form->btndel->click();
    tv->setCurrentItem(Node(tv, Q("财务部")));
    form->btndel->click();
    EXPECT_NE(Node(tv, Q("财务部")), nullptr);
    tv->setCurrentItem(Node(tv, Q("O'Neil 部")));
    form->btndel->click();
    EXPECT_EQ(Node(tv, Q("O'Neil 部")), nullptr);
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from bmxx where bmmc=?"), {Q("O'Neil 部")}));

    form->btnclose->click();
    // Closing the form is expected to delete it through a posted event. Flushing deferred deletes
    // lets the guarded frmbmxx become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frmbmxx.isNull());
    // After the close, the shared department list holds only bmxx rows: the group is not in it,
    // and neither is the deleted department.
    EXPECT_EQ(FRMfuncpub().DeptNames, QStringList{Q("财务部")});
}

TEST_P(CodeTableForms, ThePickerHandsOverTheChosenNodeAndRefusesTheRoot)
{
    ExecCommand(QStringLiteral("insert into bmxx (bmmc) values (?)"), {Q("后勤'部")});
    // InstallFormHooks provides openDepartmentPicker.
    InstallFormHooks();
    // Seeded with "old" so the checks show that the value is overwritten on a pick and cleared on
    // exit.
    FRMfuncpub().SelectedDept = QStringLiteral("old");
    runner.onModal(QStringLiteral("frmselectbmmc"), [](QDialog& dialog) {
        auto* tv = Find<QTreeWidget>(&dialog, QStringLiteral("tv"));
        // Nothing has been chosen yet, so the root is current. The select is refused with a
        // warning and the dialog stays open for the next pick.
        Find<QPushButton>(&dialog, QStringLiteral("btnselect"))->click();  // the root
        tv->setCurrentItem(Node(tv, Q("后勤'部")));
        Find<QPushButton>(&dialog, QStringLiteral("btnselect"))->click();
    });
    prompts.expect(PromptKind::Warning, Q("总公司级不能被选中"), kCaption);
    mainWindowHooks().openDepartmentPicker(main);
    EXPECT_EQ(FRMfuncpub().SelectedDept, Q("后勤'部"));

    runner.onModal(QStringLiteral("frmselectbmmc"), [](QDialog& dialog) {
        Find<QPushButton>(&dialog, QStringLiteral("btnexit"))->click();
    });
    mainWindowHooks().openDepartmentPicker(main);
    // Leaving with btnexit clears SelectedDept rather than keeping the previous pick.
    EXPECT_TRUE(FRMfuncpub().SelectedDept.isEmpty());
    // The hook is cleared so later tests do not open the picker.
    mainWindowHooks().openDepartmentPicker = nullptr;
}

TEST_P(CodeTableForms, TheCodeTableFormAddsModifiesAndDeletesItsTable)
{
    // N38 opens the code-table form for nationalities; its rows live in table mz.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N38"))));
    tfrmzhiwu* form = frmzhiwu.data();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), Q("民族设定"));

    // Expected in order: saving an empty name, the first successful save, then the duplicate O'汉.
    prompts.expect(PromptKind::Warning, Q("名称不能为空！"), kCaption)
        .expect(PromptKind::Information, Q("保存完毕"), Q("信息"))
        .expect(PromptKind::Warning, Q("该名称已存在"), kCaption);
    // btnadd proposes code 1 for the empty table and hides the delete button while adding.
    form->btnadd->click();
    EXPECT_EQ(form->edtcode->text(), QStringLiteral("1"));
    EXPECT_FALSE(form->btndel->isVisible());
    form->btnsave->click();
    form->edtname->setText(Q("O'汉"));
    form->btnsave->click();
    EXPECT_EQ(form->edtcode->text(), QStringLiteral("2"));  // ready for the next entry
    form->edtname->setText(Q("O'汉"));
    form->btnsave->click();
    form->btncancel->click();
    EXPECT_EQ(form->dg->model()->rowCount(), 1);

    // Person 1 now uses O'汉, so the rename must reach ryxx.mz.
    ExecCommand(QStringLiteral("insert into ryxx (ryid, rybh, ryxm, rfkh, mz) values (1, 'P1', 'x', '000001', ?)"),
                {Q("O'汉")});
    prompts.expect(PromptKind::Information, Q("保存完毕"), Q("信息"));
    form->dg->selectRow(0);
    form->btnmodi->click();
    form->edtname->setText(Q("回"));
    form->btnsave->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("select mz from ryxx where ryid=1")), Q("回"));
    EXPECT_EQ(form->edtname->text(), Q("回"));

    // The first delete is confirmed but refused because person 1 uses the name. After mz is
    // cleared, the second confirmed delete removes the row.
    prompts.answer(Q("警告！是否真的要删除此项目?"), true)
        .expect(PromptKind::Error, Q("该民族已在帐户中调用，不允许删除！"), Q("警告"))
        .answer(Q("警告！是否真的要删除此项目?"), true);
    form->btndel->click();
    ExecCommand(QStringLiteral("update ryxx set mz=NULL"));
    form->btndel->click();
    EXPECT_EQ(form->dg->model()->rowCount(), 0);
    EXPECT_EQ(QueryScalar(QStringLiteral("select count(*) from mz")), QStringLiteral("0"));
}

TESSALY_DB_TEST_SUITE(CodeTableForms);
