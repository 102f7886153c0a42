/*
 * Drives TIPEdit through real focus changes and key and mouse clicks in a shown, active window. It
 * checks the default geometry, how typing moves between fields, how bad octets and assigned texts
 * are handled, which changes raise signals, and read-only. The fixture puts one control in a
 * top-level window. typeInto enters a field the way Tab would, then sends each key to whichever
 * widget holds the focus at that moment, so the control's own jumps between fields are followed.
 * field(i) reaches one field directly, for checks and for keys meant for it alone.
 */
#include "controls/ipedit.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class IPEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        edit = new TIPEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus and key events only reach the fields of an active window, so every test waits for
        // it here; if the wait fails, the test stops in SetUp.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    TIPFieldEdit* field(int i) const { return edit->Field(i); }

    void typeInto(int i, const char* keys)
    {
        field(i)->setFocus();
        // Also makes the first typed digit replace the field's "0" instead of being appended to
        // it.
        field(i)->selectAll();  // as when the field is entered with Tab
        // Each key goes to the focus widget rather than to field i: after "19", the third digit
        // "2" moves the focus, and any further key must land in field 1.
        for (const char* key = keys; *key; ++key)
            QTest::keyClicks(QApplication::focusWidget(), QString(QLatin1Char(*key)));
    }

    QWidget window;
    TIPEdit* edit = nullptr;
};

TEST_F(IPEditTest, FieldsStandWhereTheDefaultLayoutPutsThem)
{
    // Each field is 27 wide and the lefts step by 31, so they go 0, 31, 62, 93. The last field
    // ends at 120, inside the 125-wide control; fields start 2 down and reach the bottom at 21.
    EXPECT_EQ(edit->size(), QSize(125, 21));
    const int lefts[] = {0, 31, 62, 93};
    for (int i = 0; i < TIPEdit::FieldCount; ++i)
        EXPECT_EQ(field(i)->geometry(), QRect(lefts[i], 2, 27, 19)) << "field " << i;
    EXPECT_EQ(edit->GetIPString(), "0.0.0.0");
}

TEST(IPEditLayout, InAFormLayoutTheControlKeepsTheHeightOfAField)
{
    QWidget form;
    auto* layout = new QFormLayout(&form);
    auto* line = new QLineEdit(&form);
    auto* edit = new TIPEdit(&form);
    layout->addRow(QStringLiteral("TCP"), line);
    layout->addRow(QStringLiteral("IP"), edit);
    form.show();
    // Lets the layout place the widgets before the height is read.
    QCoreApplication::processEvents();
    EXPECT_GE(edit->height(), 21);
    EXPECT_GE(edit->height(), edit->Field(0)->sizeHint().height());
}

TEST_F(IPEditTest, ThirdDigitJumpsToTheNextFieldWithItsTextSelected)
{
    typeInto(0, "192");
    EXPECT_EQ(edit->FocusedField(), 1);
    EXPECT_EQ(field(1)->selectedText(), "0");
    EXPECT_EQ(field(0)->Value(), 192);
}

TEST_F(IPEditTest, DotMovesOnOnlyFromANonEmptyField)
{
    typeInto(0, "10.");
    EXPECT_EQ(edit->FocusedField(), 1);
    EXPECT_EQ(field(1)->selectedText(), "0");
    QTest::keyClick(field(1), Qt::Key_Delete);
    ASSERT_TRUE(field(1)->text().isEmpty());
    QTest::keyClick(field(1), Qt::Key_Period);
    EXPECT_EQ(edit->FocusedField(), 1);
    EXPECT_TRUE(field(1)->text().isEmpty());
}

TEST_F(IPEditTest, OutOfRangeOctetBecomes255AfterAnError)
{
    QSignalSpy errors(edit, &TIPEdit::error);
    typeInto(2, "300");
    ASSERT_EQ(errors.size(), 1);
    // The signal's first argument is the index of the field at fault, here 2.
    EXPECT_EQ(errors.at(0).at(0).toInt(), 2);
    EXPECT_EQ(field(2)->text(), "255");
    // The error does not last once the field has been set to 255.
    EXPECT_FALSE(edit->Error());
    EXPECT_EQ(edit->GetIPString(), "0.0.255.0");
}

TEST_F(IPEditTest, OtherCharactersAreDiscarded)
{
    typeInto(0, "1a-");
    EXPECT_EQ(field(0)->text(), "1");
}

