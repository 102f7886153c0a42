#include "core/mealcount.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

#include "core/dialect.h"
#include "core/gbktext.h"
#include "core/query.h"

namespace {

constexpr int kKeyWidth = 20;       // varchar(20) key columns
constexpr int kLocationWidth = 50;  // 位置 varchar(50)

const QStringList kPeriodNames = {QStringLiteral("早餐"), QStringLiteral("中餐"), QStringLiteral("晚餐"),
                                  QStringLiteral("夜宵")};

// The eight measures of a key (modes 0 to 4).
struct Measures {
    qint64 records = 0;      // 交易笔数
    Money amount;            // 总金额消费
    qint64 normal = 0;       // 正常消费 records
    qint64 subsidy = 0;      // 补贴消费 records
    qint64 timed = 0;        // 计时进入 and 计时退出 records
    qint64 counted = 0;      // 计次消费: sum of ExecCnt
    qint64 cashBooked = 0;   // 现金记账 records
    qint64 countBooked = 0;  // 计次记账 records

    Measures& operator+=(const Measures& other)
    {
        records += other.records;
        amount += other.amount;
        normal += other.normal;
        subsidy += other.subsidy;
        timed += other.timed;
        counted += other.counted;
        cashBooked += other.cashBooked;
        countBooked += other.countBooked;
        return *this;
    }

    // The cells in column order. 正常消费, 补贴消费 and 计时消费 are money columns holding counts.
    QVariantList Cells() const
    {
        return {records, QVariant(amount), QVariant(Money::FromYuan(normal)), QVariant(Money::FromYuan(subsidy)),
                QVariant(Money::FromYuan(timed)), counted, cashBooked, countBooked};
    }
};

// The counts and amounts of the four periods of a day (mode 5).
struct PeriodMeasures {
    std::array<qint64, 4> records{};
    std::array<Money, 4> amounts{};

    PeriodMeasures& operator+=(const PeriodMeasures& other)
    {
        for (int p = 0; p < 4; ++p) {
            records[p] += other.records[p];
            amounts[p] += other.amounts[p];
        }
        return *this;
    }

