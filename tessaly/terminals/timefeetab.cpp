/*
 * Shows one grid row per card level from ReadTimeFees and keeps those rows in rows_, in the grid's
 * order. Editing opens TfrmTimeFee on the current row's rates, saves the accepted copy and reloads
 * both rows_ and the grid. The push builds every frame with TimeFeePush before anything is sent,
 * then hands them to RunTablePush with SetTimeBasedBilling for each target terminal.
 */
#include "terminals/timefeetab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

#include "core/records.h"
#include "pellick/pellick.h"
#include "terminals/settinggrid.h"
#include "terminals/tablepushes.h"
#include "terminals/timefee.h"
#include "ui/formhelpers.h"
#include "ui/formrunner.h"

namespace {
QString YesNo(bool on) { return on ? QStringLiteral("是") : QStringLiteral("否"); }
}

TimeFeeTab::TimeFeeTab(DevicePress* press, QWidget* parent)
    : QWidget(parent)
    , btnEditTimeFee(NewButton(this, "btnEditTimeFee", QStringLiteral("修改设置")))
    , btnDownTimeFee(NewButton(this, "btnDownTimeFee", QStringLiteral("下传费率")))
    , press_(press)
    , grid_(new SettingGrid(this, "rzdbgrdTimeFee",
                            {QStringLiteral("级别"), QStringLiteral("是否下载"), QStringLiteral("最高收费额"),
                             QStringLiteral("免费时间(分钟)"), QStringLiteral("免费时间是否计费"),
                             QStringLiteral("首计时单位(小时)"), QStringLiteral("首计时单位(分钟)"),
                             QStringLiteral("首计时收费(元)"), QStringLiteral("计费单位(小时)"),
                             QStringLiteral("计费单位(分钟)"), QStringLiteral("单位收费(元)")}))
{
    setObjectName(QStringLiteral("timeFeeTab"));
    rzdbgrdTimeFee = grid_->view();
    rzdbgrdTimeFee->setToolTip(QStringLiteral("双击可修改费率"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnEditTimeFee);
    buttons->addWidget(btnDownTimeFee);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rzdbgrdTimeFee, 1);
    layout->addLayout(buttons);

    // The button and a double click on the grid both run the same edit handler, with database
    // errors shown to the operator.
    connect(btnEditTimeFee, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnEditTimeFeeClick(); }); });
    connect(btnDownTimeFee, &QPushButton::clicked, this, Guarded(this, &TimeFeeTab::btnDownTimeFeeClick));
    connect(rzdbgrdTimeFee, &QTableView::doubleClicked, this,
            [this] { ShowingDbErrors([this] { btnEditTimeFeeClick(); }); });
}

void TimeFeeTab::OpenTimeFeeGrid()
{
    // OpenTimeFeeGrid must have run before edit or push works; until then rows_ is empty and both
    // handlers do nothing.
    rows_ = ReadTimeFees();
    QList<QStringList> texts;
    for (const TimeFeeRow& row : rows_) {
        const TTimeMoney& r = row.rates;
        texts << QStringList{r.TypeName,
                             YesNo(r.IsDown),
                             r.MaxFee.ToText(),
                             QString::number(r.FreeTime),
                             YesNo(r.FreeTimeIsFee),
                             QString::number(r.FirstHour),
                             QString::number(r.FirstMinute),
                             r.FirstFee.ToText(),
                             QString::number(r.OtherHour),
                             QString::number(r.OtherMinute),
                             r.OtherFee.ToText()};
    }
    grid_->Fill(texts);
}

void TimeFeeTab::btnEditTimeFeeClick()
{
    // A negative row means the grid has no current row.
    const int row = grid_->CurrentRow();
    if (row < 0) return;
    // Grid row n is rows_[n], because the grid is filled from rows_ in order.
    const TimeFeeRow& level = rows_[std::size_t(row)];
    // The unique_ptr frees the dialog on every return path, as CreateForType requires of its
    // caller.
    const std::unique_ptr<TfrmTimeFee> dialog(TfrmTimeFee::CreateForType(window(), level.rates));
    if (formRunner().runModal(*dialog) != QDialog::Accepted) return;
    // The level's id is read before OpenTimeFeeGrid replaces rows_, which would leave the
    // reference `level` dangling.
    SaveTimeFee(level.id, dialog->Rates());
    OpenTimeFeeGrid();
}

// Every level's rates to each terminal, one SetTimeBasedBilling each; a terminal that refuses
// one is not sent the rest. Only failures are listed, after "下载完成".
void TimeFeeTab::btnDownTimeFeeClick()
{
    if (!press_) return;
    const std::optional<QList<int>> targets =
        press_->Targets(TargetSyntax::Tokens, DevicePress::EmptyTargetsText(), QStringLiteral("最大设备号为255"));
    // Nothing is sent when Targets yields no list or there are no levels to send.
    if (!targets || rows_.empty()) return;
    const TablePush push = TimeFeePush(rows_);
    // The grid is moved to the row the refusal names before the warning, and no frame goes out.
    if (push.refusal) {
        grid_->ShowRow(push.refusedRow);
        return ShowWarning(*push.refusal);
    }
    PushPlan plan;
    plan.targets = *targets;
    // Success gives an empty line, so only failures reach the summary.
    plan.line = [](int terminal, bool ok) {
        return ok ? QString() : TerminalNumberText(terminal) + QStringLiteral("号设备下载失败");
    };
    // Only successes are logged, one log line per terminal.
    plan.log = [](int terminal, bool ok) {
        if (ok) WriteLog(TerminalNumberText(terminal) + QStringLiteral("号设备设置收费费率成功"), QStringLiteral("用户"));
    };
    plan.summary = [](const QStringList& failures) {
        QString text = QStringLiteral("下载完成");
        if (!failures.isEmpty()) text += QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
        return text;
    };
    // The grid is passed so it stays disabled until the press ends.
    RunTablePush(*press_, std::move(plan), SetTimeBasedBilling, push.frames, rzdbgrdTimeFee);
}