TEST_F(IPEditTest, AssignmentParsesFromTheFront)
{
    struct Case
    {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"192.168.1.10", "192.168.1.10"},
        {"10.0.0", "9.8.7.6"},  // missing dot: everything stays
        {"1.2.3.4.5", "1.2.3.4"},
        {"1..2.3", "1.255.2.3"},
        {"1.2.3.4x", "1.2.3.255"},
        {"a.b.c.d", "255.255.255.255"},
        {"1.2.3.256", "1.2.3.255"},
        {"", "9.8.7.6"},
    };
    for (const Case& c : cases) {
        edit->SetIPString("9.8.7.6");
        edit->SetIPString(QString::fromLatin1(c.text));
        EXPECT_EQ(edit->GetIPString(), QString::fromLatin1(c.result)) << c.text;
    }
}

TEST_F(IPEditTest, AssignmentRaisesNoChangeButTypingDoes)
{
    QSignalSpy changes(edit, &TIPEdit::changed);
    edit->SetIPString("1.2.3.4");
    EXPECT_EQ(changes.size(), 0);
    typeInto(3, "7");
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(edit->GetIPString(), "1.2.3.7");
}

TEST_F(IPEditTest, EmptiedFieldKeepsItsPreviousValue)
{
    edit->SetIPString("1.2.3.4");
    field(1)->setFocus();
    field(1)->selectAll();
    QTest::keyClick(field(1), Qt::Key_Delete);
    EXPECT_TRUE(field(1)->text().isEmpty());
    // The emptied field still gives its last value, 2, to the address.
    EXPECT_EQ(edit->GetIPString(), "1.2.3.4");
}

TEST_F(IPEditTest, ArrowsAndBackspaceMoveAcrossFieldEdges)
{
    edit->SetIPString("11.22.33.44");
    field(1)->setFocus();
    // Position 2 is the end of "22", so Right is pressed at the field's edge.
    field(1)->setCursorPosition(2);
    QTest::keyClick(field(1), Qt::Key_Right);
    EXPECT_EQ(edit->FocusedField(), 2);
    EXPECT_EQ(field(2)->cursorPosition(), 0);

    QTest::keyClick(field(2), Qt::Key_Left);
    EXPECT_EQ(edit->FocusedField(), 1);
    EXPECT_EQ(field(1)->cursorPosition(), 2);

    field(1)->setCursorPosition(0);
    QTest::keyClick(field(1), Qt::Key_Backspace);
    EXPECT_EQ(edit->FocusedField(), 0);
    EXPECT_EQ(field(0)->cursorPosition(), 2);
    // Backspace at the start of a field only moves on; it deletes nothing.
    EXPECT_EQ(edit->GetIPString(), "11.22.33.44");
}

TEST_F(IPEditTest, ArrowsAtTheOuterEdgesOnlyClearTheSelection)
{
    edit->SetIPString("11.22.33.44");
    field(0)->setFocus();
    field(0)->setSelection(0, 0);
    field(0)->setCursorPosition(0);
    QTest::keyClick(field(0), Qt::Key_Left);
    EXPECT_EQ(edit->FocusedField(), 0);

    field(3)->setFocus();
    field(3)->selectAll();
    // Checks the premise: selectAll leaves the cursor at the end, so Right is pressed at the last
    // field's outer edge.
    ASSERT_EQ(field(3)->cursorPosition(), 2);
    QTest::keyClick(field(3), Qt::Key_Right);
    EXPECT_EQ(edit->FocusedField(), 3);
    EXPECT_FALSE(field(3)->hasSelectedText());
}

TEST_F(IPEditTest, FocusingTheControlFocusesTheFirstField)
{
    edit->setFocus();
    EXPECT_EQ(edit->FocusedField(), 0);
}

TEST_F(IPEditTest, ClickBetweenTheFieldsFocusesTheFirstOnlyWhenNoFieldHasTheFocus)
{
    // With fields 27 wide at lefts 0 and 31, x 29 falls inside no field.
    const QPoint gap(29, 10);  // between fields 0 and 1
    field(2)->setFocus();
    QTest::mouseClick(edit, Qt::LeftButton, {}, gap);
    EXPECT_EQ(edit->FocusedField(), 2);
    auto* other = new QLineEdit(&window);
    other->move(0, 30);
    other->show();
    other->setFocus();
    // -1 means no field of the control has the focus.
    ASSERT_EQ(edit->FocusedField(), -1);
    QTest::mouseClick(edit, Qt::LeftButton, {}, gap);
    EXPECT_EQ(edit->FocusedField(), 0);
}

TEST_F(IPEditTest, ReadOnlyReachesEveryField)
{
    edit->SetReadOnly(true);
    for (int i = 0; i < TIPEdit::FieldCount; ++i)
        EXPECT_TRUE(field(i)->isReadOnly());
    EXPECT_TRUE(edit->ReadOnly());
}

}  // namespace
