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
