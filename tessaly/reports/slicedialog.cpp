/*
 * Keeps the dialog alive until a running slice build returns. closeEvent and reject cancel the
 * runner and remember which kind of close was asked for, and RunInSlices carries that out once the
 * run is over.
 */
#include "reports/slicedialog.h"

#include <QCloseEvent>

SliceDialog::SliceDialog(QWidget* owner)
    : QDialog(owner)
    , runner_(nullptr, nullptr)
{
}

void SliceDialog::SetProgress(QProgressBar* bar, QWidget* start)
{
    runner_ = SliceRunner(bar, start);
}

bool SliceDialog::RunInSlices(const std::function<bool(const SliceStep& step)>& build)
{
    // Resetting here stops a close request left from an earlier run from firing after this one.
    closeAfterRun_ = 0;
    const bool done = runner_.Run(build);
    if (closeAfterRun_ == 1)
        close();
    else if (closeAfterRun_ == 2)
        reject();
    return done;
}

void SliceDialog::closeEvent(QCloseEvent* event)
{
    if (runner_.Running()) {
        runner_.Cancel();
        closeAfterRun_ = 1;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SliceDialog::reject()
{
    if (runner_.Running()) {
        runner_.Cancel();
        closeAfterRun_ = 2;
        return;
    }
    QDialog::reject();
}
