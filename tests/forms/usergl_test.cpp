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

// Fixture for the operator form: each test starts with the operator clerk stored, the
// administrator logged in and the form opened through the main window's N101 item. Widgets are
// found by object name, so renaming one in the form breaks these tests.
class UserglTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Stops when the base set-up skipped the test or failed fatally, since every step below
        // uses the program it builds.
        if (IsSkipped() || HasFatalFailure()) return;
        // Rights are a 15-character string of 0s and 1s, one per box of rightBoxes in order; clerk
        // holds only the sixth.
        addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("000001000000000"));
        logInAsAdministrator();
        // Triggering the item opens the form; FRMusergl is null if it did not, and the assertion
        // ends the set-up before form is used.
        main->item(QStringLiteral("N101"))->trigger();
        ASSERT_FALSE(FRMusergl.isNull());
        form = FRMusergl.data();
    }

    // Each helper looks a child of the form up by its object name.
    QPushButton* button(const char* name) { return Find<QPushButton>(form, QString::fromLatin1(name)); }
    QLineEdit* edit(const char* name) { return Find<QLineEdit>(form, QString::fromLatin1(name)); }
    QCheckBox* check(const char* name) { return Find<QCheckBox>(form, QString::fromLatin1(name)); }

    // Selects the grid row of the operator `name`.
    void select(const QString& name)
    {
        // Column 1 of the grid holds the user name, compared after trimming.
        auto* grid = Find<QTableView>(form, QStringLiteral("dg1"));
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            if (grid->model()->index(row, 1).data().toString().trimmed() == name) {
                const QModelIndex cell = grid->model()->index(row, 1);
                // Sets the current index and also emits clicked, as a mouse click would;
                // setCurrentIndex alone emits no clicked.
                grid->setCurrentIndex(cell);
                emit grid->clicked(cell);
                return;
            }
        // With no matching row the test is marked failed but goes on.
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // Adds the operator "cashier" (rights: the report centre) and opens the form again.
    void addCashierAndReopen()
    {
        // The new operator is written straight to the database; opening the form afresh gives
        // three rows, administrator, clerk and cashier, in the order the details tests rely on.
        addOperator(QStringLiteral("cashier"), QStringLiteral("pw"), QStringLiteral("000000000001000"));
        button("btnclose")->click();
        main->item(QStringLiteral("N101"))->trigger();
        ASSERT_FALSE(FRMusergl.isNull());
        form = FRMusergl.data();
    }
    QTableView* grid() { return Find<QTableView>(form, QStringLiteral("dg1")); }
    // The name in the grid's current row; empty when there is none.
    QString currentName()
    {
        const QModelIndex current = grid()->currentIndex();
        // With no current row the index is invalid and a null, empty string is returned.
        return current.isValid() ? grid()->model()->index(current.row(), 1).data().toString().trimmed() : QString();
    }
    // The rights text the check boxes show.
    QString shownRights()
    {
        QString shown;
        // One character per box in rightBoxes order, so the result compares with the stored qx
        // column; only the sixth box checked gives "000001000000000".
        for (QCheckBox* box : form->rightBoxes()) shown += box->isChecked() ? u'1' : u'0';
        return shown;
    }

    QString storedRights(const QString& name)
    {
        // Both the table and its rights column are named qx; the name is bound to the placeholder,
        // so a quote in it is passed as data.
        return QueryScalar(QStringLiteral("select qx from qx where username=?"), {name});
    }

    tFRMusergl* form = nullptr;
};

TEST_P(UserglTest, TheAdministratorCannotBeModifiedOrDeleted)
{
    // The expected prompts are listed in the order the two clicks raise them: the refused modify,
    // then the refused delete.
    prompts.expect(PromptKind::Warning, QStringLiteral("管理员不允许修改！"), QStringLiteral("警告"))
        .expect(PromptKind::Warning, QStringLiteral("管理员不能被删除"), kCaption);
    select(Admin());
    button("btnmodi")->click();
    // The refused modify leaves the form in view mode, so save stays disabled.
    EXPECT_FALSE(button("btnsave")->isEnabled());
    button("btndel")->click();
    EXPECT_FALSE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {Admin()}));
}

