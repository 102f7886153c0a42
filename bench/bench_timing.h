// Timing and memory figures of the benchmarks: one run of a piece of work, the median or the
// best of several (the best where the machine may be shared and only the undisturbed run
// counts), and the peak resident memory of the process.
#pragma once

#include <QElapsedTimer>
#include <QFile>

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

// The median of `runs` results of `measure`.
inline double MedianOf(int runs, const std::function<double()>& measure)
{
    std::vector<double> results;
    for (int i = 0; i < runs; ++i) results.push_back(measure());
    std::sort(results.begin(), results.end());
    return results[std::size_t(runs / 2)];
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

// A figure of /proc/self/status given in kB ("VmHWM:", "VmRSS:"), in MB.
inline double StatusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The process's peak resident memory so far (VmHWM), in MB.
inline double PeakMegabytes() { return StatusMegabytes("VmHWM:"); }

// The process's resident memory now (VmRSS), in MB.
inline double ResidentMegabytes() { return StatusMegabytes("VmRSS:"); }

// Two pieces of work measured in turn (a, b, a, b, ...) after one warm run of each, so that
// the load of a shared machine weighs on both alike: the median of each.
inline std::pair<double, double> PairedMediansMs(int runs, const std::function<void()>& a, const std::function<void()>& b)
{
    a();
    b();
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < runs; ++i) {
        first.push_back(ElapsedMs(a));
        second.push_back(ElapsedMs(b));
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    return {first[std::size_t(runs / 2)], second[std::size_t(runs / 2)]};
}
