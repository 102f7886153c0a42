// The program's message boxes show the whole of a long path: a file name too long for the box
// is cut into lines that fit it, where QMessageBox alone would cut it off at the box's right
// edge; Ctrl+C copies the text as it was given. A question's Return gives the default answer
// it is asked with, its Esc No.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "ui/messageboxprompter.h"

namespace {

struct ShownBox {
    QString labelText;
    int labelWidth = 0;
    int widestUnbroken = 0;  // the width the label needs at the least: its longest stretch without a break
    bool withinScreen = false;
};

// The box `show` opens, as it is laid out, after Ctrl+C; then closed.
ShownBox ShownBy(const std::function<void()>& show)
{
    ShownBox shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shown.labelText = label->text();
        shown.labelWidth = label->contentsRect().width();
        shown.widestUnbroken = label->minimumSizeHint().width() - (label->width() - label->contentsRect().width());
        shown.withinScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
        QTest::keySequence(box, QKeySequence::Copy);
        box->buttons().first()->click();
    });
    show();
    return shown;
}

// The answer to a question whose box `answer` answers.
bool AnsweredBy(DefaultAnswer byDefault, const std::function<void(QMessageBox&)>& answer)
{
    QTimer::singleShot(0, [&answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(*box);
    });
    MessageBoxPrompter prompter;
    return prompter.AskYesNo(QStringLiteral("按GBK读出的文字正确吗？"), QStringLiteral("询问"), byDefault);
}

// Presses `key` as the keyboard sends it: to the box's focus widget.
std::function<void(QMessageBox&)> Pressing(Qt::Key key)
{
    return [key](QMessageBox& box) { QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, key); };
}

}  // namespace

TEST(MessageBoxes, ShowTheWholeOfALongPathAndCopyItAsGiven)
{
    const QString path = QStringLiteral("/home/operator/data/") + QStringLiteral("canteen_staff_list_").repeated(9) +
                         QStringLiteral(".xls");
    const QString text = QStringLiteral("打开EXCEL出错库出错!\n不是可读的EXCEL 97-2003工作簿(*.xls)：") + path +
                         QStringLiteral("\n请咨询开发人员");
    MessageBoxPrompter prompter;
    const ShownBox warning = ShownBy([&] { prompter.ShowWarning(text, QStringLiteral("提示")); });
    EXPECT_LE(warning.widestUnbroken, warning.labelWidth) << warning.labelText.toStdString();
    EXPECT_TRUE(warning.withinScreen);
    // Only line breaks were added.
    EXPECT_EQ(QString(warning.labelText).remove(QLatin1Char('\n')), QString(text).remove(QLatin1Char('\n')));
    EXPECT_GT(warning.labelText.count(QLatin1Char('\n')), text.count(QLatin1Char('\n')));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    // A text that fits is shown as it is.
    const QString shortText = QStringLiteral("无法读取文件：/home/operator/a.sql");
    const ShownBox fits = ShownBy([&] { prompter.ShowInfo(shortText, QStringLiteral("信息")); });
    EXPECT_EQ(fits.labelText, shortText);
}

TEST(MessageBoxes, AQuestionAnswersItsDefaultOnReturnAndNoOnEsc)
{
    const struct {
        const char* name;
        DefaultAnswer byDefault;
        std::function<void(QMessageBox&)> answer;
        bool yes;
    } cases[] = {
        {"Return, Yes by default", DefaultAnswer::Yes, Pressing(Qt::Key_Return), true},
        {"Return, No by default", DefaultAnswer::No, Pressing(Qt::Key_Return), false},
        {"Esc, Yes by default", DefaultAnswer::Yes, Pressing(Qt::Key_Escape), false},
        {"Esc, No by default", DefaultAnswer::No, Pressing(Qt::Key_Escape), false},
        {"Yes clicked, No by default", DefaultAnswer::No,
         [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsweredBy(c.byDefault, c.answer), c.yes);
    }
}
