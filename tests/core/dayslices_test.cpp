// Runs over days in slices: every day once, in whole days, slices as long as the pace allows.
#include <gtest/gtest.h>

#include "core/summarysnapshot.h"

namespace {

// Collects every slice handed out and every (done, total) progress step, in order.
struct SliceRun {
    QList<TimeSlice> slices;
    QList<std::pair<int, int>> steps;
    bool finished = false;
};

SliceRun RunOverDays(const QDate& first, const QDate& last, int targetMs, int stopAfter = -1)
{
    SliceRun run;
    run.finished = RunDaySlices(
        first, last, [&](const TimeSlice& slice) { run.slices << slice; },
        [&](int done, int total) {
            run.steps << std::make_pair(done, total);
            // Returning false stops the run. With stopAfter at -1 this never happens, because the
            // step count starts at 1.
            return int(run.steps.size()) != stopAfter;
        },
        targetMs);
    return run;
}

QList<qint64> Lengths(const QList<TimeSlice>& slices)
{
    QList<qint64> lengths;
    // A slice's `to` is the midnight that begins the next slice, so from.daysTo(to) is the slice's
    // length in days.
    for (const TimeSlice& slice : slices) lengths << slice.from.date().daysTo(slice.to.date());
    return lengths;
}

TEST(DaySlices, EveryDayOnceInWholeDaysAsLongAsThePaceAllows)
{
    const struct {
        const char* name;
        QDate first;
        QDate last;
        int targetMs;
        QList<qint64> lengths;
    } cases[] = {
        {"no time to spare: a day a slice", QDate(2024, 2, 27), QDate(2024, 3, 2), 0, {1, 1, 1, 1, 1}},
        {"time to spare: doubling up to a week", QDate(2024, 1, 1), QDate(2024, 2, 29), 1000000,
         {1, 2, 4, 7, 7, 7, 7, 7, 7, 7, 4}},
        {"one day", QDate(2024, 2, 29), QDate(2024, 2, 29), 1000000, {1}},
        {"an empty period", QDate(2024, 3, 1), QDate(2024, 2, 29), 1000000, {}},
    };
    for (const auto& c : cases) {
        const SliceRun run = RunOverDays(c.first, c.last, c.targetMs);
        EXPECT_TRUE(run.finished) << c.name;
        EXPECT_EQ(Lengths(run.slices), c.lengths) << c.name;
        QDateTime next(c.first, QTime(0, 0));
        // The day count, with the first and last days both counted, and at least 0.
        const int days = int(std::max<qint64>(0, c.first.daysTo(c.last) + 1));
        // Each slice must begin where the one before it ended, so there are no gaps or overlaps.
        // Each step reports the days covered so far against the whole count.
        for (int s = 0; s < run.slices.size(); ++s) {
            EXPECT_EQ(run.slices[s].from, next) << c.name << " slice " << s;
            next = run.slices[s].to;
            EXPECT_EQ(run.steps[s].first, c.first.daysTo(next.date())) << c.name;
            EXPECT_EQ(run.steps[s].second, days) << c.name;
        }
        if (!run.slices.isEmpty()) {
            // The last slice ends at the midnight after the last day.
            EXPECT_EQ(next, QDateTime(c.last.addDays(1), QTime(0, 0))) << c.name;
        }
    }
}

TEST(DaySlices, AStepThatStopsTheRunEndsItBeforeTheNextSlice)
{
    // The step callback answers false after the first slice, so the run ends unfinished with
    // exactly one slice.
    const SliceRun run = RunOverDays(QDate(2024, 1, 1), QDate(2024, 3, 31), 1000000, 1);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.slices.size(), 1);
}

} // namespace
