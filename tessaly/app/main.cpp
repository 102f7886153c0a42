// The management program: start-up, then the message loop of the main window.
#include <QApplication>

#include "core/startup.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (const std::optional<int> ended = StartTessaly()) return *ended;
    return QApplication::exec();
}
