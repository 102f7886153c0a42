/*
 * Runs the steps on one std::thread, emitting StepStarting and StepDone around each command and
 * Finished at the end. The Finished connection is made in the constructor with the loop as
 * context, so its handler runs on the loop's own thread. That handler joins the worker and clears
 * running_, which reopens Start.
 */
#include "terminals/terminalloop.h"

#include <QMetaObject>

TerminalLoop::TerminalLoop(QObject* parent)
    : QObject(parent)
{
    connect(this, &TerminalLoop::Finished, this, [this] {
        join();
        running_ = false;
    });
}

TerminalLoop::~TerminalLoop()
{
    Stop();
    join();
}

bool TerminalLoop::Start(std::vector<Step> steps)
{
    if (running_) return false;
    // Assigning over a joinable std::thread ends the program, so any earlier worker is joined
    // first.
    join();
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this, steps = std::move(steps)]() mutable { run(std::move(steps)); });
    return true;
}

void TerminalLoop::Stop() { stop_ = true; }

void TerminalLoop::run(std::vector<Step> steps)
{
    int done = 0;
    for (const Step& step : steps) {
        if (stop_) break;
        emit StepStarting(done, step.terminal);
        const int result = step.command ? step.command() : 0;
        emit StepDone(done, step.terminal, result);
        ++done;
    }
    emit Finished(done);
}

void TerminalLoop::join()
{
    if (thread_.joinable()) thread_.join();
}
