/*
 * Provides the desktop check and an application object whose event delivery catches every
 * exception a handler let out, shows it and carries on.
 */
#include "ui/application.h"

#include <exception>

#include "ui/formhelpers.h"

bool HasDesktop()
{
    // Any one of the three being non-empty is enough; a variable set to an empty value counts as
    // unset.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    return false;
}

TessalyApplication::TessalyApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TessalyApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowEscapedError(std::current_exception());
        // The event then counts as not handled.
        return false;
    }
}
