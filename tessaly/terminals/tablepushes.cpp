/*
 * Builds the frames that push the discount, menu and time-fee tables. Building stops at the first
 * row a check refuses and records that row's index so the form can show it. RunTablePush then runs
 * a built push on a DevicePress, with the grid disabled until the press ends.
 */
#include "terminals/tablepushes.h"

#include <QPointer>

namespace {
// The push refused at `row` of `rows`.
template <class Row>
TablePush Refused(TablePush push, const Row& row, const std::vector<Row>& rows)
{
    // The pointer difference gives the index, so the third row gives 2. This works only because
    // row is an element of rows, as each caller's loop ensures.
    push.refusedRow = int(&row - rows.data());
    return push;
}
}  // namespace

TablePush DiscountPush(const std::vector<DiscountRow>& rows)
{
    TablePush push;
    for (const DiscountRow& row : rows) {
        if ((push.refusal = CheckDiscount(row.level, row.perMille))) return Refused(push, row, rows);
        push.frames.push_back(DiscountEntry(LevelByte(row.level), std::uint16_t(row.perMille)));
    }
    return push;
}

TablePush MenuPush(const std::vector<MenuItem>& items)
{
    TablePush push;
    for (const MenuItem& item : items)
        if ((push.refusal = CheckMenuItem(item))) return Refused(push, item, items);
    // Every item is checked first, then the frames are built for the whole menu at once. A menu
    // that MenuFrames cannot build gets the range refusal, with refusedRow left untouched.
    std::optional<std::vector<QByteArray>> frames = MenuFrames(items);
    if (frames)
        push.frames = std::move(*frames);
    else
        push.refusal = QString::fromUtf8(kDeviceRangeRefusal);
    return push;
}

TablePush TimeFeePush(const std::vector<TimeFeeRow>& rows)
{
    TablePush push;
    for (const TimeFeeRow& row : rows) {
        if ((push.refusal = CheckTimeFeeRate(row.rates))) return Refused(push, row, rows);
        push.frames.push_back(TimeFeeRate(row.rates));
    }
    return push;
}

void RunTablePush(DevicePress& press, PushPlan plan, PayloadCommand command, const std::vector<QByteArray>& frames,
                  QWidget* grid)
{
    plan.work = [units = UnitsOf(command, frames)](int) { return UnitsWork(units); };
    // A QPointer is used so that a grid destroyed before the press ends is left alone.
    plan.ended = [grid = QPointer<QWidget>(grid)] {
        if (grid) grid->setEnabled(true);
    };
    grid->setEnabled(false);
    // When Run returns false, the grid is enabled again at once.
    if (!press.Run(std::move(plan))) grid->setEnabled(true);
}
