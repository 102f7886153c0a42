#include "app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>

#include "accounts/cardjournal.h"
#include "core/database.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "admin/login.h"
#include "app/mainwindow.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "corvash/corvash.h"

namespace {
const QString kWarning = QStringLiteral("警告");

// While the start-up upgrade builds indexes on a large database (seconds to a minute), a
// small window says which step runs; it appears at the first such step only. An index is
// built on a connection of its own while this thread goes on painting (input is held back
// until the upgrade has ended).
class UpgradeWindow {
public:
    UpgradeWindow()
    {
        SetUpgradeProgress([this](const QString& step) { Show(step); });
        SetUpgradeWait(WaitRunningEvents);
    }
    ~UpgradeWindow()
    {
        SetUpgradeWait({});
        SetUpgradeProgress({});
        delete window_;
    }

private:
    void Show(const QString& step)
    {
        if (!window_) {
            window_ = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint);
            window_->setObjectName(QStringLiteral("frmupgrade"));
            window_->setWindowTitle(QStringLiteral("Halvary"));
            auto* layout = new QVBoxLayout(window_);
            label_ = new QLabel(window_);
            label_->setObjectName(QStringLiteral("lblstep"));
            auto* bar = new QProgressBar(window_);
            bar->setRange(0, 0);  // busy: a step's length is not known
            layout->addWidget(label_);
            layout->addWidget(bar);
            window_->setMinimumWidth(420);
        }
        label_->setText(step);
        window_->show();
        window_->raise();
        // Painted before the step blocks the thread: the first time, once the window system
        // has put the window on the screen (at most half a second).
        QElapsedTimer waited;
        waited.start();
        while (!(window_->windowHandle() && window_->windowHandle()->isExposed()) && waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        window_->repaint();
    }

    QWidget* window_ = nullptr;
    QLabel* label_ = nullptr;
};
}

std::optional<int> StartTessaly()
{
    QApplication::setApplicationName(QStringLiteral("Halvary"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvary"));
    ResetTerminateRequest();

    if (!frmmain) frmmain = new Tfrmmain;
    // Card writes a program ended in: read before the database is opened, then looked up in
    // it, and listed first, also when the database cannot be opened.
    {
        LeftCardJournals left;
        QString startWarning;
        const bool connected = TryConnectDB(nullptr, &startWarning);
        ReportUnfinishedCardWrites(left.HandOver());
        if (!connected) EndWithoutDatabase(startWarning);  // shows why and ends the process
    }

    // A database error while upgrading or loading the settings ends the start-up:
    // running on with settings half loaded would write cards with wrong values.
    bool settingsLoaded = false;
    try {
        const UpgradeWindow upgradeWindow;
        settingsLoaded = FRMfuncpub().FormCreate();
        if (settingsLoaded) SetSector(FRMfuncpub().CardSector);  // the card layout's first sector
    } catch (const DbError& error) {
        // Another workstation held the database longer than a statement waits: the upgrade
        // could not run; the operator starts again later.
        if (error.IsLockTimeout()) {
            ShowWarning(QStringLiteral("其他工作站正在使用数据，请稍后再试"), kWarning);
            return 0;
        }
        ShowError(error.Message(), kWarning);
        return 0;
    }
    try {
        CreateSysParam();  // without a settings row: "系统缺少配置文件", then the end
    } catch (const MissingSettingsError&) {
        return 0;
    } catch (const DbError& error) {
        ShowError(error.Message(), kWarning);
        return 0;
    }
    if (!settingsLoaded) return 0;

    const int result = OpenForm(frmlogin, nullptr, Showing::Modal);
    if (TerminateRequested() || result != QDialog::Accepted) return 0;
    return std::nullopt;
}

void EndTessaly()
{
    if (auto* window = qobject_cast<Tfrmmain*>(frmmain.data())) window->StopCollection();
    // Forms closed during the run wait for their deletion in the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parent()) windows.append(window);
    for (const QPointer<QWidget>& window : windows)
        delete window.data();  // a window deleted with an earlier one is null here
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CloseProgramConnections();
}
