// The management program: start-up, then the message loop of the main window.
#include <QApplication>

#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/collectionpanel.h"
#include "ui/messageboxprompter.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UseMessageBoxes();
    InstallRealtimeCollection();
    InstallFormHooks();
    if (const std::optional<int> ended = StartTessaly()) return *ended;
    ConnectTerminalItems(frmmain);
    return QApplication::exec();
}
