// The main window: exit question and backup on exit, the collection toggle and
// link-test guard, the cancelled-card report, help and the background picture.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include "core/clock.h"
#include "core/funcpub.h"
#include "app/mainwindow.h"
#include "core/query.h"
#include "programtest.h"

namespace {

// Caption expected on every warning and error box in these tests.
const QString kCaption = QStringLiteral("提示");

// Stands in for the collection thread as the main window sees it.
class FakeCollection : public RealtimeCollection {
public:
    // Keeps a pointer to the fixture's collectionStopped flag, which must outlive this object.
    explicit FakeCollection(bool* stopped) : stopped_(stopped) {}
    // Runs the whileStopping hook before setting the flag, so the hook sees the window while the
    // stop is still under way and collectionStopped still false.
    ~FakeCollection() override
    {
        if (whileStopping) whileStopping();
        *stopped_ = true;
    }
    bool GetPaused() const override { return paused; }
    void SetPaused(bool value) override { paused = value; }
    // Starts paused, matching the paused collection the first test expects after showing.
    bool paused = true;
    // Runs while the collection stops, before it has.
    std::function<void()> whileStopping;

private:
    bool* stopped_;
};

// Writes a 40 by 30 JPEG, the size the picture tests compare with; a failed save stops only this
// helper, and the caller's own file checks then fail.
void writePicture(const QString& path, Qt::GlobalColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "JPG"));
}

}  // namespace

class MainWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The base set-up may skip this back end or fail fatally; then no hooks are installed and
        // no log-in happens.
        if (IsSkipped() || HasFatalFailure()) return;
        // Installed before the log-in because showing the main window creates the collection; it
        // keeps the display callback for showTerminal and a raw pointer while ownership goes to
        // the caller.
        mainWindowHooks().createCollection = [this](std::function<void(int)> show) {
            showTerminal = std::move(show);
            auto made = std::make_unique<FakeCollection>(&collectionStopped);
            collection = made.get();
            return made;
        };
        // Every test here starts with the administrator logged in and one log row.
        logInAsAdministrator();
    }
    void TearDown() override
    {
        // Resets every hook to its default before the base tear-down, so no later test sees one of
        // these.
        mainWindowHooks() = MainWindowHooks{};
        ProgramTest::TearDown();
    }

    // Not owned; once collectionStopped is true the window has destroyed the object it points to.
    FakeCollection* collection = nullptr;
    bool collectionStopped = false;
    std::function<void(int)> showTerminal;
};

