// How the log-in dialog and the main window look: both are drawn and, when
// TESSALY_SCREENSHOT_DIR names a folder, saved there as PNG files (run the suite
// under xvfb-run with QT_QPA_PLATFORM=xcb to see the real window system).
#include <QDir>
#include <QPixmap>

#include "admin/login.h"
#include "app/mainwindow.h"
#include "programtest.h"

namespace {

void keep(QWidget* window, const QString& name)
{
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 200);
    const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
}

}  // namespace

class LookTest : public ProgramTest {};

TEST_P(LookTest, LogInDialogAndMainWindow)
{
    prompts.answer({}, true);
    OpenForm(frmlogin, main, Showing::Modal);
    ASSERT_FALSE(frmlogin.isNull());
    frmlogin->adjustSize();
    keep(frmlogin.data(), QStringLiteral("login"));
    delete frmlogin.data();

    logInAsAdministrator();
    main->resize(1024, 700);
    main->rzszpnlRealDown->show();
    keep(main, QStringLiteral("mainwindow"));
}

TESSALY_DB_TEST_SUITE(LookTest);
