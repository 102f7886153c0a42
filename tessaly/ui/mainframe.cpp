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

void RequestTerminate()
{
    terminateRequested = true;
    QCoreApplication::exit(0);
}

bool TerminateRequested() { return terminateRequested; }

void ResetTerminateRequest() { terminateRequested = false; }
