#pragma once
// The backup form "数据库备份": backs the program's database up into BACKUP/ beside the
// program, named after the time ("yyMMddHHmmss_SQLBackUp"), with a manifest of row counts.
#include <QDialog>

#include "ui/formrunner.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class Tfrm_BackUp : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_BackUp(QWidget* owner);

    QLineEdit* edt1;
    QLabel* lbl2;
    QPushButton* btn1;
    QPushButton* btn2;
    QProgressBar* pb1;

    bool busy() const { return busy_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void btn1Click();
    bool busy_ = false;
};

extern FormSlot<Tfrm_BackUp> frm_BackUp;

// The backup file of a backup started at `time`: AppDir() + "BACKUP/yyMMddHHmmss_SQLBackUp".
QString BackupFilePath(const QDateTime& time);
