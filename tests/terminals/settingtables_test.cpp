// The pages of the device-settings form that edit the terminals' tables, on their own: the
// discount edit, the menu editor and the fee-rate dialog, with what they store on both back
// ends and what they refuse.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "core/query.h"
#include "core/upgrade.h"
#include "formtest.h"
#include "terminals/discounttab.h"
#include "terminals/menutab.h"
#include "terminals/modimenu.h"
#include "terminals/timefee.h"
#include "terminals/timefeetab.h"

namespace {

// Decodes a UTF-8 literal so that Chinese captions and messages compare as QStrings.
QString Q(const char* text) { return QString::fromUtf8(text); }

// Each test opens one settings page on its own, against the fixture's database after the startup
// upgrade has run on it.
class SettingTables : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        // When the base setup was skipped or failed, the function returns before the upgrade, so
        // no test body works on a database that was never set up.
        if (IsSkipped() || HasFatalFailure()) return;
        RunStartupUpgrade(db());
    }

    // Runs a single-value query on the fixture's own database with bound values and returns the
    // result as text.
    QString Scalar(const QString& sql, const SqlValues& values = {}) { return QueryScalar(db(), sql, values); }
    // The two tables' columns of a level, as stored: IsDown, MaxFee, FreeTime, FreeTimeIsFee,
    // FirstHour, FirstMinute, FirstFee, OtherHour, OtherMinute, OtherFee.
    QString FeeRow(const QString& level)
    {
        // Joins the level's CardType row to its TimeFee row by ID and selects by the level's name.
        QSqlQuery query = NewQuery(db());
        RunSQL(query,
               QStringLiteral("SELECT A.IsDown, A.MaxFee, A.FreeTime, A.FreeTimeIsFee, B.FirstHour, B.FirstMinute, "
                              "B.FirstFee, B.OtherHour, B.OtherMinute, B.OtherFee FROM CardType A, TimeFee B "
                              "WHERE A.ID = B.ID AND A.TypeName = ?"),
               true, {level});
        // A missing level gives an empty string, so a comparison with an expected row fails
        // visibly instead of crashing.
        if (!query.next()) return {};
        QStringList fields;
        // Fields 1, 6 and 9 (MaxFee, FirstFee, OtherFee) are read as Money text; the rest are read
        // as integers. The flags therefore show as "-1" or "0", for example
        // "-1,655.35,30,0,1,0,2,0,30,1".
        for (int field = 0; field < 10; ++field)
            fields << (field == 1 || field == 6 || field == 9 ? MoneyValue(query, field).ToText()
                                                                : QString::number(query.value(field).toInt()));
        return fields.join(QLatin1Char(','));
    }
    Money FirstFee(const QString& level)
    {
        QSqlQuery query = NewQuery(db());
        RunSQL(query, QStringLiteral("SELECT FirstFee FROM TimeFee WHERE TypeName = ?"), true, {level});
        // Gives an empty Money when the level has no TimeFee row.
        return query.next() ? MoneyValue(query, 0) : Money();
    }
};

// ---- discounts ------------------------------------------------------------------------------