TEST_P(MainWindowTest, ShowingStartsThePausedCollectionAndTheClock)
{
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(collection->paused);
    EXPECT_TRUE(main->tmr1->isActive());
    EXPECT_TRUE(main->sb->panelText(1).startsWith(now().toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_EQ(main->sb->panelText(0), QStringLiteral("欢迎使用Halvary"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("HalvaryV14.07"));
    // Terminal 7 is shown zero-padded to three digits in panel 9, while the panel itself stays
    // hidden because the collection is paused.
    showTerminal(7);
    EXPECT_EQ(main->statRealDownInfo->panelText(9), QStringLiteral("007"));
    EXPECT_FALSE(main->rzszpnlRealDown->isVisible());
}

TEST_P(MainWindowTest, AnsweringNoToTheExitQuestionChangesNothing)
{
    prompts.answer(QStringLiteral("是否退出Halvary？"), false);
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->tmr1->isActive());
    EXPECT_FALSE(collectionStopped);
    // The one row is the log-in from SetUp; no exit row was written.
    EXPECT_EQ(logRows().size(), 1);
}

TEST_P(MainWindowTest, ExitStopsTheCollectionOffersTheBackupThenLogs)
{
    QStringList order;
    // Records when the backup is offered and checks at that moment that the collection has stopped
    // and the exit row is not written yet.
    mainWindowHooks().openBackup = [this, &order] {
        order << QStringLiteral("backup");
        EXPECT_TRUE(collectionStopped);
        EXPECT_EQ(logRows().size(), 1);  // the exit row comes after the backup
    };
    FRMfuncpub().BackupOnExit = true;
    prompts.answer(QStringLiteral("是否退出Halvary？"), true);
    EXPECT_TRUE(main->close());
    EXPECT_EQ(order, QStringList{QStringLiteral("backup")});
    EXPECT_EQ(logRows().last(), QStringLiteral("管理员:退出系统|系统|管理员"));

    // Without the setting no backup is offered.
    delete main;
    // A fresh main window replaces the deleted one, and frmmain is updated so code that reaches
    // the window through it finds the new one.
    main = new Tfrmmain;
    frmmain = main;
    FRMfuncpub().BackupOnExit = false;
    order.clear();
    main->show();
    prompts.answer(QStringLiteral("是否退出Halvary？"), true);
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(order.isEmpty());
}

TEST_P(MainWindowTest, LeavingSaysTheCollectionIsStoppingUntilItHas)
{
    struct {
        QString said;
        bool blocksInput = false;
        bool waitCursor = false;
    } seen;
    // Called from the collection's destructor, that is during the stop.
    collection->whileStopping = [this, &seen] {
        // The thread serves the windows while it winds down.
        QCoreApplication::processEvents();
        QWidget* notice = TopLevel(QStringLiteral("frmstopping"));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        for (const QLabel* label : notice->findChildren<QLabel*>()) seen.said += label->text();
        // The notice is the active modal widget, so input to other windows is blocked.
        seen.blocksInput = QApplication::activeModalWidget() == notice;
        seen.waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // A close request during the stop must not ask again or stop the collection a second time.
        main->close();  // a second request: no second exit question, no second stop
    };
    prompts.answer(QStringLiteral("是否退出Halvary？"), true);
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(collectionStopped);
    EXPECT_EQ(seen.said, QStringLiteral("正在停止实时采集，请稍候……"));
    EXPECT_TRUE(seen.blocksInput) << "no input while the collection stops";
    EXPECT_TRUE(seen.waitCursor);
    // Stopped: the notice is gone before what comes after (the backup form).
    EXPECT_EQ(TopLevel(QStringLiteral("frmstopping")), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(logRows().last(), QStringLiteral("管理员:退出系统|系统|管理员"));
}

TEST_P(MainWindowTest, CollectionToggleNeedsACollectableTerminal)
{
    // A terminal of this connection type alone does not allow collection: the toggle warns, stays
    // paused and keeps the panel hidden.
    ExecCommand(QStringLiteral("insert into jhsz (jh, NetType, NetNo, lx) values ('001', '无线通信', '127.0.0.2', '主机设备')"));
    prompts.expect(PromptKind::Warning, QStringLiteral("无有效实时设备信息，请先添加设备机号信息！"), kCaption);
    main->item(QStringLiteral("btn1"))->trigger();
    EXPECT_TRUE(collection->paused);
    EXPECT_FALSE(main->rzszpnlRealDown->isVisible());

    // Adding a terminal with another connection type lets the same toggle start collection and
    // show the panel.
    ExecCommand(QStringLiteral("insert into jhsz (jh, NetType, NetNo, lx) values ('002', '串口通信', 'COM1', '主机设备')"));
    main->item(QStringLiteral("btn1"))->trigger();
    EXPECT_FALSE(collection->paused);
    EXPECT_TRUE(main->rzszpnlRealDown->isVisible());

    int linkTests = 0;
    mainWindowHooks().openLinkTest = [&linkTests] { ++linkTests; };
    // The link test is refused while collection runs.
    prompts.expect(PromptKind::Warning, QStringLiteral("请关闭实时采集后，再进行操作"), kCaption);
    main->item(QStringLiteral("ToolButton11"))->trigger();
    EXPECT_EQ(linkTests, 0);

    // Toggling again pauses and hides the panel; only then does the link test open.
    main->item(QStringLiteral("btn1"))->trigger();
    EXPECT_TRUE(collection->paused);
    EXPECT_FALSE(main->rzszpnlRealDown->isVisible());
    main->item(QStringLiteral("ToolButton11"))->trigger();
    EXPECT_EQ(linkTests, 1);
}

TEST_P(MainWindowTest, CancelledCardReportFromTheMenu)
{
    prompts.expect(PromptKind::Warning, QStringLiteral("无注销人员信息！"), kCaption);
    main->item(QStringLiteral("N41"))->trigger();
    EXPECT_TRUE(reports.printed().isEmpty());
    // 1234 fen must appear as the total 12.34 and 20 yuan as the deposit 20 in the report.
    ExecCommand(QStringLiteral("insert into zx (rfkh, ryxm, thye, thyj, zxsj) values (?, ?, ?, ?, ?)"),
                {QStringLiteral("000009"), QStringLiteral("赵六"), Money::FromFen(1234), Money::FromYuan(20),
                 QDateTime(QDate(2024, 5, 6), QTime(8, 0))});
    main->item(QStringLiteral("N41"))->trigger();
    ASSERT_EQ(reports.printed().size(), 1);
    EXPECT_TRUE(reports.printed().front().previewed);
    // Spaces are removed so the report's layout does not affect the text checks.
    const QString text = WithoutSpaces(reports.lastText());
    for (const char* expected : {"注销卡信息", "制表人：管理员", "000009", "赵六", "总金额：12.34", "总押金：20"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

TEST_P(MainWindowTest, ADatabaseErrorInAMenuActionIsShownAndTheWindowRunsOn)
{
    // The database's own text in an error box; nothing escapes into the event loop.
    ExecCommand(QStringLiteral("drop table zx"));
    // The text is left open because it comes from the database; only the kind and caption are
    // checked.
    prompts.expect(PromptKind::Error, {}, kCaption);
    EXPECT_NO_THROW(main->item(QStringLiteral("N41"))->trigger());
    EXPECT_TRUE(reports.printed().isEmpty());

    ExecCommand(QStringLiteral("drop table jhsz"));
    prompts.expect(PromptKind::Error, {}, kCaption);
    // With jhsz gone the toggle's lookup fails: an error box, the collection stays paused and the
    // panel hidden.
    EXPECT_NO_THROW(main->item(QStringLiteral("btn1"))->trigger());
    EXPECT_TRUE(collection->paused);
    EXPECT_FALSE(main->rzszpnlRealDown->isVisible());
    EXPECT_TRUE(main->isVisible());
}

TEST_P(MainWindowTest, HelpWithoutItsDocumentWarns)
{
    prompts.expect(PromptKind::Warning, QStringLiteral("无帮助文档"), kCaption);
    main->item(QStringLiteral("btnHelp"))->trigger();
    // The item stays enabled after the warning.
    EXPECT_TRUE(main->item(QStringLiteral("btnHelp"))->isEnabled());
}

TEST_P(MainWindowTest, TheCalculatorWithoutACalculatorProgramSaysSo)
{
    const QByteArray path = qgetenv("PATH");
    // PATH is set to a folder without a calculator and restored afterwards for the later tests.
    qputenv("PATH", home().toLocal8Bit());  // a folder without any calculator
    prompts.expect(PromptKind::Warning, QStringLiteral("未找到计算器程序"), kCaption);
    main->item(QStringLiteral("N8"))->trigger();
    qputenv("PATH", path);
}

TEST_P(MainWindowTest, BackgroundPictureIsCopiedBesideTheProgramUnlessItIsThatFile)
{
    const QString wallPaper = home() + QStringLiteral("WallPaper.jpg");
    const QString chosen = home() + QStringLiteral("blue.jpg");
    writePicture(chosen, Qt::blue);
    // Scripts the file dialog's answer for the next N2.
    prompts.chooseFile(chosen);
    main->item(QStringLiteral("N2"))->trigger();
    ASSERT_TRUE(QFile::exists(wallPaper));
    EXPECT_EQ(main->img1->picture().size(), QSize(40, 30));
    // After choosing, the window is maximized again.
    EXPECT_EQ(main->windowState(), Qt::WindowMaximized) << "shown, not left minimized";

    // Choosing WallPaper.jpg itself loads it and leaves the file alone.
    const QDateTime written = QFileInfo(wallPaper).lastModified();
    prompts.chooseFile(wallPaper);
    main->item(QStringLiteral("N2"))->trigger();
    EXPECT_TRUE(QFile::exists(wallPaper));
    EXPECT_EQ(QFileInfo(wallPaper).lastModified(), written);

    // A cancelled choice has no box scripted, so it must raise none.
    prompts.chooseFile(QString());  // cancelled
    main->item(QStringLiteral("N2"))->trigger();

    // The next start shows the picture beside the program.
    Tfrmmain next;
    frmmain = &next;
    next.show();
    EXPECT_EQ(next.img1->picture().size(), QSize(40, 30));
    next.hide();
    frmmain = main;
}

TEST_P(MainWindowTest, APictureThatCannotBeSavedKeepsWhatWasThereAndSaysSo)
{
    // WallPaper.jpg cannot be replaced (here a folder stands in its place).
    const QString wallPaper = home() + QStringLiteral("WallPaper.jpg");
    // A folder named WallPaper.jpg, holding a child, takes the file's place, so saving the picture
    // there fails.
    ASSERT_TRUE(QDir().mkpath(wallPaper + QStringLiteral("/kept")));
    const QString chosen = home() + QStringLiteral("green.jpg");
    writePicture(chosen, Qt::green);
    prompts.chooseFile(chosen);
    prompts.expect(PromptKind::Warning, {}, kCaption);
    main->item(QStringLiteral("N2"))->trigger();
    // Only the start of the text is fixed; the reason after it is not checked.
    EXPECT_TRUE(prompts.shown().last().text.startsWith(QStringLiteral("背景图片保存失败："))) << prompts.shown().last();
    EXPECT_TRUE(QFileInfo(wallPaper + QStringLiteral("/kept")).isDir());
    EXPECT_EQ(main->img1->picture().size(), QSize(40, 30)) << "shown for this run all the same";
}

TESSALY_DB_TEST_SUITE(MainWindowTest);
