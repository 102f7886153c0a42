#pragma once
// The administrator-password prompt and the gate in front of the administrator's
// operations.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;

class tfrminputpassword : public QDialog {
    Q_OBJECT
public:
    explicit tfrminputpassword(QWidget* owner);

    QLineEdit* edt;
    QPushButton* btnok;  // "确 定"
};

extern FormSlot<tfrminputpassword> frminputpassword;

// Shows the prompt; true only when "确 定" was pressed with the administrator's
// password. A cancelled prompt, a wrong text or no stored administrator password
// keep the gate shut. The caller shows "密码错误！" with its own icon.
bool AdminPasswordGate(QWidget* owner);
