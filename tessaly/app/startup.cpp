#include "app/startup.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include "accounts/cardjournal.h"
#include "core/database.h"
#include "core/dberror.h"
#include "ui/formhelpers.h"
#include "core/funcpub.h"
#include "admin/login.h"
#include "app/mainwindow.h"
#include "core/sysparam.h"
#include "corvash/corvash.h"

namespace {
const QString kWarning = QStringLiteral("警告");
}

std::optional<int> StartTessaly()
{
    QApplication::setApplicationName(QStringLiteral("Halvary"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvary"));
    ResetTerminateRequest();

    if (!frmmain) frmmain = new Tfrmmain;
    // Card writes a program ended in before the database took them: listed first, also when
    // the database cannot be opened.
    ReportUnfinishedCardWrites();
    ConnectDB();  // shows its message and ends the process when the database cannot be opened

    // A database error while upgrading or loading the settings ends the start-up:
    // running on with settings half loaded would write cards with wrong values.
    bool settingsLoaded = false;
    try {
        settingsLoaded = FRMfuncpub().FormCreate();
        if (settingsLoaded) SetSector(FRMfuncpub().CardSector);  // the card layout's first sector
    } catch (const DbError& error) {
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