TEST_P(SettingTables, EnterInTheDiscountEditStoresUpTo1000AndIgnoresTheRestSilently)
{
    DiscountTab tab;
    tab.OpenDiscounts();
    // The tests below rely on the ten discount levels being present; row 2 is level C.
    ASSERT_EQ(tab.Rows().size(), 10u);
    tab.rzdbgrd1->setCurrentIndex(tab.rzdbgrd1->model()->index(2, 0));  // C
    // setCurrentIndex alone does not emit clicked, so the signal is emitted by hand. That is what
    // fills edt5 with the row's discount, "1000".
    tab.rzdbgrd1->clicked(tab.rzdbgrd1->currentIndex());
    EXPECT_EQ(tab.edt5->text(), QStringLiteral("1000"));

    struct Case {
        const char* typed;
        const char* stored;  // C's discount afterwards
    };
    // The cases run in order, each starting from the previous stored value: 950 is stored, 1001
    // and an empty text are ignored and keep 950, then 1000 and 0 are stored.
    const Case cases[] = {{"950", "950"}, {"1001", "950"}, {"", "950"}, {"1000", "1000"}, {"0", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        tab.edt5->setText(Q(c.typed));
        QTest::keyClick(tab.edt5, Qt::Key_Return);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Discount FROM DiscountInfo WHERE UserGB = 'C'")), Q(c.stored));
        EXPECT_EQ(tab.rzdbgrd1->model()->index(2, 1).data().toString(), Q(c.stored));
        // After each Enter the grid shows the stored value, and the selection stays on C.
        EXPECT_EQ(tab.rzdbgrd1->currentIndex().row(), 2);
    }
    // Only C ends away from 1000, at 0, so Enter never wrote another level's row.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DiscountInfo WHERE Discount <> 1000")), QStringLiteral("1"));
    // The refused values raised no prompt at all.
    EXPECT_TRUE(prompts.shown().isEmpty());
}

TEST_P(SettingTables, DiscountEditTakesOnlyDigits)
{
    DiscountTab tab;
    // Typed key by key, the edit drops the letter, the point and the minus: "9a.5-0" becomes
    // "950".
    TypeText(tab.edt5, QStringLiteral("9a.5-0"));
    EXPECT_EQ(tab.edt5->text(), QStringLiteral("950"));
}

TEST_P(SettingTables, EnterOnAnEmptyDiscountTableDoesNothing)
{
    ExecCommand(db(), QStringLiteral("DELETE FROM DiscountInfo"));
    DiscountTab tab;
    tab.OpenDiscounts();
    // With no rows, the click carries an invalid index, and the Enter that follows writes nothing
    // and shows nothing.
    tab.rzdbgrd1->clicked({});
    tab.edt5->setText(QStringLiteral("500"));
    QTest::keyClick(tab.edt5, Qt::Key_Return);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DiscountInfo")), QStringLiteral("0"));
    EXPECT_TRUE(prompts.shown().isEmpty());
}

// ---- the menu editor ------------------------------------------------------------------------

TEST_P(SettingTables, MenuEditorStoresAValidItemAndRefusesTheRest)
{
    struct Case {
        const char* name;
        const char* price;
        PromptKind kind;
        const char* message;
        const char* caption;
        const char* storedName;   // item 12 afterwards
        const char* storedPrice;
    };
    // Every refused case expects item 12 to stay empty with price 0. This holds because each save
    // is undone before the next case and a refusal stores nothing. The second case shows that the
    // name is trimmed and that 99999.99 is the highest price taken.
    const Case cases[] = {
        {"米饭", "1.5", PromptKind::Information, "修改完毕！", "信息", "米饭", "1.5"},
        {" 米饭 ", "99999.99", PromptKind::Information, "修改完毕！", "信息", "米饭", "99999.99"},
        {"", "0", PromptKind::Information, "修改完毕！", "信息", "", "0"},
        {"米饭", "  ", PromptKind::Warning, "菜价不能为空！", "提示", "", "0"},
        {"米饭", "1.234", PromptKind::Warning, "菜单金额格式错误，最小单位为分！", "提示", "", "0"},
        {"米饭", ".", PromptKind::Warning, "菜单金额格式错误，最小单位为分！", "提示", "", "0"},
        {"米饭", "100000", PromptKind::Warning, "菜单金额最高为￥99999.99元！", "警告", "", "0"},
        {"饭\xF0\x9F\x8D\x9A", "2", PromptKind::Warning, "菜单名称含有设备不能显示的字符！", "提示", "", "0"},
    };
    MenuTab tab;
    tab.OpenMenu();
    // Row 11 of the grid is item number 12.
    tab.rzdbgrd2->setCurrentIndex(tab.rzdbgrd2->model()->index(11, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.price);
        // Only the cases that end in the information prompt save; for those the editor closes
        // itself.
        const bool saves = c.kind == PromptKind::Information;
        runner.onModal(QStringLiteral("FRMmodimenu"), [&](QDialog& dialog) {
            auto* editor = static_cast<TFRMmodimenu*>(&dialog);
            editor->edtmenuname->setText(Q(c.name));
            editor->edtmenuprice->setText(Q(c.price));
            // The prompt is expected just before the save, inside the handler, so it pairs with
            // this case's click.
            prompts.expect(c.kind, Q(c.message), Q(c.caption));
            editor->btnsave->click();
            EXPECT_EQ(dialog.isVisible(), !saves);
            if (!saves) {
                // Focus goes back to the edit that was refused: the name for the name-character
                // refusal, the price for every other refusal.
                QLineEdit* refused = c.kind == PromptKind::Warning && QByteArray(c.message).startsWith("菜单名称")
                                         ? editor->edtmenuname
                                         : editor->edtmenuprice;
                EXPECT_EQ(dialog.focusWidget(), refused);
                // Closing without saving ends the modal, so btn14's click returns to the loop.
                editor->btnclose->click();
            }
        });
        tab.btn14->click();
        EXPECT_EQ(Scalar(QStringLiteral("SELECT menuNAME FROM menu WHERE menuNO = 12")), Q(c.storedName));
        EXPECT_EQ(Money::FromSql(Scalar(QStringLiteral("SELECT menuprice FROM menu WHERE menuNO = 12"))).ToText(),
                  Q(c.storedPrice));
        // Grid column 2 shows the stored price once the editor returns.
        EXPECT_EQ(tab.rzdbgrd2->model()->index(11, 2).data().toString(), Q(c.storedPrice));
        if (saves) {
            // Every save starts from a plain item again.
            ExecCommand(db(), QStringLiteral("UPDATE menu SET menuNAME = '', menuprice = 0 WHERE menuNO = 12"));
            // Reopening reloads the grid after the reset, so the next case and its grid check
            // start from an empty item.
            tab.OpenMenu();
        }
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM menu WHERE menuNAME <> '' OR menuprice <> 0")),
              QStringLiteral("0"));
}

TEST_P(SettingTables, MenuEditorShowsTheCurrentItemAndItsKeys)
{
    // Item 3 is preset to 1250 fen, which the editor shows as "12.5".
    ExecCommand(db(), QStringLiteral("UPDATE menu SET menuNAME = ?, menuprice = ? WHERE menuNO = 3"),
                {Q("红烧肉"), Money::FromFen(1250)});
    MenuTab tab;
    tab.OpenMenu();
    tab.rzdbgrd2->setCurrentIndex(tab.rzdbgrd2->model()->index(2, 0));
    runner.onModal(QStringLiteral("FRMmodimenu"), [&](QDialog& dialog) {
        auto* editor = static_cast<TFRMmodimenu*>(&dialog);
        EXPECT_EQ(editor->windowTitle(), Q("菜单修改"));
        EXPECT_EQ(editor->edtmenuname->text(), Q("红烧肉"));
        EXPECT_EQ(editor->edtmenuprice->text(), QStringLiteral("12.5"));
        EXPECT_EQ(dialog.focusWidget(), editor->edtmenuprice);
        // A price takes digits and one point with two digits behind it.
        editor->edtmenuprice->clear();
        // Letters are dropped, the second point is dropped, and the third digit after the point is
        // dropped: "1a2.3.45" becomes "12.34".
        TypeText(editor->edtmenuprice, QStringLiteral("1a2.3.45"));
        EXPECT_EQ(editor->edtmenuprice->text(), QStringLiteral("12.34"));
        // A name takes 20 GBK bytes: ten Chinese characters, or twenty letters.
        editor->edtmenuname->clear();
        // The eleventh character is refused because ten characters of two GBK bytes each already
        // fill the 20 bytes.
        TypeText(editor->edtmenuname, Q("一二三四五六七八九十百"));
        EXPECT_EQ(editor->edtmenuname->text(), Q("一二三四五六七八九十"));
        // F8 leaves without saving.
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(&dialog, Qt::Key_F8);
        EXPECT_FALSE(dialog.isVisible());
    });
    // A double click on the grid opens the same editor as btn14.
    tab.rzdbgrd2->doubleClicked(tab.rzdbgrd2->currentIndex());
    // Leaving with F8 stored nothing, so item 3 keeps its name.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT menuNAME FROM menu WHERE menuNO = 3")), Q("红烧肉"));

    // F10 saves.
    runner.onModal(QStringLiteral("FRMmodimenu"), [&](QDialog& dialog) {
        auto* editor = static_cast<TFRMmodimenu*>(&dialog);
        editor->edtmenuprice->setText(QStringLiteral("13"));
        prompts.expect(PromptKind::Information, Q("修改完毕！"), Q("信息"));
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(&dialog, Qt::Key_F10);
    });
    // btn14 opens the editor a second time, now driven by the F10 handler.
    tab.btn14->click();
    EXPECT_EQ(tab.rzdbgrd2->model()->index(2, 2).data().toString(), QStringLiteral("13"));
    // After the save the grid shows 13, and the selection stays on item 3.
    EXPECT_EQ(tab.rzdbgrd2->currentIndex().row(), 2);
}

TEST_P(SettingTables, MenuEditorOnAnEmptyMenuDoesNotOpen)
{
    ExecCommand(db(), QStringLiteral("DELETE FROM menu"));
    MenuTab tab;
    tab.OpenMenu();
    tab.btn14->click();
    // With no menu rows, btn14 opens no editor at all.
    EXPECT_TRUE(runner.opened().isEmpty());
}

// ---- fee rates ------------------------------------------------------------------------------

TEST_P(SettingTables, FeeDialogStoresBothTablesWithFlagsMinusOneOrZero)
{
    TimeFeeTab tab;
    tab.OpenTimeFeeGrid();
    ASSERT_EQ(tab.Rows().size(), 10u);
    // Row 1 of the fee grid is level B.
    tab.rzdbgrdTimeFee->setCurrentIndex(tab.rzdbgrdTimeFee->model()->index(1, 0));  // B
    runner.onModal(QStringLiteral("frmTimeFee"), [&](QDialog& dialog) {
        auto* fee = static_cast<TfrmTimeFee*>(&dialog);
        EXPECT_EQ(fee->windowTitle(), Q("计时收费费率[B]"));
        EXPECT_EQ(fee->edtMaxFee->text(), QStringLiteral("0"));
        fee->chkIsDown->setChecked(true);
        // 655.35 is the highest amount the dialog takes; the refusal test below refuses 655.36.
        fee->edtMaxFee->setText(QStringLiteral("655.35"));
        fee->seFreeTime->setValue(30);
        fee->chkFreeTimeIsFee->setChecked(false);
        fee->seFirstHour->setValue(1);
        fee->seFirstMinute->setValue(0);
        fee->edtFirstFee->setText(QStringLiteral("2"));
        fee->seOtherHour->setValue(0);
        fee->seOtherMinute->setValue(30);
        fee->edtOtherFee->setText(QStringLiteral("1.00"));
        fee->btn1->click();
    });
    tab.btnEditTimeFee->click();
    // A checked box is stored as -1 and an unchecked one as 0: IsDown gives -1 and FreeTimeIsFee
    // gives 0.
    EXPECT_EQ(FeeRow(QStringLiteral("B")), QStringLiteral("-1,655.35,30,0,1,0,2,0,30,1"));
    EXPECT_EQ(tab.rzdbgrdTimeFee->model()->index(1, 1).data().toString(), Q("是"));
    EXPECT_EQ(tab.rzdbgrdTimeFee->model()->index(1, 2).data().toString(), QStringLiteral("655.35"));

    // The other way round, by a double click.
    runner.onModal(QStringLiteral("frmTimeFee"), [&](QDialog& dialog) {
        auto* fee = static_cast<TfrmTimeFee*>(&dialog);
        // The dialog reads back what the first save stored.
        EXPECT_TRUE(fee->chkIsDown->isChecked());
        EXPECT_EQ(fee->seFreeTime->value(), 30);
        fee->chkIsDown->setChecked(false);
        fee->chkFreeTimeIsFee->setChecked(true);
        fee->btn1->click();
    });
    tab.rzdbgrdTimeFee->doubleClicked(tab.rzdbgrdTimeFee->currentIndex());
    // The two flags have swapped, and the fee fields stored before are unchanged.
    EXPECT_EQ(FeeRow(QStringLiteral("B")), QStringLiteral("0,655.35,30,-1,1,0,2,0,30,1"));
    // Only B has a nonzero IsDown or MaxFee, so no other level's CardType row was touched.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CardType WHERE IsDown <> 0 OR MaxFee <> 0")),
              QStringLiteral("1"));
}

