#pragma once
// The administrator's first password, typed twice (masked) when the database is
// created: no password is built into the system.
#include <QDialog>

class QLineEdit;
class QPushButton;

class Tfrm_firstpassword : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_firstpassword(QWidget* owner);

    // The password once both entries agree.
    QString password() const;

    QLineEdit* edtPassword;
    QLineEdit* edtConfirm;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void btnOKClick();
};
