// The main menu's "已销卡回收" opens the cancelled-card list under its right.
#include <QAbstractItemModel>
#include <QTableView>

#include "accounts/zxmd.h"
#include "app/mainwindow.h"
#include "core/query.h"
#include "ui/formhelpers.h"
#include "programtest.h"

namespace {

// Fixture for the cancelled-card menu item. TearDown deletes the list form when a test has opened
// it, before the base teardown runs, so each parameterised run starts with FRMzxmd null.
class CancelledCardMenu : public ProgramTest {
protected:
    void TearDown() override
    {
        if (FRMzxmd) delete FRMzxmd.data();
        ProgramTest::TearDown();
    }
};

TEST_P(CancelledCardMenu, OpensTheListOfCancelledAccountsUnderItsRight)
{
    // Two persons are inserted: ryid 1 with rfzt 64 and ryid 2 with rfzt 32. The test expects only
    // the rfzt 64 row (张三, card 000101) to appear in the list.
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rfkh, ryxm, bmmc) VALUES (1, 64, '000101', ?, ?), "
                               "(2, 32, '000102', ?, ?)"),
                {QStringLiteral("张三"), QStringLiteral("后勤"), QStringLiteral("李四"), QStringLiteral("后勤")});
    // The clerk's rights string holds a single 0, and the N25 click below is expected to fail for
    // this operator. The administrator's click on the same item is expected to succeed.
    addOperator(QStringLiteral("clerk"), QStringLiteral("pw"), QStringLiteral("111111011111111"));
    logIn(QStringLiteral("clerk"), QStringLiteral("pw"));
    // A refused click returns false and leaves the form unopened, which the isNull check confirms.
    EXPECT_FALSE(ClickItem(main->item(QStringLiteral("N25"))));
    EXPECT_TRUE(FRMzxmd.isNull());

    logInAsAdministrator();
    ASSERT_TRUE(ClickItem(main->item(QStringLiteral("N25"))));
    ASSERT_FALSE(FRMzxmd.isNull());
    EXPECT_EQ(FRMzxmd->windowTitle(), QStringLiteral("注销卡名单"));
    QAbstractItemModel* rows = FRMzxmd->DBGrid1->model();
    // Of the two persons, only one row is listed. Column 1 holds the name and column 2 the card
    // number.
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("张三"));
    EXPECT_EQ(rows->index(0, 2).data().toString(), QStringLiteral("000101"));
}

TESSALY_DB_TEST_SUITE(CancelledCardMenu);

}  // namespace