TEST_P(SettingTables, FeeFlagsStoredByOthersReadTrueWhenNotZero)
{
    // Values written elsewhere: 1 and -1 both read as true, and only 0 reads as false.
    ExecCommand(db(), QStringLiteral("UPDATE CardType SET IsDown = 1, FreeTimeIsFee = -1 WHERE TypeName = 'A'"));
    ExecCommand(db(), QStringLiteral("UPDATE CardType SET IsDown = 0, FreeTimeIsFee = 1 WHERE TypeName = 'B'"));
    TimeFeeTab tab;
    tab.OpenTimeFeeGrid();
    EXPECT_TRUE(tab.Rows()[0].rates.IsDown);
    EXPECT_TRUE(tab.Rows()[0].rates.FreeTimeIsFee);
    EXPECT_FALSE(tab.Rows()[1].rates.IsDown);
    EXPECT_TRUE(tab.Rows()[1].rates.FreeTimeIsFee);
    // The grid shows 是 for a flag that was stored nonzero.
    EXPECT_EQ(tab.rzdbgrdTimeFee->model()->index(0, 4).data().toString(), Q("是"));
}

TEST_P(SettingTables, FeeDialogRefusesAmountsATerminalCannotHoldAndStaysOpen)
{
    struct Case {
        const char* edit;
        const char* text;
        const char* message;
    };
    // 655.36 lies just over the limit, 1.234 has three decimals, "abc" and an empty text are not
    // amounts, -1 is below zero, and 9999.99 is far above the limit.
    const Case cases[] = {
        {"edtMaxFee", "655.36", "收费金额必须在0到655.35元之间！"},
        {"edtFirstFee", "1.234", "金额格式错误"},
        {"edtOtherFee", "abc", "金额格式错误"},
        {"edtOtherFee", "", "金额格式错误"},
        {"edtFirstFee", "-1", "收费金额必须在0到655.35元之间！"},
        {"edtMaxFee", "9999.99", "收费金额必须在0到655.35元之间！"},
    };
    TimeFeeTab tab;
    tab.OpenTimeFeeGrid();
    const QString before = FeeRow(QStringLiteral("A"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.text);
        runner.onModal(QStringLiteral("frmTimeFee"), [&](QDialog& dialog) {
            // The edits are found by object name, so one handler serves every case.
            auto* edit = Find<QLineEdit>(&dialog, Q(c.edit));
            edit->setText(Q(c.text));
            prompts.expect(PromptKind::Warning, Q(c.message), Q("提示"));
            Find<QPushButton>(&dialog, QStringLiteral("btn1"))->click();
            EXPECT_TRUE(dialog.isVisible());
            // The refusal puts focus on the edit that was refused.
            EXPECT_EQ(dialog.focusWidget(), edit);
            // btn2 leaves without accepting, which ends the modal.
            Find<QPushButton>(&dialog, QStringLiteral("btn2"))->click();
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        });
        tab.btnEditTimeFee->click();
        // Level A's stored row is unchanged after each refused case.
        EXPECT_EQ(FeeRow(QStringLiteral("A")), before);
    }
}