    QVariantList Cells() const
    {
        QVariantList cells;
        Money total;
        for (int p = 0; p < 4; ++p) {
            cells << records[p] << QVariant(amounts[p]);
            total += amounts[p];
        }
        cells << QVariant(total);  // 消费合计: the four periods
        return cells;
    }
};

qint64 Whole(const QVariant& value)
{
    return value.isNull() ? 0 : value.toLongLong();
}

// A key of the result: its cells and the value the records are grouped by.
struct Key {
    QVariantList cells;
    QString group;  // the grouped value as text (uncut)
};

// The pieces of the period a summary of `mode` reads, each one grouped statement, whichever
// shape was measured faster on the back end. SQLite reads a day at a time: its GROUP BY sorts
// what the statement reads, and a day's sort stays small (by terminal, a year took 6.0 s as
// days and 10.4 s as one statement). PostgreSQL reads the period in one statement (a parallel
// scan of the table, where each day is an index range with random reads of the table: days
// cost it 1.5 to 9 times as much over a year), except by department, which reads a tenth of
// the records (the level-1 departments' persons) and is faster a day at a time (a year 2.2 s
// against 2.9 s).
QList<TimeSlice> ReadSlices(const Dialect& dialect, int mode, const SummarySnapshot& snapshot, const QDate& first,
                            const QDate& last)
{
    if (dialect.backend() == Backend::SQLite || mode == kMealByDepartment)
        return DaySlices(first, last);
    return {snapshot.Whole()};
}

// "SELECT <key>, <measures>" of one slice, grouped by the key.
BoundSql MeasuresQuery(const QString& key, const QString& keep, const Dialect& dialect,
                       const SummarySnapshot& snapshot, const TimeSlice& slice)
{
    BoundSql query;
    query.Append(QStringLiteral("SELECT ") + key + QStringLiteral(", COUNT(*), ") + dialect.MoneySum(QStringLiteral("a.xfje")));
    query.Append(QStringLiteral(", SUM(CASE WHEN a.xffs = ? THEN 1 ELSE 0 END)"), {QStringLiteral("正常消费")});
    query.Append(QStringLiteral(", SUM(CASE WHEN a.xffs = ? THEN 1 ELSE 0 END)"), {QStringLiteral("补贴消费")});
    query.Append(QStringLiteral(", SUM(CASE WHEN a.xffs IN (?, ?) THEN 1 ELSE 0 END)"),
                 {QStringLiteral("计时进入"), QStringLiteral("计时退出")});
    query.Append(QStringLiteral(", SUM(a.ExecCnt)"));
    query.Append(QStringLiteral(", SUM(CASE WHEN a.xffs = ? THEN 1 ELSE 0 END)"), {QStringLiteral("现金记账")});
    query.Append(QStringLiteral(", SUM(CASE WHEN a.xffs = ? THEN 1 ELSE 0 END)"), {QStringLiteral("计次记账")});
    query.Append(snapshot.RowsWithin(slice));
    query.Append(keep);
    query.Append(QStringLiteral(" GROUP BY ") + key);
    return query;
}

// The keys of a mode, in their order; empty when the master table has none.
QList<Key> KeysOf(const QSqlDatabase& connection, int mode, const QDate& first, const QDate& last)
{
    QList<Key> keys;
    switch (mode) {
    case kMealByDay:
        for (QDate day = first; day <= last; day = day.addDays(1))
            keys.append({{day.toString(QStringLiteral("yyyy-MM-dd"))}, day.toString(QStringLiteral("yyyy-MM-dd"))});
        break;
    case kMealByMonth:
        for (QDate month(first.year(), first.month(), 1); month <= last; month = month.addMonths(1))
            keys.append({{month.toString(QStringLiteral("yyyy-MM"))}, month.toString(QStringLiteral("yyyy-MM"))});
        break;
    case kMealByDepartment: {
        QSqlQuery query = NewQuery(connection);
        RunSQL(query, QStringLiteral("SELECT bmmc FROM bmxx"), true);
        while (query.next()) {
            const QString name = query.value(0).toString();
            keys.append({{CutToGbkWidth(name.trimmed(), kKeyWidth)}, name});
        }
        break;
    }
    case kMealByTerminal: {
        QSqlQuery query = NewQuery(connection);
        RunSQL(query, QStringLiteral("SELECT jh, wz FROM jhsz ORDER BY jh"), true);
        while (query.next()) {
            const int terminal = query.value(0).toString().trimmed().toInt();
            keys.append({{QString::asprintf("%.3d", terminal), CutToGbkWidth(query.value(1).toString().trimmed(), kLocationWidth)},
                         QString::number(terminal)});
        }
        break;
    }
    case kMealByPerson: {
        QSqlQuery query = NewQuery(connection);
        RunSQL(query, QStringLiteral("SELECT ryid, ryxm, rfkh FROM ryxx WHERE rfzt <> 0 ORDER BY ryid"), true);
        while (query.next()) {
            const QString text = query.value(2).toString().trimmed() + QStringLiteral("(")
                + query.value(1).toString().trimmed() + QStringLiteral(")");
            keys.append({{CutToGbkWidth(text, kKeyWidth)}, QString::number(query.value(0).toLongLong())});
        }
        break;
    }
    default:
        break;
    }
    return keys;
}

// The grouped expression of a mode.
QString GroupExpression(int mode, const Dialect& dialect)
{
    switch (mode) {
    case kMealByDay: return dialect.DayOf(QStringLiteral("a.xfsj"));
    case kMealByMonth: return dialect.MonthOf(QStringLiteral("a.xfsj"));
    case kMealByDepartment: return QStringLiteral("b.bmmc");
    case kMealByTerminal: return QStringLiteral("a.xfjh");
    default: return QStringLiteral("a.ryid");
    }
}

// Only records of the mode's keys are read: level-1 departments, registered terminals,
// accounts whose state is not 0.
QString KeyRecords(int mode, const Dialect& dialect)
{
    switch (mode) {
    case kMealByDepartment: return QStringLiteral(" AND b.bmmc IN (SELECT bmmc FROM bmxx)");
    case kMealByTerminal:
        return QStringLiteral(" AND a.xfjh IN (SELECT ") + dialect.ToInteger(QStringLiteral("jh")) + QStringLiteral(" FROM jhsz)");
    case kMealByPerson: return QStringLiteral(" AND b.rfzt <> 0");
    default: return {};
    }
}

// The grouped value as the key list holds it.
QString GroupText(int mode, const QVariant& value)
{
    if (mode == kMealByTerminal || mode == kMealByPerson)
        return QString::number(value.toLongLong());
    if (mode == kMealByDepartment)
        return value.toString();
    return DateKeyText(value, mode == kMealByMonth ? 7 : 10);
}

ResultTable KeyedTable(int mode, const QList<Key>& keys, const QHash<QString, Measures>& measures)
{
    ResultTable table{MealCountColumns(mode), {}};
    Measures total;
    for (const Key& key : keys) {
        const Measures m = measures.value(key.group);
        table.rows.append(key.cells + m.Cells());
        total += m;
    }
    QVariantList last{kTotalsKey};
    if (mode == kMealByTerminal)
        last << QString();
    table.rows.append(last + total.Cells());
    return table;
}

MealCountBuild BuildByKey(const QSqlDatabase& connection, const SummarySnapshot& snapshot, int mode,
                          const QDate& first, const QDate& last, const SliceStep& step)
{
    const QList<Key> keys = KeysOf(connection, mode, first, last);
    if (keys.isEmpty()) {
        if (mode == kMealByDepartment) return {MealCountOutcome::NoDepartments, {}};
        if (mode == kMealByTerminal) return {MealCountOutcome::NoTerminals, {}};
        if (mode == kMealByPerson) return {MealCountOutcome::NoPersons, {}};
    }
    const Dialect dialect(connection);
    const QString key = GroupExpression(mode, dialect);
    const QList<TimeSlice> slices = ReadSlices(dialect, mode, snapshot, first, last);
    QHash<QString, Measures> measures;
    const bool done = RunSlices(
        int(slices.size()),
        [&](int s) {
            QSqlQuery query = NewQuery(connection);
            query.setForwardOnly(true);
            const BoundSql statement = MeasuresQuery(key, KeyRecords(mode, dialect), dialect, snapshot, slices[s]);
            RunSQL(query, statement.sql, true, statement.values);
            while (query.next()) {
                Measures m;
                m.records = Whole(query.value(1));
                m.amount = MoneyOfUnits(query.value(2));
                m.normal = Whole(query.value(3));
                m.subsidy = Whole(query.value(4));
                m.timed = Whole(query.value(5));
                m.counted = Whole(query.value(6));
                m.cashBooked = Whole(query.value(7));
                m.countBooked = Whole(query.value(8));
                measures[GroupText(mode, query.value(0))] += m;
            }
        },
        step);
    if (!done)
        return {MealCountOutcome::Stopped, {}};
    return {MealCountOutcome::Built, KeyedTable(mode, keys, measures)};
}

} // namespace

