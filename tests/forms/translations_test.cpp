// Qt's own texts in Chinese: with Qt's catalogue loaded, as both programs do at start-up, a
// question of the message-box prompter offers 是 and 否.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/messageboxprompter.h"
#include "ui/qttranslations.h"

namespace {

TEST(QtTexts, AQuestionBoxOffersYesAndNoInChinese)
{
    ASSERT_TRUE(UseChineseQtTexts()) << "Qt's catalogue (qt6-translations-l10n) is installed";
    QStringList buttons;
    QTimer::singleShot(0, [&buttons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        box->button(QMessageBox::No)->click();
    });
    MessageBoxPrompter prompter;
    EXPECT_FALSE(prompter.AskYesNo(QStringLiteral("是否退出Halvary？"), QStringLiteral("提示")));
    ASSERT_EQ(buttons.size(), 2) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.filter(QRegularExpression(QStringLiteral("^是"))).size() == 1) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.filter(QRegularExpression(QStringLiteral("^否"))).size() == 1) << buttons.join(u'|').toStdString();
}

}  // namespace