TEST_P(SettingTables, FeeDialogWritesBothTablesOrNeither)
{
    // Every CardType update is refused, so the TimeFee half of the same save has to be rolled back
    // as well.
    CreateRefusingTrigger(QStringLiteral("refuse_cardtype"), QStringLiteral("UPDATE"), QStringLiteral("CardType"));
    TimeFeeTab tab;
    tab.OpenTimeFeeGrid();
    runner.onModal(QStringLiteral("frmTimeFee"), [&](QDialog& dialog) {
        auto* fee = static_cast<TfrmTimeFee*>(&dialog);
        fee->seFirstHour->setValue(2);
        fee->edtFirstFee->setText(QStringLiteral("3.5"));
        fee->chkIsDown->setChecked(true);
        fee->btn1->click();
    });
    // Only the kind and caption of the error prompt are checked; its text comes from the database.
    prompts.expect(PromptKind::Error, {}, Q("提示"));
    tab.btnEditTimeFee->click();
    // A's TimeFee row keeps fee 0 and FirstHour 0, although the dialog had set both.
    EXPECT_EQ(FirstFee(QStringLiteral("A")), Money());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FirstHour FROM TimeFee WHERE TypeName = 'A'")), QStringLiteral("0"));
    // The grid is not updated with the refused values either: column 5 still shows 0.
    EXPECT_EQ(tab.rzdbgrdTimeFee->model()->index(0, 5).data().toString(), QStringLiteral("0"));
}

TEST_P(SettingTables, FeeEditOnAnEmptyTableDoesNotOpen)
{
    ExecCommand(db(), QStringLiteral("DELETE FROM TimeFee"));
    TimeFeeTab tab;
    tab.OpenTimeFeeGrid();
    tab.btnEditTimeFee->click();
    // With no TimeFee rows, the edit button opens no dialog.
    EXPECT_TRUE(runner.opened().isEmpty());
}

}  // namespace

TESSALY_DB_TEST_SUITE(SettingTables);
