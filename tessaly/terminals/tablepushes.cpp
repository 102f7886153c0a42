#include "terminals/tablepushes.h"

TablePush DiscountPush(const std::vector<DiscountRow>& rows)
{
    TablePush push;
    for (const DiscountRow& row : rows) {
        if ((push.refusal = CheckDiscount(row.level, row.perMille))) return push;
        const QByteArray letter = row.level.toLatin1();
        push.frames.push_back(DiscountEntry(letter.isEmpty() ? '\0' : letter.at(0), std::uint16_t(row.perMille)));
    }
    return push;
}

TablePush MenuPush(const std::vector<MenuItem>& items)
{
    TablePush push;
    for (const MenuItem& item : items)
        if ((push.refusal = CheckMenuItem(item))) return push;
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
        if ((push.refusal = CheckTimeFeeRate(row.rates))) return push;
        push.frames.push_back(TimeFeeRate(row.rates));
    }
    return push;
}

std::vector<TerminalUnit> FrameUnits(int (*command)(unsigned int terminal, const unsigned char* payload),
                                     const std::vector<QByteArray>& frames)
{
    std::vector<TerminalUnit> units;
    for (const QByteArray& frame : frames)
        units.push_back([command, frame](unsigned terminal) {
            return command(terminal, reinterpret_cast<const unsigned char*>(frame.constData()));
        });
    return units;
}
