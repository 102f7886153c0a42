#pragma once
// A summary run on the window: the run goes in slices, and between two slices the progress
// bar moves and the window handles what is pending, so it paints and takes the operator's
// "离 开". The search button is disabled while the run lasts (one run at a time); leaving
// or closing the form stops the run at the next slice, before anything has been written.
#include <QPointer>

#include "core/summaryrun.h"

class QProgressBar;
class QWidget;

class SliceRunner {
public:
    // `bar` shows the progress; `search` is disabled during a run.
    SliceRunner(QProgressBar* bar, QWidget* search);

    // Runs `build` with the step it calls between slices. Returns what `build` returned;
    // a stopped run makes the step answer false, and `build` is expected to return false then.
    bool Run(const std::function<bool(const SliceStep& step)>& build);

    bool Running() const { return running_; }
    // Stops the run at its next slice.
    void Cancel() { cancelled_ = true; }

private:
    bool Step(int done, int total);

    QPointer<QProgressBar> bar_;
    QPointer<QWidget> search_;
    bool running_ = false;
    bool cancelled_ = false;
};
