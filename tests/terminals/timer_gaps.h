// A 20 ms timer on the window's thread and the longest time it went without a tick: while a
// terminal command holds a silent terminal, the window must keep serving its timers.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class LongestTimerGap {
public:
    LongestTimerGap()
    {
        QObject::connect(&ticker_, &QTimer::timeout, [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
        ticker_.start(20);
        sinceTick_.start();
    }
    // Stops the timer; the longest gap in milliseconds.
    int Stop()
    {
        ticker_.stop();
        return int(std::max(longest_, sinceTick_.elapsed()));
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
};
