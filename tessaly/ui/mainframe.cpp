/*
 * Holds the main window pointer, the hook table and the terminate flag that forms use. Child
 * placement falls back to free-standing windows while no main window exists.
 */
#include "ui/mainframe.h"

#include <QCoreApplication>

QPointer<MainFrame> frmmain;

namespace {
bool terminateRequested = false;
}  // namespace

MainWindowHooks& mainWindowHooks()
{
    static MainWindowHooks hooks;
    return hooks;
}

void PlaceMdiChild(QWidget* child)
{
    if (!frmmain) return;
    frmmain->AddMdiChild(child);
}

void PlaceBorderlessMdiChild(QWidget* child, QWidget* owner, const QPoint& topLeft)
{
    if (frmmain) {
        frmmain->AddBorderlessMdiChild(child, topLeft);
        return;
    }
    child->setParent(owner, Qt::Window | Qt::FramelessWindowHint);
    if (owner) child->move(owner->mapToGlobal(topLeft));
}

void RequestTerminate()
{
    terminateRequested = true;
    // The flag is set before leaving the event loop, so TerminateRequested reads true once exec
    // returns.
    QCoreApplication::exit(0);
}

bool TerminateRequested() { return terminateRequested; }

void ResetTerminateRequest() { terminateRequested = false; }
