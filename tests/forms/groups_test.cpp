// The terminal groups and the meal periods, opened from the main window's menu: saving,
// the refusals, and the program's periods following the saved times.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "admin/ckjfz.h"
#include "admin/ycsd.h"
#include "app/mainwindow.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "programtest.h"
#include "ui/formhelpers.h"

namespace {

// Converts a UTF-8 literal, shortening the many Chinese texts below.
QString Q(const char* text) { return QString::fromUtf8(text); }
const QString kCaption = QStringLiteral("提示");

// Returns a group's terminal numbers from fzmx, sorted and trimmed, for comparison with plain
// lists.
QStringList Members(const QString& group)
{
    QStringList rows;
    QSqlQuery q = NewDMQuery();
    RunSQL(q, QStringLiteral("SELECT jh FROM fzmx WHERE zm = ? ORDER BY jh"), true, {group});
    while (q.next()) rows << q.value(0).toString().trimmed();
    return rows;
}

}  // namespace

class GroupAndPeriodForms : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Logs in only when the base setup went ahead, since the tests drive the program through
        // the main window's menu items.
        if (IsSkipped() || HasFatalFailure()) return;
        logInAsAdministrator();
    }
};

TEST_P(GroupAndPeriodForms, GroupsAreAddedModifiedAndDeletedWithTheirRefusals)
{
    // ClickItem returns false for a disabled item, so a refused login would fail here before the
    // form is used.
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N37"))));
    tfrmckjfz* form = frmckjfz.data();
    ASSERT_NE(form, nullptr);

    form->btnadd->click();
    // While a group is being added the grid is locked and delete is hidden.
    EXPECT_FALSE(form->dg->isEnabled());
    EXPECT_FALSE(form->btndel->isVisible());
    const struct {
        const char* terminals;
        const char* refusal;
    } refusals[] = {
        {"", "机号不能为空！"},
        {"1,2,3", "机号格式不正确，请参照如下格式 001,002,003,005"},
        {"256", "机号格式不正确，请参照如下格式 001,002,003,005"},
        {"001,001", "机号格式不正确，请参照如下格式 001,002,003,005"},
    };
    // The refused cases: an empty list, numbers not written with three digits, a number above 255
    // and a repeated number. Each shows its warning, and fz stays empty.
    form->edtzm->setText(Q("一组"));
    for (const auto& r : refusals) {
        prompts.expect(PromptKind::Warning, Q(r.refusal), kCaption);
        form->edtjh->setText(QString::fromLatin1(r.terminals));
        form->btnsave->click();
    }
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("SELECT * FROM fz")));

    prompts.expect(PromptKind::Information, Q("保存完毕"), Q("信息"));
    // A trailing comma is accepted and stored as 001 and 002; after saving, the name is cleared
    // for the next entry.
    form->edtjh->setText(QStringLiteral("001,002,"));
    form->edtbz->setText(Q("东区"));
    form->btnsave->click();
    EXPECT_EQ(Members(Q("一组")), (QStringList{"001", "002"}));
    EXPECT_TRUE(form->edtzm->text().isEmpty());  // ready for the next group

    // A name already in use is refused and the members stay unchanged; cancelling unlocks the grid
    // and shows the current row's list as typed, "001,002,".
    prompts.expect(PromptKind::Warning, Q("该组名已存在"), kCaption);
    form->edtzm->setText(Q("一组"));
    form->edtjh->setText(QStringLiteral("003"));
    form->btnsave->click();
    EXPECT_EQ(Members(Q("一组")), (QStringList{"001", "002"}));
    form->btncancel->click();
    EXPECT_TRUE(form->dg->isEnabled());
    EXPECT_EQ(form->edtjh->text(), QStringLiteral("001,002,"));

    prompts.expect(PromptKind::Information, Q("保存完毕"), Q("信息"));
    // Modify locks the name, and saving replaces the whole member list: 001,002 becomes
    // 003,004,005.
    form->btnmodi->click();
    EXPECT_TRUE(form->edtzm->isReadOnly());
    form->edtjh->setText(QStringLiteral("003,004,005"));
    form->btnsave->click();
    EXPECT_EQ(Members(Q("一组")), (QStringList{"003", "004", "005"}));
    EXPECT_TRUE(form->btnadd->isVisible());

    prompts.answer(Q("警告！是否真的要删除此项目?"), true);
    form->btndel->click();
    EXPECT_TRUE(Members(Q("一组")).isEmpty());
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("SELECT * FROM fz")));
    // With no group left, delete still asks for confirmation first and then warns 无组可供删除！.
    prompts.answer(Q("警告！是否真的要删除此项目?"), true).expect(PromptKind::Warning, Q("无组可供删除！"), kCaption);
    form->btndel->click();

    form->btnclose->click();
    // Closing frees the form through a deferred delete, so the slot reads null only once posted
    // deletes have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frmckjfz.isNull());
}

TEST_P(GroupAndPeriodForms, PeriodTimesAreCheckedStoredAsTypedAndTakenUpOnClosing)
{
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N36"))));
    tfrmycsd* form = frmycsd.data();
    ASSERT_NE(form, nullptr);
    // Four periods are expected from the start, and save stays disabled until a row is modified.
    ASSERT_EQ(form->dbgrd1->model()->rowCount(), 4);
    EXPECT_FALSE(form->btnsave->isEnabled());

    const auto edit = [form](int row, const char* start, const char* end) {
        form->dbgrd1->selectRow(row);
        form->btnmodi->click();
        form->edtkssj->setText(QString::fromLatin1(start));
        form->edtjssj->setText(QString::fromLatin1(end));
        form->btnsave->click();
    };
    prompts.expect(PromptKind::Warning, Q("结束时间不能小于开始时间！"), kCaption)
        .expect(PromptKind::Warning, Q("错误的时间格式！"), kCaption);
    // Row 0 may not run past midnight, and then 25:00 is refused as malformed. The stored start
    // stays 06:00:00, and save stays enabled because the edit is still under way.
    edit(0, "22:00:00", "02:00:00");  // 一时段 may not pass midnight
    form->edtkssj->setText(QStringLiteral("25:00"));
    form->btnsave->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT kssj FROM ycsd WHERE sdid = 1")), QStringLiteral("06:00:00"));
    EXPECT_TRUE(form->btnsave->isEnabled());

    prompts.expect(PromptKind::Information, Q("修改成功！"), Q("信息"))
        .expect(PromptKind::Information, Q("修改成功！"), Q("信息"));
    // "7:5" is accepted and stored exactly as typed, not as 07:05:00; a successful save disables
    // the save button.
    form->edtkssj->setText(QStringLiteral("7:5"));
    form->edtjssj->setText(QStringLiteral("9:00"));
    form->btnsave->click();
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT kssj FROM ycsd WHERE sdid = 1")), QStringLiteral("7:5"));
    EXPECT_FALSE(form->btnsave->isEnabled());
    // Row 3, unlike row 0, may end after midnight.
    edit(3, "22:00:00", "02:00:00");  // 四时段 may
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT jssj FROM ycsd WHERE sdid = 4")), QStringLiteral("02:00:00"));

    form->btnclose->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frmycsd.isNull());
    // After the form closes, the program's periods follow the saved rows: "7:5" reads as 07:05,
    // and period 4 keeps an end earlier than its start.
    const auto& periods = FRMfuncpub().MealPeriods;
    EXPECT_EQ(periods[0].start, QTime(7, 5));
    EXPECT_EQ(periods[3].start, QTime(22, 0));
    EXPECT_EQ(periods[3].end, QTime(2, 0));
}

TESSALY_DB_TEST_SUITE(GroupAndPeriodForms);