// "CASE WHEN <the time of day lies in period 1> THEN 1 ... ELSE 0 END": the first period
// holding the record.
BoundSql MealPeriodCase(const Dialect& dialect, const MealPeriods& periods)
{
    // Times compared as times (on SQLite the fixed-width text of the stored time).
    const QString time = dialect.TimeOf(QStringLiteral("a.xfsj"));
    const QString value = dialect.TimeValue();
    BoundSql expression;
    expression.Append(QStringLiteral("CASE"));
    for (int p = 0; p < 4; ++p) {
        const QString start = periods[p].start.toString(QStringLiteral("HH:mm:ss"));
        const QString end = periods[p].end.toString(QStringLiteral("HH:mm:ss"));
        if (periods[p].start <= periods[p].end) {
            expression.Append(QStringLiteral(" WHEN ") + time + QStringLiteral(" >= ") + value + QStringLiteral(" AND ")
                                  + time + QStringLiteral(" <= ") + value + QStringLiteral(" THEN %1").arg(p + 1),
                              {start, end});
        } else {
            expression.Append(QStringLiteral(" WHEN ") + time + QStringLiteral(" >= ") + value
                                  + QStringLiteral(" THEN %1").arg(p + 1),
                              {start});
            expression.Append(QStringLiteral(" WHEN ") + time + QStringLiteral(" <= ") + value
                                  + QStringLiteral(" THEN %1").arg(kPeriodOfDayBefore + p + 1),
                              {end});
        }
    }
    expression.Append(QStringLiteral(" ELSE 0 END"));
    return expression;
}

