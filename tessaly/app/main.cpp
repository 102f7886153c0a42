// The management program: start-up, then the message loop of the main window.
#include "app/accountitems.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/collectionpanel.h"
#include "ui/application.h"
#include "ui/messageboxprompter.h"
#include "ui/qttranslations.h"

#include <iostream>

int main(int argc, char* argv[])
{
    if (!HasDesktop()) {
        std::cerr << kNoDesktopMessage << std::endl;
        return 1;
    }
    TessalyApplication app(argc, argv);
    UseChineseQtTexts();
    UseMessageBoxes();
    InstallRealtimeCollection();
    InstallAccountForms();
    InstallFormHooks();
    if (const std::optional<int> ended = StartTessaly()) {
        EndTessaly();
        return *ended;
    }
    ConnectTerminalItems(frmmain);
    const int code = QApplication::exec();
    // Also when ended from the log-in dialog: the collection stops cleanly and every
    // connection is closed.
    EndTessaly();
    return code;
}
