#include "reports/slicerunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "core/database.h"
#include "core/workerread.h"

namespace {

// How often the window shows a worker's progress, and sends a stopped run's cancel again
// (a statement that began after the last request).
constexpr int kWatchMs = 100;

} // namespace

SliceRunner::SliceRunner(QProgressBar* bar, QWidget* search)
    : bar_(bar)
    , search_(search)
{
}

SliceRunner& SliceRunner::operator=(const SliceRunner& other)
{
    bar_ = other.bar_;
    search_ = other.search_;
    return *this;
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
            if (runner->bar_) {
                runner->bar_->setRange(0, 100);
                runner->bar_->setValue(0);
            }
        }
    } finish{this};
    return build([this](int done, int total) { return Step(done, total); }) && !cancelled_;
}

bool SliceRunner::Read(const std::function<void(const QSqlDatabase& connection, const SliceStep& step)>& read)
{
    // What waits already (a click on 离开 before the read began) is handled first, so that it
    // stops the run before its statement starts, however fast the statement would be.
    QCoreApplication::processEvents();
    if (cancelled_)
        return false;
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    WorkerRead worker;
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(kWatchMs);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancelled_)
            worker.Cancel();
        if (bar_) {
            const int of = total;
            bar_->setRange(0, of);
            bar_->setValue(of > 0 ? done.load() : 0);
        }
    });
    read_ = &worker;
    worker.Start(
        DM_main().acn,
        [&](const QSqlDatabase& connection, const std::function<bool()>& stopped) {
            read(connection, [&](int d, int t) {
                total = t;
                done = d;
                return !stopped();
            });
        },
        [&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
    if (bar_)
        bar_->setRange(0, 0);
    watch.start();
    loop.exec();
    watch.stop();
    read_ = nullptr;
    if (cancelled_)
        worker.Cancel();
    return worker.Finish() && !cancelled_;
}

void SliceRunner::Cancel()
{
    cancelled_ = true;
    if (read_)
        read_->Cancel();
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
