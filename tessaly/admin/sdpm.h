#pragma once
// The screen lock: a small borderless window, application-modal, that only the
// administrator's password followed by Enter opens. Esc, Alt+F4, close() and reject()
// leave it locked; without a stored administrator password nothing unlocks it.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;

class tfrmsdpm : public QDialog {
    Q_OBJECT
public:
    explicit tfrmsdpm(QWidget* owner);

    QLineEdit* edt1;

public slots:
    void reject() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void tryUnlock();
    bool unlocked_ = false;
};

extern FormSlot<tfrmsdpm> frmsdpm;

// True while the screen lock is shown: the main window then refuses to close.
bool ScreenLocked();
