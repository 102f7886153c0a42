#pragma once
// What the discount, menu and fee-rate pushes send each terminal, made once per press from
// the rows the form shows, before anything is sent: every row is checked first, so a value a
// terminal cannot hold (also one written to the table by other means) refuses the whole
// press with its row's text and nothing goes out.
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "terminals/devicepress.h"
#include "terminals/settingtables.h"

// The frames of one push, in order, or the refusal shown to the operator.
struct TablePush {
    std::vector<QByteArray> frames;
    std::optional<QString> refusal;
    int refusedRow = -1;  // the row the refusal names
};

// One DiscountEntry per level, in the rows' order ("级别A：数据超出设备允许范围！").
TablePush DiscountPush(const std::vector<DiscountRow>& rows);
// The menu cut into frames of at most 20 entries ("菜单编号70000：数据超出设备允许范围！").
TablePush MenuPush(const std::vector<MenuItem>& items);
// One TimeFeeRate per level ("级别A：收费金额必须在0到655.35元之间！").
TablePush TimeFeePush(const std::vector<TimeFeeRow>& rows);

// Runs `plan` (its targets, lines and summary set) with the frames as its work: to each target
// one unit per frame in order, with `command`; a terminal that does not take a frame is sent no
// more of them. `grid` is disabled until the press has ended.
void RunTablePush(DevicePress& press, PushPlan plan, PayloadCommand command, const std::vector<QByteArray>& frames,
                  QWidget* grid);
