#pragma once
// The attach tool's window "创建数据库": one button that creates the database once
// and records in the INI file beside the program that it has done so.
#include <QDialog>

#include "core/datalink.h"

class QPushButton;

class Tfrm_autocreatedb : public QDialog {
    Q_OBJECT
public:
    // `link`: the database named by the tool's Data Link file (OpenAttachConnection).
    Tfrm_autocreatedb(const DataLink& link, const QString& iniPath, QWidget* parent = nullptr);

    QPushButton* BitBtn1;

private:
    void BitBtn1Click();

    DataLink link_;
    QString iniPath_;
};

// The tool's start-up and one run; returns the exit code.
int RunVardock();
