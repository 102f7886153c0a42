#pragma once
// The program's application object. Every handler of a button, menu item, timer or key runs
// guarded (Guarded in formhelpers.h); the application's event delivery is the last net
// behind them: an exception that still leaves an event handler (a show or close handler, a
// signal of a control) is shown to the operator and logged, and the program goes on.
#include <QApplication>

class TessalyApplication : public QApplication {
public:
    TessalyApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Whether the program can show windows: a display of the desktop (X11 or Wayland) is named in
// the environment, or a platform is chosen there (QT_QPA_PLATFORM). Without one, Qt cannot
// start and would abort.
bool HasDesktop();

// What the program says on standard error when it has no desktop to run on.
inline constexpr const char* kNoDesktopMessage = "本程序需要图形桌面才能运行，请在桌面中启动";
