#pragma once
// A summary run on the window. The reading runs on a connection of its own in a worker thread
// (`Read`), while the window stays live: it paints, the progress bar moves, and it takes the
// operator's "离 开". The search button is disabled while the run lasts (one run at a time);
// leaving or closing the form stops the run: the running statement is cancelled through the
// database, and nothing has been written.
#include <QPointer>
#include <QSqlDatabase>

#include <atomic>

#include "core/summaryrun.h"

class QProgressBar;
class QWidget;
class WorkerRead;

class SliceRunner {
public:
    // `bar` shows the progress; `search` is disabled during a run.
    SliceRunner(QProgressBar* bar, QWidget* search);
    SliceRunner& operator=(const SliceRunner& other);

    // Runs `build` on the window's thread with the step it calls between slices. Returns what
    // `build` returned; a stopped run makes the step answer false, and `build` is expected to
    // return false then.
    bool Run(const std::function<bool(const SliceStep& step)>& build);

    // Within `build`: runs `read` on a new connection like the program's in a worker thread
    // and waits for it while the window handles its events. `read` must not touch widgets;
    // its step reports progress (or 0 of 0: busy) and answers false once the run is stopped.
    // False when the run was stopped; a database error of `read` is thrown again here.
    bool Read(const std::function<void(const QSqlDatabase& connection, const SliceStep& step)>& read);

    bool Running() const { return running_; }
    // Stops the run: its running statement is cancelled, or the run stops at its next slice.
    void Cancel();

private:
    bool Step(int done, int total);

    QPointer<QProgressBar> bar_;
    QPointer<QWidget> search_;
    bool running_ = false;
    bool cancelled_ = false;
    WorkerRead* read_ = nullptr;  // the read running now
};
