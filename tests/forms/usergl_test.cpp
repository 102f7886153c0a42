// The operator form: refusals, adding and modifying operators, dependent rights,
// and no stored password ever shown.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/mainwindow.h"
#include "core/passwordhash.h"
#include "core/query.h"
#include "admin/usergl.h"
#include "programtest.h"

namespace {
const QString kCaption = QStringLiteral("提示");
}

class UserglTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000001000000000"));
        logInAsAdministrator();
        main->item(QStringLiteral("N101"))->trigger();
        ASSERT_FALSE(FRMusergl.isNull());
        form = FRMusergl.data();
    }

    QPushButton* button(const char* name) { return Find<QPushButton>(form, QString::fromLatin1(name)); }
    QLineEdit* edit(const char* name) { return Find<QLineEdit>(form, QString::fromLatin1(name)); }
    QCheckBox* check(const char* name) { return Find<QCheckBox>(form, QString::fromLatin1(name)); }

    // Selects the grid row of the operator `name`.
    void select(const QString& name)
    {
        auto* grid = Find<QTableView>(form, QStringLiteral("dg1"));
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, 1).data().toString().trimmed() == name) {
                const QModelIndex cell = grid->model()->index(row, 1);
                grid->setCurrentIndex(cell);
                emit grid->clicked(cell);
                return;
            }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    QString storedRights(const QString& name)
    {
        return QueryScalar(QStringLiteral("select qx from qx where username=?"), {name});
    }

    tFRMusergl* form = nullptr;
};

TEST_P(UserglTest, TheAdministratorCannotBeModifiedOrDeleted)
{
    prompts.expect(PromptKind::Warning, QStringLiteral("管理员不允许修改！"), QStringLiteral("警告"))
        .expect(PromptKind::Warning, QStringLiteral("管理员不能被删除"), kCaption);
    select(Admin());
    button("btnmodi")->click();
    EXPECT_FALSE(button("btnsave")->isEnabled());
    button("btndel")->click();
    EXPECT_FALSE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {Admin()}));
}

TEST_P(UserglTest, AddingStoresAHashAndRefusesADuplicateName)
{
    prompts.expect(PromptKind::Warning, QStringLiteral("用户名不能为空！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("用户密码不能为空！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("该用户已存在！"), kCaption)
        .expect(PromptKind::Information, QStringLiteral("新增用户成功！"), kCaption);
    button("btnadd")->click();
    EXPECT_EQ(button("btnsave")->text(), QStringLiteral("新增/保存"));
    EXPECT_EQ(edit("edtmemo")->text(), QStringLiteral("一般用户"));
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("O'Neil"));
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("clerk"));
    edit("edtpassword")->setText(QStringLiteral("secret"));
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("O'Neil"));
    check("chk5")->setChecked(true);
    check("chk12")->setChecked(true);
    button("btnsave")->click();

    EXPECT_EQ(storedRights(QStringLiteral("O'Neil")), QStringLiteral("000001111001000"));
    const QString stored = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("O'Neil")});
    EXPECT_NE(stored, QStringLiteral("secret"));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("secret"), stored));
    EXPECT_EQ(QueryScalar(QStringLiteral("select memo from qx where username=?"), {QStringLiteral("O'Neil")}),
              QStringLiteral("一般用户"));
    EXPECT_FALSE(button("btnsave")->isEnabled());  // back in view mode
}

TEST_P(UserglTest, ModifyingNeverShowsTheStoredPasswordAndKeepsItWhenLeftEmpty)
{
    const QString before = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("clerk")});
    prompts.expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("该用户已存在！"), kCaption)
        .expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption);
    select(QStringLiteral("clerk"));
    EXPECT_TRUE(check("chk5")->isChecked());
    button("btnmodi")->click();
    EXPECT_EQ(button("btnsave")->text(), QStringLiteral("修改/保存"));
    EXPECT_TRUE(edit("edtpassword")->text().isEmpty());
    EXPECT_EQ(edit("edtpassword")->echoMode(), QLineEdit::Password);
    // Saving under its own unchanged name is no duplicate.
    check("chk1")->setChecked(true);
    button("btnsave")->click();
    EXPECT_EQ(storedRights(QStringLiteral("clerk")), QStringLiteral("111111000000000"));
    EXPECT_EQ(QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("clerk")}), before);

    select(QStringLiteral("clerk"));
    button("btnmodi")->click();
    edit("edtusername")->setText(Admin());
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("cashier"));
    edit("edtpassword")->setText(QStringLiteral("newpw"));
    button("btnsave")->click();
    const QString after = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("cashier")});
    EXPECT_TRUE(VerifyPassword(QStringLiteral("newpw"), after));
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
}

TEST_P(UserglTest, ASaveChangesTheOperatorBeingModifiedEvenWhenTheGridMoves)
{
    const QString adminBefore = storedRights(Admin());
    const QString adminPassword = QueryScalar(QStringLiteral("select password from qx where username=?"), {Admin()});
    prompts.expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption);
    select(QStringLiteral("clerk"));
    button("btnmodi")->click();
    // The wheel or the arrow keys move the grid's current row to the administrator.
    auto* grid = Find<QTableView>(form, QStringLiteral("dg1"));
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (grid->model()->index(row, 1).data().toString().trimmed() == Admin())
            grid->setCurrentIndex(grid->model()->index(row, 1));
    check("chk12")->setChecked(true);
    edit("edtpassword")->setText(QStringLiteral("newpw"));
    button("btnsave")->click();

    EXPECT_EQ(storedRights(Admin()), adminBefore);
    EXPECT_EQ(QueryScalar(QStringLiteral("select password from qx where username=?"), {Admin()}), adminPassword);
    EXPECT_EQ(storedRights(QStringLiteral("clerk")), QStringLiteral("000001000001000"));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("newpw"),
                               QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("clerk")})));
}

TEST_P(UserglTest, DependentRightsFollowTheirParent)
{
    button("btnadd")->click();
    check("chk1")->setChecked(true);
    for (const char* dependent : {"chk2", "chk3", "chk11", "chk4"}) {
        EXPECT_TRUE(check(dependent)->isChecked()) << dependent;
        EXPECT_TRUE(check(dependent)->isEnabled()) << dependent;
    }
    check("chk3")->setChecked(false);
    check("chk1")->setChecked(false);
    for (const char* dependent : {"chk2", "chk3", "chk11", "chk4"}) {
        EXPECT_FALSE(check(dependent)->isChecked()) << dependent;
        EXPECT_FALSE(check(dependent)->isEnabled()) << dependent;
    }
    check("chk16")->click();
    for (QCheckBox* box : form->rightBoxes()) EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(check("chk13")->isVisibleTo(form));
    // Spaces typed into the name are discarded.
    edit("edtusername")->setFocus();
    QTest::keyClicks(edit("edtusername"), QStringLiteral("a b"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("ab"));
}

TEST_P(UserglTest, DeletingAsksFirst)
{
    prompts.answer(QStringLiteral("警告！是否真的删除此用户?"), false).answer(QStringLiteral("警告！是否真的删除此用户?"), true);
    select(QStringLiteral("clerk"));
    button("btndel")->click();
    EXPECT_FALSE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
    select(QStringLiteral("clerk"));
    button("btndel")->click();
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
}

TESSALY_DB_TEST_SUITE(UserglTest);