namespace {

MealCountBuild BuildByPeriod(const QSqlDatabase& connection, const SummarySnapshot& snapshot, const QDate& first,
                             const QDate& last, const MealPeriods& periods, const SliceStep& step)
{
    const Dialect dialect(connection);
    const BoundSql period = MealPeriodCase(dialect, periods);
    const QString day = dialect.DayOf(QStringLiteral("a.xfsj"));
    // How far past midnight the periods reach: the latest end of a period that runs past it.
    QTime reach(0, 0);
    for (const MealPeriod& p : periods)
        if (p.end < p.start && p.end >= reach)
            reach = p.end.addSecs(1);
    // A period past midnight reaches into the day after a slice's last: each slice reads that
    // far, and keeps the days that are its own and the period's.
    const QList<TimeSlice> slices = ReadSlices(dialect, kMealByPeriod, snapshot, first, last);
    QHash<QString, PeriodMeasures> measures;
    const bool done = RunSlices(
        int(slices.size()),
        [&](int s) {
            const TimeSlice& slice = slices[s];
            const TimeSlice window{slice.from, slice.to.addSecs(QTime(0, 0).secsTo(reach))};
            const QDate ownFirst = std::max(first, slice.from.date());
            const QDate ownLast = std::min(last, slice.to.addSecs(-1).date());
            BoundSql statement;
            statement.Append(QStringLiteral("SELECT ") + day + QStringLiteral(", "));
            statement.Append(period);
            statement.Append(QStringLiteral(", COUNT(*), ") + dialect.MoneySum(QStringLiteral("a.xfje")));
            statement.Append(snapshot.RowsWithin(window));
            statement.Append(QStringLiteral(" GROUP BY 1, 2"));
            QSqlQuery query = NewQuery(connection);
            query.setForwardOnly(true);
            RunSQL(query, statement.sql, true, statement.values);
            while (query.next()) {
                const int number = query.value(1).toInt();
                if (number == 0)
                    continue;  // in no period
                QDate date = QDate::fromString(DateKeyText(query.value(0), 10), QStringLiteral("yyyy-MM-dd"));
                int p = number - 1;
                if (number > kPeriodOfDayBefore) {
                    date = date.addDays(-1);
                    p = number - kPeriodOfDayBefore - 1;
                }
                if (date < ownFirst || date > ownLast)
                    continue;  // another slice's day, or outside the period's
                PeriodMeasures m;
                m.records[p] = Whole(query.value(2));
                m.amounts[p] = MoneyOfUnits(query.value(3));
                measures[date.toString(QStringLiteral("yyyy-MM-dd"))] += m;
            }
        },
        step);
    if (!done)
        return {MealCountOutcome::Stopped, {}};
    ResultTable table{MealCountColumns(kMealByPeriod), {}};
    PeriodMeasures total;
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        const PeriodMeasures m = measures.value(date.toString(QStringLiteral("yyyy-MM-dd")));
        table.rows.append(QVariantList{date.toString(QStringLiteral("yyyy-MM-dd")), WeekdayText(date)} + m.Cells());
        total += m;
    }
    table.rows.append(QVariantList{kTotalsKey, QString()} + total.Cells());
    return {MealCountOutcome::Built, table};
}

} // namespace

QList<ScratchColumn> MealCountColumns(int mode)
{
    const QString key = QStringLiteral("varchar(20)");
    if (mode == kMealByPeriod) {
        QList<ScratchColumn> columns{{QStringLiteral("日期"), key}, {QStringLiteral("星期"), key}};
        for (const QString& name : kPeriodNames)
            columns << ScratchColumn{name + QStringLiteral("人次"), QStringLiteral("int")}
                    << ScratchColumn{name + QStringLiteral("金额"), QStringLiteral("money")};
        columns << ScratchColumn{QStringLiteral("消费合计"), QStringLiteral("money")};
        return columns;
    }
    QList<ScratchColumn> columns;
    switch (mode) {
    case kMealByDay: columns = {{QStringLiteral("日期"), key}}; break;
    case kMealByDepartment: columns = {{QStringLiteral("部门名称"), key}}; break;
    case kMealByTerminal:
        columns = {{QStringLiteral("机号"), key}, {QStringLiteral("位置"), QStringLiteral("varchar(50)")}};
        break;
    case kMealByPerson: columns = {{QStringLiteral("卡号姓名"), key}}; break;
    default: columns = {{QStringLiteral("月份"), key}}; break;
    }
    const QString money = QStringLiteral("money");
    const QString integer = QStringLiteral("int");
    columns << ScratchColumn{QStringLiteral("交易笔数"), integer} << ScratchColumn{QStringLiteral("总金额消费"), money}
            << ScratchColumn{QStringLiteral("正常消费"), money} << ScratchColumn{QStringLiteral("补贴消费"), money}
            << ScratchColumn{QStringLiteral("计时消费"), money} << ScratchColumn{QStringLiteral("计次消费"), integer}
            << ScratchColumn{QStringLiteral("现金记账"), integer} << ScratchColumn{QStringLiteral("计次记账"), integer};
    return columns;
}

MealCountBuild BuildMealCount(const QSqlDatabase& connection, const SummarySnapshot& snapshot, int mode,
                              const QDate& first, const QDate& last, const MealPeriods& periods,
                              const SliceStep& step)
{
    if (mode == kMealByPeriod)
        return BuildByPeriod(connection, snapshot, first, last, periods, step);
    return BuildByKey(connection, snapshot, mode, first, last, step);
}

QString WeekdayText(const QDate& day)
{
    static const QStringList names = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                      QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                                      QStringLiteral("星期天")};
    return names.value(day.dayOfWeek() - 1);
}