TEST_P(UserglTest, AddingStoresAHashAndRefusesADuplicateName)
{
    // Four saves, four prompts in order: empty name, empty password, duplicate clerk, then
    // success.
    prompts.expect(PromptKind::Warning, QStringLiteral("用户名不能为空！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("用户密码不能为空！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("该用户已存在！"), kCaption)
        .expect(PromptKind::Information, QStringLiteral("新增用户成功！"), kCaption);
    button("btnadd")->click();
    EXPECT_EQ(button("btnsave")->text(), QStringLiteral("新增/保存"));
    EXPECT_EQ(edit("edtmemo")->text(), QStringLiteral("一般用户"));
    button("btnsave")->click();
    // A name with an apostrophe, which would end a quoted SQL literal.
    edit("edtusername")->setText(QStringLiteral("O'Neil"));
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("clerk"));
    edit("edtpassword")->setText(QStringLiteral("secret"));
    // clerk already exists, so this save is refused as a duplicate.
    button("btnsave")->click();
    edit("edtusername")->setText(QStringLiteral("O'Neil"));
    check("chk5")->setChecked(true);
    check("chk12")->setChecked(true);
    button("btnsave")->click();

    // Read back from the database rather than the boxes, so this checks what the save wrote.
    EXPECT_EQ(storedRights(QStringLiteral("O'Neil")), QStringLiteral("000001111001000"));
    const QString stored = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("O'Neil")});
    // The plain password is not stored; only VerifyPassword matches it against the stored value.
    EXPECT_NE(stored, QStringLiteral("secret"));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("secret"), stored));
    EXPECT_EQ(QueryScalar(QStringLiteral("select memo from qx where username=?"), {QStringLiteral("O'Neil")}),
              QStringLiteral("一般用户"));
    EXPECT_FALSE(button("btnsave")->isEnabled());  // back in view mode
}

TEST_P(UserglTest, ModifyingNeverShowsTheStoredPasswordAndKeepsItWhenLeftEmpty)
{
    // Kept to show that a modify with an empty password field leaves the stored hash as it was.
    const QString before = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("clerk")});
    prompts.expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption)
        .expect(PromptKind::Warning, QStringLiteral("该用户已存在！"), kCaption)
        .expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption);
    select(QStringLiteral("clerk"));
    EXPECT_TRUE(check("chk5")->isChecked());
    button("btnmodi")->click();
    EXPECT_EQ(button("btnsave")->text(), QStringLiteral("修改/保存"));
    // On modify the password field starts empty and masked rather than holding the stored value.
    EXPECT_TRUE(edit("edtpassword")->text().isEmpty());
    EXPECT_EQ(edit("edtpassword")->echoMode(), QLineEdit::Password);
    // Saving under its own unchanged name is no duplicate.
    check("chk1")->setChecked(true);
    button("btnsave")->click();
    // clerk's "000001000000000" plus chk1 and its dependent boxes gives "111111000000000".
    EXPECT_EQ(storedRights(QStringLiteral("clerk")), QStringLiteral("111111000000000"));
    EXPECT_EQ(QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("clerk")}), before);

    select(QStringLiteral("clerk"));
    button("btnmodi")->click();
    // Renaming clerk to the administrator's name is refused as a duplicate.
    edit("edtusername")->setText(Admin());
    button("btnsave")->click();
    // cashier is not stored in this test, so the rename goes through and no clerk row remains.
    edit("edtusername")->setText(QStringLiteral("cashier"));
    edit("edtpassword")->setText(QStringLiteral("newpw"));
    button("btnsave")->click();
    const QString after = QueryScalar(QStringLiteral("select password from qx where username=?"), {QStringLiteral("cashier")});
    EXPECT_TRUE(VerifyPassword(QStringLiteral("newpw"), after));
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
}

