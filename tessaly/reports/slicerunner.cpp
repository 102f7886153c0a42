#include "reports/slicerunner.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QWidget>

SliceRunner::SliceRunner(QProgressBar* bar, QWidget* search)
    : bar_(bar)
    , search_(search)
{
}

bool SliceRunner::Run(const std::function<bool(const SliceStep& step)>& build)
{
    if (running_)
        return false;
    running_ = true;
    cancelled_ = false;
    if (search_)
        search_->setEnabled(false);
    if (bar_)
        bar_->setValue(0);
    struct Finish {
        SliceRunner* runner;
        ~Finish()
        {
            runner->running_ = false;
            if (runner->search_)
                runner->search_->setEnabled(true);
            if (runner->bar_)
                runner->bar_->setValue(0);
        }
    } finish{this};
    return build([this](int done, int total) { return Step(done, total); }) && !cancelled_;
}

bool SliceRunner::Step(int done, int total)
{
    if (bar_) {
        bar_->setMaximum(total);
        bar_->setValue(done);
    }
    QCoreApplication::processEvents();
    return !cancelled_;
}
