#pragma once
// The log-in dialog "用户登陆": the operator is chosen from qx and confirmed by
// password; a successful log-in applies the operator's rights to the main window
// and shows it.
#include <QDialog>

#include "ui/formrunner.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class Tfrmlogin : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(QWidget* owner);

    QComboBox* cbb1;
    QLineEdit* edt1;
    QPushButton* btn1;  // "登  陆"
    QPushButton* btn2;  // "退  出"

    // The dialog is left through its two buttons only.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Fills cbb1 with the operators and chooses the first.
    void readOperators();
    void btn1Click();
    void btn2Click();
    void setFrameStyle();
    // Shown at its own size in the middle of the desktop, whichever window owns it.
    void centreOnDesktop();
    bool leaving_ = false;
    bool clockAsked_ = false;
};

extern FormSlot<Tfrmlogin> frmlogin;
