// The shared form routines and conventions, on small forms built in the tests.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest-spi.h>

#include "core/dberror.h"
#include "ui/formhelpers.h"
#include "formtest.h"

namespace {

// A form with an edit, a combo box of fixed choices, a check box and a button
// inside a group box, and one button outside it.
struct SmallForm {
    QWidget form;
    // Every widget is created as a child, so destroying form frees them all; form is declared
    // first so it exists before the members that take its address.
    QGroupBox* group = new QGroupBox(&form);
    QLineEdit* edit = new QLineEdit(group);
    QComboBox* combo = new QComboBox(group);
    QCheckBox* check = new QCheckBox(group);
    QPushButton* inner = new QPushButton(group);
    QPushButton* outer = new QPushButton(&form);

    // The combo gets two fixed choices and the edit and check box start filled, so clearing has
    // something to empty.
    SmallForm()
    {
        auto* box = new QVBoxLayout(group);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, check, inner}) box->addWidget(w);
        combo->addItems({QStringLiteral("计费卡"), QStringLiteral("计次卡")});
        edit->setText(QStringLiteral("张三"));
        check->setChecked(true);
    }
};

}  // namespace

using FormHelpersTest = FormTest;

TEST_F(FormHelpersTest, CheckRequiredRefusesEmptyAndZeroOnly)
{
    struct Case {
        QString text;
        bool refused;
        QString message;
    };
    // Only empty text and exactly "0" are refused; "00" and a single blank pass, so the check
    // compares the raw text and neither trims it nor reads it as a number.
    const Case cases[] = {
        {QString(), true, QStringLiteral("卡号不能为空！")},
        {QStringLiteral("0"), true, QStringLiteral("卡号不能为0！")},
        {QStringLiteral("00"), false, {}},
        {QStringLiteral(" "), false, {}},
        {QStringLiteral("12"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLineEdit edit;
        edit.setText(c.text);
        // A refusal must show a warning with the field name in its message and 提示 as caption;
        // expectScriptUsedUp after each case fails the test if that warning never came.
        if (c.refused) prompts.expect(PromptKind::Warning, c.message, QStringLiteral("提示"));
        EXPECT_EQ(CheckRequired(&edit, QStringLiteral("卡号")), c.refused);
        prompts.expectScriptUsedUp();
    }
    QComboBox combo;
    combo.setEditable(true);
    // An editable combo is checked through its current text. No caption is scripted here, so any
    // caption matches.
    combo.setCurrentText(QStringLiteral("0"));
    prompts.expect(PromptKind::Warning, QStringLiteral("部门不能为0！"));
    EXPECT_TRUE(CheckRequired(&combo, QStringLiteral("部门")));
}

TEST_F(FormHelpersTest, ClearInputsEmptiesFixedChoiceCombos)
{
    SmallForm f;
    // Clearing is expected to remove a fixed-choice combo's items, not only its selection, and to
    // uncheck check boxes.
    ClearInputs(&f.form);
    EXPECT_TRUE(f.edit->text().isEmpty());
    EXPECT_EQ(f.combo->count(), 0);
    EXPECT_TRUE(f.combo->currentText().isEmpty());
    EXPECT_FALSE(f.check->isChecked());
}

TEST_F(FormHelpersTest, SetButtonsEnabledReachesButtonsInGroupsOnly)
{
    SmallForm f;
    // The buttons inside and outside the group are both disabled, while the edit and check box
    // stay enabled.
    SetButtonsEnabled(&f.form, false);
    EXPECT_FALSE(f.inner->isEnabled());
    EXPECT_FALSE(f.outer->isEnabled());
    EXPECT_TRUE(f.edit->isEnabled());
    EXPECT_TRUE(f.check->isEnabled());
    // Disabling sets an application override cursor and enabling removes it again, so the two
    // calls are meant to come in pairs.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    SetButtonsEnabled(&f.form, true);
    EXPECT_TRUE(f.inner->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FormHelpersTest, SetReadOnlyLocksEditsButNotTheComboEditor)
{
    SmallForm f;
    f.combo->setEditable(true);
    // Only plain edits lock: the editable combo's own line edit stays writable, and the locked
    // edit gets a Base colour different from the application palette's.
    SetReadOnly(&f.form, true);
    EXPECT_TRUE(f.edit->isReadOnly());
    EXPECT_FALSE(f.combo->lineEdit()->isReadOnly());
    EXPECT_NE(f.edit->palette().color(QPalette::Base), QApplication::palette(f.edit).color(QPalette::Base));
    SetReadOnly(&f.form, false);
    EXPECT_FALSE(f.edit->isReadOnly());
}

TEST_F(FormHelpersTest, ClickingADisabledItemDoesNothing)
{
    QAction item;
    int runs = 0;
    QObject::connect(&item, &QAction::triggered, [&runs] { ++runs; });
    // ClickItem reports whether it triggered the action; once the action is disabled it returns
    // false and the count stays at one. ClickButton behaves the same for a disabled button.
    EXPECT_TRUE(ClickItem(&item));
    item.setEnabled(false);
    EXPECT_FALSE(ClickItem(&item));
    EXPECT_EQ(runs, 1);

    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [&runs] { ++runs; });
    button.setEnabled(false);
    EXPECT_FALSE(ClickButton(&button));
    EXPECT_EQ(runs, 1);
}

TEST_F(FormHelpersTest, BoundKeyClicksItsButton)
{
    SmallForm f;
    int saves = 0;
    QObject::connect(f.inner, &QPushButton::clicked, [&saves] { ++saves; });
    // The key is bound on the form, so pressing it in the child edit reaches the button; the
    // window has to be shown and active for the key to arrive. Once the button is disabled the key
    // does nothing.
    BindKey(&f.form, Qt::Key_F10, f.inner);
    f.form.show();
    QApplication::setActiveWindow(&f.form);
    f.edit->setFocus();
    QTest::keyClick(f.edit, Qt::Key_F10);
    EXPECT_EQ(saves, 1);
    f.inner->setEnabled(false);
    QTest::keyClick(f.edit, Qt::Key_F10);
    EXPECT_EQ(saves, 1);
}

TEST_F(FormHelpersTest, EnterMovesTheFocusToTheNextControl)
{
    QWidget form;
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(first);
    layout->addWidget(second);
    // Return in the first edit should move focus to the next control in the layout's order.
    EnterMovesFocus(&form);
    form.show();
    QApplication::setActiveWindow(&form);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_TRUE(second->hasFocus());
}

namespace {

// Holds a two-column table seen through a sort proxy, the way the program's grids are built.
struct Grid {
    QStandardItemModel source{0, 2};
    QSortFilterProxyModel proxy;
    QTableView view;

    Grid()
    {
        source.setHorizontalHeaderLabels({QStringLiteral("卡号"), QStringLiteral("姓名")});
        // Rows go in as 000002, 000003, 000001, so any sort shows in the first cell.
        for (const auto& [card, name] : {std::pair{"000002", "乙"}, {"000003", "丙"}, {"000001", "甲"}})
            source.appendRow({new QStandardItem(QString::fromUtf8(card)), new QStandardItem(QString::fromUtf8(name))});
        proxy.setSourceModel(&source);
        view.setModel(&proxy);
    }
    // Headers are read through the proxy, which is where the sort marks are expected to show.
    QString title(int c) const { return proxy.headerData(c, Qt::Horizontal).toString(); }
    QString cell(int r) const { return proxy.index(r, 0).data().toString(); }
};

}  // namespace

TEST_F(FormHelpersTest, SortByTitleTogglesAndMovesTheMark)
{
    Grid g;
    // First click on a column: ascending with ▲ and a red title. Second click: descending with ▼
    // and blue. A click on another column moves the mark there and removes both mark and bold from
    // column 0.
    SortByTitle(&g.view, 0);
    EXPECT_EQ(g.title(0), QStringLiteral("▲卡号"));
    EXPECT_EQ(g.cell(0), QStringLiteral("000001"));
    EXPECT_EQ(g.proxy.headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    SortByTitle(&g.view, 0);
    EXPECT_EQ(g.title(0), QStringLiteral("▼卡号"));
    EXPECT_EQ(g.cell(0), QStringLiteral("000003"));
    EXPECT_EQ(g.proxy.headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    SortByTitle(&g.view, 1);
    EXPECT_EQ(g.title(0), QStringLiteral("卡号"));
    EXPECT_EQ(g.title(1), QStringLiteral("▲姓名"));
    EXPECT_FALSE(g.proxy.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
}

TEST_F(FormHelpersTest, WheelOnTheFocusedGridMovesOneRowPerNotch)
{
    Grid g;
    // The wheel moves the current row, so the view is given focus and a current index before any
    // event is sent.
    WheelToArrows(&g.view);
    g.view.show();
    QApplication::setActiveWindow(&g.view);
    g.view.setFocus();
    g.view.setCurrentIndex(g.proxy.index(0, 0));
    auto wheel = [&g](int delta) {
        // A delta of 120 is one notch: -120 (down) should move from row 0 to row 1, and +120 back
        // to row 0. The event goes to the viewport, where a view receives its wheel events.
        QWheelEvent event(QPointF(5, 5), g.view.viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g.view.viewport(), &event);
    };
    wheel(-120);
    EXPECT_EQ(g.view.currentIndex().row(), 1);
    wheel(120);
    EXPECT_EQ(g.view.currentIndex().row(), 0);
}

TEST_F(FormHelpersTest, FixedListsWithAndWithoutAll)
{
    QStringList list{QStringLiteral("old")};
    // The existing "old" entry is replaced, and the all entry comes first; card levels run A to J,
    // ten in all, and consume kinds are six.
    FillCardKinds(list, true);
    EXPECT_EQ(list, (QStringList{QStringLiteral("<所有卡类型>"), QStringLiteral("计费卡"), QStringLiteral("计次卡")}));
    FillCardLevels(list, false);
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.front(), QStringLiteral("A"));
    EXPECT_EQ(list.back(), QStringLiteral("J"));
    FillConsumeKinds(list);
    EXPECT_EQ(list.size(), 6);
}

// ---- opening forms ----------------------------------------------------------------

namespace {
// Minimal dialog whose object name is what ScriptedRunner matches its drivers against.
class SampleDialog : public QDialog {
public:
    explicit SampleDialog(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("frmsample")); }
};
// Slot holding the single open instance; the test reads it through isNull and data.
FormSlot<SampleDialog> frmsample;
}  // namespace

TEST_F(FormHelpersTest, OpenFormFillsTheSlotAndClosingEmptiesIt)
{
    QWidget owner;
    // The driver runs while the form counts as modal: it asks for the slot to be emptied on close
    // and accepts. Once OpenForm returns, the slot is empty but the hidden dialog is still a child
    // of owner.
    runner.onModal(QStringLiteral("frmsample"), [](QDialog& form) {
        ReleaseOnClose(static_cast<SampleDialog*>(&form), frmsample, OnClose::EmptySlot);
        EXPECT_EQ(frmsample.data(), &form);
        form.accept();
    });
    EXPECT_EQ(OpenForm(frmsample, &owner, Showing::Modal), QDialog::Accepted);
    EXPECT_TRUE(frmsample.isNull());
    // The hidden instance stays with its owner.
    EXPECT_EQ(owner.findChildren<SampleDialog*>().size(), 1);

    // Without a driver the modal form opens without blocking and stays open.
    EXPECT_EQ(OpenForm(frmsample, &owner, Showing::Modal), QDialog::Rejected);
    ASSERT_FALSE(frmsample.isNull());
    EXPECT_TRUE(frmsample->isVisible());
    // With Free, closing only queues deletion; the slot reads null once the posted deferred delete
    // has run.
    ReleaseOnClose(frmsample.data(), frmsample, OnClose::Free);
    frmsample->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frmsample.isNull());
    // The runner records each opening by object name, including the one that had no driver.
    EXPECT_EQ(runner.opened(), (QStringList{QStringLiteral("frmsample"), QStringLiteral("frmsample")}));
}

TEST_F(FormHelpersTest, AnUnexpectedPromptFailsTheTest)
{
    // The recorder must flag a prompt that the script does not expect.
    ScriptedPrompter strict;
    // A fresh prompter has an empty script, so the first warning fails as unexpected; the second
    // is checked against a scripted question and fails on its kind. The fixture's prompter is
    // restored afterwards because it is checked at teardown.
    SetPrompter(&strict);
    EXPECT_NONFATAL_FAILURE(ShowWarning(QStringLiteral("无帮助文档")), "unexpected prompt");
    strict.answer(QStringLiteral("是否退出Halvary？"), false);
    EXPECT_NONFATAL_FAILURE(ShowInfo(QStringLiteral("保存完毕")), "expected: question");
    SetPrompter(&prompts);
}

TEST_F(FormHelpersTest, AGuardedHandlerShowsWhatItThrowsAndTheProgramGoesOn)
{
    // What each kind of failure shows: the database's own text, or any other error's text
    // after "操作失败：".
    const struct {
        std::function<void()> fails;
        QString shown;
    } cases[] = {
        {[] { throw DbError(QStringLiteral("连接已断开")); }, QStringLiteral("连接已断开")},
        {[] { throw std::runtime_error("无法写入文件 a.txt"); }, QStringLiteral("操作失败：无法写入文件 a.txt")},
        {[] { throw 42; }, QStringLiteral("操作失败：未知错误")},
    };
    SmallForm form;
    int clicks = 0;
    for (const auto& c : cases) {
        // Earlier handlers are removed first; otherwise the third click would run all three
        // handlers, clicks would reach 1 + 2 + 3 = 6, and the extra errors would not match the
        // script.
        QObject::disconnect(form.outer, nullptr, nullptr, nullptr);
        // The lambda captures c by reference, which holds because click runs the handler before
        // the loop moves on.
        QObject::connect(form.outer, &QPushButton::clicked, &form.form, Guarded([&] {
                             ++clicks;
                             c.fails();
                         }));
        prompts.expect(PromptKind::Error, c.shown, QStringLiteral("提示"));
        form.outer->click();
    }
    // All three handlers ran, and the test carried on after each throw.
    EXPECT_EQ(clicks, 3);
    // A member handler that takes the signal's argument gets it.
    QCheckBox box;
    // The member form of Guarded passes the signal's argument on: clicking checks the box, so
    // clicked(true) becomes setDisabled(true).
    QObject::connect(&box, &QCheckBox::clicked, &box, Guarded(&box, &QCheckBox::setDisabled));
    box.click();
    EXPECT_FALSE(box.isEnabled());
}
