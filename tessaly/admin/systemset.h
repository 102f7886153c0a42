#pragma once
// The settings dialog "高级选项": the workstation's and the site's settings, the swipe limits
// of the meal periods, the purge of old records and log rows, and the SQL script runner.
//
// The card key is never loaded into a control: F8 (or Ctrl+Alt+F8) shows an empty masked
// key edit and its repeat; left empty, the stored key stays as it is. A save checks every
// value first, then writes the database in one transaction and system.ini after the commit.
#include <QDialog>
#include <QString>

#include "ui/formrunner.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TIPEdit;
enum class DayRows;

class tfrmsystemset : public QDialog {
    Q_OBJECT
public:
    explicit tfrmsystemset(QWidget* owner);

    QTabWidget* pages;
    // "系统参数"
    QSpinBox* se2;
    QComboBox* cbbRnBaud;
    QComboBox* cbb2;
    QLineEdit* edt5;
    TIPEdit* ipGPRSIp;
    QSpinBox* seGPRSPost;
    QLineEdit* edtkxzhyj;
    QLineEdit* edthkje;
    QLabel* lbl17;
    QLineEdit* edt4;       // the new card key, empty until typed
    QLabel* lblKeyAgain;
    QLineEdit* edt4Again;  // the new card key once more
    QLabel* lbl6;
    QComboBox* cbb3;
    QCheckBox* chkIsPrint;
    QCheckBox* chkIsPrintShow;
    QCheckBox* cb1;
    QSpinBox* se3;
    QPushButton* btn_save;
    // "限制设置"
    QLineEdit* edtkxzhxe;
    QLineEdit* edt1;
    QLineEdit* edt2;
    QSpinBox* se1;
    QSpinBox* se5;
    QSpinBox* se6;
    QSpinBox* se7;
    QPushButton* btn5;
    // "清除数据"
    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QPushButton* btn2;
    QDateEdit* dtp3;
    QDateEdit* dtp4;
    QPushButton* btn4;
    QProgressBar* pb1;
    // "执行SQL语句"
    QPlainTextEdit* MemoSQL;
    QPushButton* cmdOpenFile;
    QPushButton* BitBtn5;

    bool busy() const { return busy_; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSystemPage();
    QWidget* buildLimitPage();
    QWidget* buildPurgePage();
    QWidget* buildSqlPage();
    QPushButton* leaveButton(QWidget* page, const char* name);
    void loadValues();
    void revealKey();

    void btn_saveClick();
    bool validateSystemPage(QString* newKey);
    void writeSystemPage(const QString& newKey);
    void btn5Click();
    void purge(QDateEdit* from, QDateEdit* to, DayRows which, const QString& done);
    void cmdOpenFileClick();
    void BitBtn5Click();

    bool busy_ = false;
    QString sqlFileName_;  // the script file last loaded into the memo
};

extern FormSlot<tfrmsystemset> frmsystemset;
