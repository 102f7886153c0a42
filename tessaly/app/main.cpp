// The management program: start-up, then the message loop of the main window.
#include "app/accountitems.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/collectionpanel.h"
#include "ui/application.h"
#include "ui/messageboxprompter.h"

int main(int argc, char* argv[])
{
    TessalyApplication app(argc, argv);
    UseMessageBoxes();
    InstallRealtimeCollection();
    InstallAccountForms();
    InstallFormHooks();
    if (const std::optional<int> ended = StartTessaly()) return *ended;
    ConnectTerminalItems(frmmain);
    const int code = QApplication::exec();
    // Ended from the log-in dialog: the collection still stops cleanly.
    if (auto* window = qobject_cast<Tfrmmain*>(frmmain.data())) window->StopCollection();
    return code;
}
