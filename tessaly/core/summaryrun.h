#pragma once
// What the summaries share about a run: it goes in slices, with a step between two slices
// that shows progress and may stop the run; and what a finished run hands to its print form
// (its mode, period and result table), which the print form keeps as its own copy, so a
// later run of another summary does not change what an open print form shows or prints.
#include <QDateTime>
#include <QString>

#include <functional>

// Between two slices: the slices done and their number. False stops the run.
using SliceStep = std::function<bool(int done, int total)>;

// Runs `work` for slice 0 to count - 1, calling `step` after each. False when `step`
// stopped the run before its end.
bool RunSlices(int count, const std::function<void(int slice)>& work, const SliceStep& step);

// A finished run of a summary.
struct SummaryRun {
    int sumKind = 0;   // the grouping mode
    QDateTime from;    // the period, both ends included
    QDateTime to;
    QString table;     // the result table on the report connection
};

// Writes the run into the shared module's hand-over members (PeriodFrom, PeriodTo,
// PrintFrom, PrintTo, SumKind).
void PublishSummaryRun(const SummaryRun& run);
