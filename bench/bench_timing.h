// Timing of the benchmarks: one run of a piece of work, and the median or the best of several
// (the best where the machine may be shared and only the undisturbed run counts).
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

inline double ElapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

inline std::vector<double> SortedRunsMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(ElapsedMs(work));
    std::sort(times.begin(), times.end());
    return times;
}

inline double MedianMs(int runs, const std::function<void()>& work) { return SortedRunsMs(runs, work)[runs / 2]; }

inline double BestMs(int runs, const std::function<void()>& work) { return SortedRunsMs(runs, work).front(); }
