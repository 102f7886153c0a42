#pragma once
// The company details "用户基本信息": name, telephone and address printed on the reports.
#include <QDialog>

#include "ui/formrunner.h"

class QLineEdit;
class QPushButton;

class tfrmuserinfo : public QDialog {
    Q_OBJECT
public:
    explicit tfrmuserinfo(QWidget* owner);

    QLineEdit* edt_name;
    QLineEdit* edt_address;  // the telephone number (systemset.companyaddress)
    QLineEdit* edt_email;    // the address (systemset.companyemail)
    QPushButton* btnsave;
    QPushButton* btnclose;

private:
    void load();
    void btnsaveClick();
};

extern FormSlot<tfrmuserinfo> frmuserinfo;