// The save must write to the operator that modify was started on, not to whatever row is current
// when save is clicked.
TEST_P(UserglTest, ASaveChangesTheOperatorBeingModifiedEvenWhenTheGridMoves)
{
    const QString adminBefore = storedRights(Admin());
    const QString adminPassword = QueryScalar(QStringLiteral("select password from qx where username=?"), {Admin()});
    prompts.expect(PromptKind::Information, QStringLiteral("修改用户成功！"), kCaption);
    select(QStringLiteral("clerk"));
    button("btnmodi")->click();
    // The wheel or the arrow keys move the grid's current row to the administrator.
    auto* grid = Find<QTableView>(form, QStringLiteral("dg1"));
    // Only the current index moves here, with no clicked signal, as a wheel or key would move it.
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (grid->model()->index(row, 1).data().toString().trimmed() == Admin())
            grid->setCurrentIndex(grid->model()->index(row, 1));
    check("chk12")->setChecked(true);
    edit("edtpassword")->setText(QStringLiteral("newpw"));
    button("btnsave")->click();

    // The administrator's rights and password must be untouched by the save.
    EXPECT_EQ(storedRights(Admin()), adminBefore);
    EXPECT_EQ(QueryScalar(QStringLiteral("select password from qx where username=?"), {Admin()}), adminPassword);
    // clerk's own bit plus chk12's report-centre bit, the same bit cashier is given.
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
    // A dependent is cleared first; clearing the parent afterwards must still clear and disable
    // every dependent.
    check("chk3")->setChecked(false);
    check("chk1")->setChecked(false);
    for (const char* dependent : {"chk2", "chk3", "chk11", "chk4"}) {
        EXPECT_FALSE(check(dependent)->isChecked()) << dependent;
        EXPECT_FALSE(check(dependent)->isEnabled()) << dependent;
    }
    // One click on chk16 checks every box in rightBoxes.
    check("chk16")->click();
    for (QCheckBox* box : form->rightBoxes()) EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    // chk13 is hidden inside the form.
    EXPECT_FALSE(check("chk13")->isVisibleTo(form));
    // Spaces typed into the name are discarded.
    edit("edtusername")->setFocus();
    // Typed as key events, as a user would, so the field's handling of typed spaces takes part.
    QTest::keyClicks(edit("edtusername"), QStringLiteral("a b"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("ab"));
}

TEST_P(UserglTest, DeletingAsksFirst)
{
    // Answers are used in order: the first delete is declined, the second confirmed.
    prompts.answer(QStringLiteral("警告！是否真的删除此用户?"), false).answer(QStringLiteral("警告！是否真的删除此用户?"), true);
    select(QStringLiteral("clerk"));
    button("btndel")->click();
    // After a declined confirmation the row is still stored.
    EXPECT_FALSE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
    select(QStringLiteral("clerk"));
    button("btndel")->click();
    EXPECT_TRUE(IsQueryEmpty(QStringLiteral("select * from qx where username=?"), {QStringLiteral("clerk")}));
}

TEST_P(UserglTest, TheDetailsFollowTheCurrentRow)
{
    addCashierAndReopen();
    // On opening: the highlighted row is shown.
    ASSERT_EQ(currentName(), Admin());
    EXPECT_EQ(edit("edtusername")->text(), Admin());
    EXPECT_EQ(shownRights(), storedRights(Admin()));

    // The arrow keys move the row: the details move with it, in view mode.
    grid()->setFocus();
    // A key press moves the current row without any clicked signal; the details must follow
    // anyway.
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(currentName(), QStringLiteral("clerk"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("clerk"));
    EXPECT_EQ(shownRights(), QStringLiteral("000001000000000"));
    EXPECT_FALSE(button("btnsave")->isEnabled());

    // Cancelling an entry shows the current row again.
    button("btnmodi")->click();
    edit("edtusername")->setText(QStringLiteral("typed"));
    button("btncancel")->click();
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("clerk"));
    // After cancel the password field has neither text nor a placeholder left over from modify.
    EXPECT_TRUE(edit("edtpassword")->placeholderText().isEmpty());

    // A navigator move shows its row.
    Find<QPushButton>(form, QStringLiteral("btnlast"))->click();
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("cashier"));
}

