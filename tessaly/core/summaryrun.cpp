/*
 * Runs a summary's work slice by slice, letting the step stop the run between slices, and hands a
 * finished run's period and mode to the shared module.
 */
#include "core/summaryrun.h"

#include "core/funcpub.h"

bool RunSlices(int count, const std::function<void(int slice)>& work, const SliceStep& step)
{
    for (int slice = 0; slice < count; ++slice) {
        work(slice);
        // With no step every slice runs; otherwise the step after slice 0 of 3 sees (1, 3).
        if (step && !step(slice + 1, count))
            return false;
    }
    return true;
}

void PublishSummaryRun(const SummaryRun& run)
{
    TFRMfuncpub& shared = FRMfuncpub();
    shared.PeriodFrom = run.from;
    shared.PeriodTo = run.to;
    shared.PrintFrom = run.from;
    shared.PrintTo = run.to;
    shared.SumKind = run.sumKind;
}
