// The management program: start-up, then the message loop of the main window.
#include <QApplication>

#include "core/mainwindow.h"
#include "core/startup.h"
#include "terminals/realtimecollection.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    InstallRealtimeCollection();
    if (const std::optional<int> ended = StartTessaly()) return *ended;
    ConnectTerminalItems(frmmain);
    return QApplication::exec();
}