TEST_P(UserglTest, AfterADeleteTheDetailsShowTheRowThatTookItsPlace)
{
    addCashierAndReopen();
    prompts.answer(QStringLiteral("警告！是否真的删除此用户?"), true).answer(QStringLiteral("警告！是否真的删除此用户?"), true);
    select(QStringLiteral("clerk"));
    button("btndel")->click();
    // clerk sat between the administrator and cashier, so the row below, cashier, becomes current.
    EXPECT_EQ(currentName(), QStringLiteral("cashier"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("cashier"));
    EXPECT_EQ(shownRights(), QStringLiteral("000000000001000"));
    // The last row deleted: the row above it.
    button("btndel")->click();
    EXPECT_EQ(currentName(), Admin());
    EXPECT_EQ(edit("edtusername")->text(), Admin());
}

TEST_P(UserglTest, AddingStartsFromEmptyFieldsAndShowsTheNewOperatorAfterwards)
{
    // A filled-in operator is shown first, so add must clear its fields.
    select(QStringLiteral("clerk"));
    ASSERT_EQ(edit("edtusername")->text(), QStringLiteral("clerk"));
    button("btnadd")->click();
    EXPECT_TRUE(edit("edtusername")->text().isEmpty());
    EXPECT_TRUE(edit("edtpassword")->text().isEmpty());
    // All 15 rights cleared.
    EXPECT_EQ(shownRights(), QString(15, u'0'));
    EXPECT_EQ(edit("edtmemo")->text(), QStringLiteral("一般用户"));
    EXPECT_EQ(button("btnsave")->text(), QStringLiteral("新增/保存"));
    // The name can be typed in add mode.
    EXPECT_FALSE(edit("edtusername")->isReadOnly());

    // After a modify was left by a click elsewhere, the same.
    select(QStringLiteral("clerk"));
    // The modify is left by selecting again, not by cancel or save, before add is clicked.
    button("btnmodi")->click();
    select(QStringLiteral("clerk"));
    button("btnadd")->click();
    EXPECT_TRUE(edit("edtusername")->text().isEmpty());
    EXPECT_TRUE(edit("edtpassword")->placeholderText().isEmpty());
    EXPECT_EQ(shownRights(), QString(15, u'0'));

    edit("edtusername")->setText(QStringLiteral("cook"));
    edit("edtpassword")->setText(QStringLiteral("pw"));
    check("chk12")->setChecked(true);
    prompts.expect(PromptKind::Information, QStringLiteral("新增用户成功！"), kCaption);
    button("btnsave")->click();
    // After a successful add the new operator becomes the current row and its details are shown.
    EXPECT_EQ(currentName(), QStringLiteral("cook"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("cook"));
    EXPECT_EQ(shownRights(), QStringLiteral("000000000001000"));
}

TEST_P(UserglTest, TheNameTakesNoMoreThanEightCharacters)
{
    button("btnadd")->click();
    edit("edtusername")->setFocus();
    // Ten characters are typed and eight kept; the limit counts characters, not their bytes.
    TypeText(edit("edtusername"), QStringLiteral("食堂收银员第一号窗口"));
    EXPECT_EQ(edit("edtusername")->text(), QStringLiteral("食堂收银员第一号"));
}

// Registers UserglTest's TEST_P cases as a database test suite.
TESSALY_DB_TEST_SUITE(UserglTest);
