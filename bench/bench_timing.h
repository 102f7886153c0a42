// Timing and memory figures of the benchmark programs: the median of a number of runs, and the
// peak resident memory of the process.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <functional>
#include <vector>

// The median of `runs` results of `measure`.
inline double MedianOf(const std::function<double()>& measure, int runs = 5)
{
    std::vector<double> results;
    for (int i = 0; i < runs; ++i)
        results.push_back(measure());
    std::sort(results.begin(), results.end());
    return results[std::size_t(runs / 2)];
}

// The median time of `runs` runs of `work`, in milliseconds.
inline double MedianMs(const std::function<void()>& work, int runs = 5)
{
    return MedianOf(
        [&] {
            QElapsedTimer timer;
            timer.start();
            work();
            return timer.nsecsElapsed() / 1e6;
        },
        runs);
}

// The process's peak resident memory so far (VmHWM), in MB.
inline double PeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
