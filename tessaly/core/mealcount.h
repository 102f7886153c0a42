#pragma once
// The meal-count summary (消费流水汇总): the consumption records of a snapshot counted and
// summed by day, department, terminal, person, month, or by day and meal period, in one
// grouped pass per slice of time (no query per key). Every key gets its row, with zeros
// when it has no record, and the last row "合计：" sums the rows above it.
#include <QDate>
#include <QSqlDatabase>

#include <array>

#include "core/dialect.h"
#include "core/funcpub.h"
#include "core/scratchtable.h"
#include "core/summaryrun.h"
#include "core/summarysnapshot.h"

enum MealCountMode {
    kMealByDay = 0,
    kMealByDepartment = 1,  // the departments of bmxx (the first level)
    kMealByTerminal = 2,    // the registered terminals of jhsz
    kMealByPerson = 3,      // the accounts whose state is not 0
    kMealByMonth = 4,
    kMealByPeriod = 5,      // day and meal period
};

// The result table's fixed name (temporary, on the report connection).
inline constexpr const char* kMealCountTable = "TempTab";

// The key text of the totals row.
inline const QString kTotalsKey = QStringLiteral("合计：");

// The columns of the result of a mode.
QList<ScratchColumn> MealCountColumns(int mode);

enum class MealCountOutcome {
    Built,
    Stopped,        // the step stopped the run
    NoDepartments,  // bmxx is empty (by department)
    NoTerminals,    // jhsz is empty (by terminal)
    NoPersons,      // no account with a state other than 0 (by person)
};

struct MealCountBuild {
    MealCountOutcome outcome = MealCountOutcome::Stopped;
    ResultTable table;
};

// The meal periods of the summary: 早餐, 中餐, 晚餐, 夜宵. A period holds a record from its
// start to its end, both seconds included; one whose end lies before its start runs past
// midnight, from the start on day D to the end on day D + 1. A record counts in the first
// period that holds it only.
using MealPeriods = std::array<MealPeriod, 4>;

// Builds the result of `mode` over the snapshot, for the days `first` to `last` (the dates
// of the period), reading masters and records on `connection`. Slices are days (weeks by
// department, terminal and person); `step` runs after each.
MealCountBuild BuildMealCount(const QSqlDatabase& connection, const SummarySnapshot& snapshot, int mode,
                              const QDate& first, const QDate& last, const MealPeriods& periods,
                              const SliceStep& step);

// The number of the first meal period holding a record, as an SQL expression over a.xfsj:
// 1 to 4, 101 to 104 for the part after midnight of a period that runs past it (the record
// belongs to the day before), 0 for none.
BoundSql MealPeriodCase(const Dialect& dialect, const MealPeriods& periods);
inline constexpr int kPeriodOfDayBefore = 100;

// "星期一" … "星期天" for a date.
QString WeekdayText(const QDate& day);
