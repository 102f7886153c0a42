#pragma once
// "批量提交" (TFmMoreSub): issues cards to every not-submitted account the account list shows,
// one after the other, while the operator lays blank cards on the reader. A refused or
// failed card is tried again after the failure pause until it is issued or the run is
// stopped; rows are never skipped because of a card problem.
#include <QDialog>

#include "ui/formrunner.h"

class QEventLoop;
class QLabel;
class QPushButton;
class QSpinBox;
class tfrmryxx;

class TFmMoreSub : public QDialog {
    Q_OBJECT
public:
    TFmMoreSub(QWidget* owner, tfrmryxx* list);

    QSpinBox* se1;  // pause after an issued card, seconds
    QSpinBox* se2;  // pause after a refused or failed card, seconds
    QLabel* lbl2;   // "执行成功" / "执行失败"
    QPushButton* btn1;  // "开始" / "停止"
    QPushButton* btn2;  // "退出"

    // True while a run goes on.
    bool Running = false;

    void btn1Click();
    void btn2Click();
    // Pumps the messages for `seconds` or until the run is stopped.
    void WaitSeconds(int seconds);

    // Esc during a run stops it and closes the form when the run has returned.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void run();
    void stop();

    tfrmryxx* list_;
    bool inRun_ = false;
    bool closeAfterRun_ = false;
    QEventLoop* pause_ = nullptr;
};

extern FormSlot<TFmMoreSub> FmMoreSub;

// The list's "批量提交": the batch form over `list`, created when its slot is empty, shown
// modally.
void OpenBatchIssue(QWidget* owner, tfrmryxx* list);
