#pragma once
// A run of terminal commands, one terminal after another, on a thread of its own, so that the
// window that started it keeps painting and answering while a silent terminal holds a command
// for the library's full retry time. The window learns of each step through queued signals;
// Stop() ends the run after the command in flight. Whatever a step needs from the database
// (its link, its payload) is read before the run starts: the steps touch no connection.
#include <QObject>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class TerminalLoop : public QObject {
    Q_OBJECT
public:
    struct Step {
        int terminal = 0;
        std::function<int()> command;  // runs on the loop's thread; 1 success, 0 failure
    };

    explicit TerminalLoop(QObject* parent = nullptr);
    // Stops the run and waits for the command in flight.
    ~TerminalLoop() override;

    // Runs the steps in order; refused (false) while a run goes on.
    bool Start(std::vector<Step> steps);
    // Asks the run to end after the command in flight.
    void Stop();
    // Whether the run was asked to end: a step of several commands asks between them (any
    // thread).
    bool StopRequested() const { return stop_; }
    bool IsRunning() const { return running_; }

signals:
    void StepStarting(int index, int terminal);
    void StepDone(int index, int terminal, int result);
    // The run ended: `done` steps ran, the rest were left untried (a stop).
    void Finished(int done);

private:
    void run(std::vector<Step> steps);
    void join();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool running_ = false;  // user-interface thread only
};
