// Qt's own texts in Chinese: with Qt's catalogue loaded, as both programs do at start-up, a
// question of the message-box prompter offers 是 and 否, and the file dialog names its kinds
// of entry and its dates in Chinese.
#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTreeView>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/filedialog.h"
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
    EXPECT_FALSE(prompter.AskYesNo(QStringLiteral("是否退出Halvary？"), QStringLiteral("提示"), DefaultAnswer::Yes));
    ASSERT_EQ(buttons.size(), 2) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.filter(QRegularExpression(QStringLiteral("^是"))).size() == 1) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.filter(QRegularExpression(QStringLiteral("^否"))).size() == 1) << buttons.join(u'|').toStdString();
}

TEST(QtTexts, TheFileDialogsKindsAndDatesAreChinese)
{
    ASSERT_TRUE(UseChineseQtTexts());
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().territory(), QLocale::China);
    EXPECT_EQ(QLocale().monthName(3), QStringLiteral("三月"));
    // The kind column of the file dialog's list.
    const QAbstractFileIconProvider provider;
    EXPECT_EQ(provider.type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
}

// Qt's own file dialog writes its list's sizes and dates in the program's locale, whatever the
// session's language.
TEST(QtTexts, TheFileDialogsListIsInTheProgramsLocale)
{
    ASSERT_TRUE(UseChineseQtTexts());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
        ASSERT_TRUE(file.flush());  // written before the time is set
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(8, 9)), QFileDevice::FileModificationTime));
    }
    QStringList row;
    QTimer::singleShot(0, [&row] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QTreeView*>();
        ASSERT_NE(list, nullptr);
        QAbstractItemModel* files = list->model();
        const QDeadlineTimer deadline(10000);
        while (files->rowCount(list->rootIndex()) == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int column = 0; column < 4; ++column)
            row << files->index(0, column, list->rootIndex()).data().toString();
        dialog->reject();
    });
    EXPECT_TRUE(RunFileDialog(FileDialogKind::Open, nullptr, QStringLiteral("打开"), folder.path(), {}).isEmpty());
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[0], QStringLiteral("a.txt"));
    EXPECT_EQ(row[1], QStringLiteral("5 字节"));
    EXPECT_EQ(row[3], QStringLiteral("2024/3/5 08:09"));
}

}  // namespace
