#pragma once
// The password form "修改口令": the current operator changes the password. The old
// password is checked against the stored hash when saving.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;

class tfrmmodipassword : public QDialog {
    Q_OBJECT
public:
    explicit tfrmmodipassword(QWidget* owner);

    QLineEdit* edt_oldpw;
    QLineEdit* edt_newpw;
    QPushButton* btnsave;   // "保存(F10)"
    QPushButton* btnclose;  // "离开(F8)"

private:
    void btnsaveClick();
};

extern FormSlot<tfrmmodipassword> FRMmodipassword;
