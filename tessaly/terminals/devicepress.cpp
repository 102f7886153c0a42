/*
 * Runs one device-settings push over a list of terminals. Targets parses and checks the target
 * box; Run reads every target's link and builds each terminal's work on the window's thread, then
 * gives the TerminalLoop one step per terminal. The loop reports back through served, which adds
 * the plan's line and log row and steps the progress bar, and through finished, which builds the
 * summary and resets the press. Run, served and finished share running_ and plan_; Run refuses
 * while running_ is set. UnitOf, UnitsOf, UnitsWork and SameUnitsPlan turn commands and payloads
 * into the TerminalWork that a plan hands out.
 */
#include "terminals/devicepress.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "core/dberror.h"
#include "core/terminalgroups.h"
#include "core/tokens.h"
#include "terminals/terminalloop.h"
#include "ui/formhelpers.h"

TerminalWork UnitsWork(std::vector<TerminalUnit> units)
{
    // The units are moved into the work and run in their given order. A unit's result from
    // RunTerminalCommand other than 1 ends the work as failed, and the later units are not sent.
    return [units = std::move(units)](const TerminalLink& link) {
        for (const TerminalUnit& unit : units)
            if (RunTerminalCommand(link, [&] { return unit(unsigned(link.terminal)); }) != 1) return false;
        return true;
    };
}

// Padded to three digits with zeros: terminal 7 gives "007".
QString TerminalNumberText(int terminal) { return QStringLiteral("%1").arg(terminal, 3, 10, QLatin1Char('0')); }

std::function<QString(int, bool)> PushLines(const QString& success, const QString& failure)
{
    return [success, failure](int terminal, bool ok) { return TerminalNumberText(terminal) + (ok ? success : failure); };
}

namespace {

// A target entry as a terminal number 0 to 255; nothing for any other text.
std::optional<int> TerminalNumber(const QString& entry)
{
    bool ok = false;
    // Surrounding blanks are ignored, so " 12 " gives 12; "256", "-1" and "x" give nothing.
    const int number = entry.trimmed().toInt(&ok);
    if (!ok || number < 0 || number > 255) return std::nullopt;
    return number;
}

QStringList TargetEntries(const QString& text, TargetSyntax syntax)
{
    QStringList entries;
    if (syntax == TargetSyntax::Tokens) {
        const int count = CountTokens(text, QLatin1Char(','));
        // Tokens are numbered from 1 up to CountTokens, so each field between commas becomes one
        // entry.
        for (int i = 1; i <= count; ++i)
            entries << GetToken(text, i, QLatin1Char(','));
        return entries;
    }
    return TerminalListNumbers(text);
}

}  // namespace

DevicePress::DevicePress(QWidget* form, QComboBox* targetBox, QProgressBar* progress, QPushButton* stop,
                         QPushButton* quit)
    : QObject(form)
    , form_(form)
    , targetBox_(targetBox)
    , progress_(progress)
    , stop_(stop)
    , quit_(quit)
    , loop_(new TerminalLoop(this))
{
    connect(stop_, &QPushButton::clicked, this, Guarded(this, &DevicePress::Stop));
    connect(loop_, &TerminalLoop::StepDone, this, &DevicePress::served);
    connect(loop_, &TerminalLoop::Finished, this, &DevicePress::finished);
    // Stays disabled until a press starts; setFormBusy turns it on and off.
    stop_->setEnabled(false);
}

DevicePress::~DevicePress() = default;

QString DevicePress::EmptyTargetsText() { return QStringLiteral("目标地址不能为空！"); }
QString DevicePress::RangeText() { return QStringLiteral("最大设备号为255！"); }

QString DevicePress::TargetText() const { return targetBox_->currentText().trimmed(); }

std::optional<QList<int>> DevicePress::Targets(TargetSyntax syntax, const QString& emptyText,
                                               const QString& rangeText) const
{
    const QString text = TargetText();
    // Every refusal shows its warning, puts the focus on the box and yields nothing, so each check
    // is a single return.
    auto refuse = [this](const QString& warning) {
        ShowWarning(warning);
        targetBox_->setFocus();
        return std::nullopt;
    };
    if (text.isEmpty()) return refuse(emptyText);
    QList<int> targets;
    for (const QString& entry : TargetEntries(text, syntax)) {
        const std::optional<int> number = TerminalNumber(entry);
        if (!number) return refuse(rangeText);
        targets << *number;
    }
    // A non-empty text can still give no entry at all; that case gets the empty-box warning too.
    if (targets.isEmpty()) return refuse(emptyText);
    return targets;
}

bool DevicePress::IsRunning() const { return running_; }

bool DevicePress::Run(PushPlan plan)
{
    // A second press while one runs is refused, and the running plan stays untouched.
    if (running_) return false;
    std::vector<TerminalLoop::Step> steps;
    // All links are read before any press state changes, so a database failure leaves plan_,
    // lines_ and the progress bar as they were.
    const bool read = ShowingDbErrors([&] {
        const TerminalLinkSettings settings = CurrentLinkSettings();
        for (const int terminal : plan.targets) {
            const std::optional<TerminalLink> link = ConnectTerminal(terminal, settings);
            // A plan without work gives an empty TerminalWork, and that terminal's step returns 0
            // (failed).
            TerminalWork work = plan.work ? plan.work(terminal) : TerminalWork{};
            steps.push_back({terminal, [link, work = std::move(work)] {
                                 if (!link || !work) return 0;  // no link: the terminal counts as failed
                                 return work(*link) ? 1 : 0;
                             }});
        }
    });
    if (!read) return false;
    plan_ = std::move(plan);
    lines_.clear();
    logErrors_.clear();
    running_ = true;
    // With no targets a maximum of 0 would make the bar a busy indicator, so the maximum is at
    // least 1.
    progress_->setMaximum(std::max(1, int(plan_.targets.size())));
    progress_->setValue(0);
    setFormBusy(true);
    loop_->Start(std::move(steps));
    return true;
}

TerminalUnit UnitOf(PayloadUnit unit)
{
    return [unit](unsigned terminal) {
        return unit.command(terminal, reinterpret_cast<const unsigned char*>(unit.payload.constData()));
    };
}

std::vector<TerminalUnit> UnitsOf(PayloadCommand command, const std::vector<QByteArray>& payloads)
{
    std::vector<TerminalUnit> units;
    for (const QByteArray& payload : payloads) units.push_back(UnitOf({command, payload}));
    return units;
}

PushPlan SameUnitsPlan(const QList<int>& targets, std::vector<TerminalUnit> units, const QString& success,
                       const QString& failure, std::function<void(int terminal)> succeeded)
{
    PushPlan plan;
    plan.targets = targets;
    // Every terminal gets the same units; each call wraps a copy of them in UnitsWork.
    plan.work = [units = std::move(units)](int) { return UnitsWork(units); };
    plan.line = PushLines(success, failure);
    // Without `succeeded`, no log row is written; failed terminals never reach it.
    if (succeeded)
        plan.log = [succeeded = std::move(succeeded)](int terminal, bool ok) {
            if (ok) succeeded(terminal);
        };
    return plan;
}

bool DevicePress::RunOneUnit(const QList<int>& targets, TerminalUnit unit, const QString& success,
                             const QString& failure, std::function<void(int)> succeeded)
{
    return Run(SameUnitsPlan(targets, {std::move(unit)}, success, failure, std::move(succeeded)));
}

void DevicePress::Stop()
{
    // This only asks the loop to stop; the press ends when the loop emits Finished, which calls
    // finished.
    if (running_) loop_->Stop();
}

bool DevicePress::CloseRequested(std::function<void()> closeForm)
{
    if (!running_) return true;
    // The close waits until finished has shown the summary, so the terminal being served is not
    // cut off.
    closeForm_ = std::move(closeForm);
    loop_->Stop();
    return false;
}

void DevicePress::served(int index, int terminal, int result)
{
    const bool ok = result == 1;
    // A DbError here is collected, so the progress still steps and the later terminals still get
    // their lines.
    try {
        if (plan_.line) {
            const QString line = plan_.line(terminal, ok);
            if (!line.isEmpty()) lines_ << line;
        }
        if (plan_.log) plan_.log(terminal, ok);
    } catch (const DbError& error) {
        logErrors_ << error.Message();
    }
    // `index` counts from 0, so after the first terminal the bar shows 1.
    progress_->setValue(index + 1);
    emit TerminalServed(index, terminal, ok);
}

void DevicePress::finished(int done)
{
    QString text;
    if (plan_.summary) {
        text = plan_.summary(lines_);
    } else {
        for (const QString& line : lines_)
            text += line + QLatin1Char('\n');
    }
    QStringList untried;
    // Targets from position `done` on were never served: for targets 3, 5, 9 and done 1, the
    // summary ends "已停止，未处理：005,009".
    for (qsizetype i = done; i < plan_.targets.size(); ++i)
        untried << TerminalNumberText(plan_.targets.at(i));
    auto addLine = [&text](const QString& line) {
        // The default summary ends each line with a line feed but a custom one may not, so a feed
        // is added only when one is missing.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
        text += line;
    };
    if (!untried.isEmpty()) addLine(QStringLiteral("已停止，未处理：") + untried.join(QLatin1Char(',')));
    for (const QString& error : logErrors_)
        addLine(error);

    progress_->setValue(0);
    // State is reset and plan_ emptied before show, ended and PressEnded run, so a handler that
    // starts a new press finds running_ false and its plan_ is not wiped afterwards.
    running_ = false;
    setFormBusy(false);
    const PushPlan plan = std::move(plan_);
    plan_ = {};
    if (plan.show)
        plan.show(text);
    else
        ShowInfo(text);
    if (plan.ended) plan.ended();
    emit PressEnded();
    // std::exchange clears closeForm_ before calling it, so the close runs once.
    if (closeForm_) std::exchange(closeForm_, {})();
}

void DevicePress::setFormBusy(bool busy)
{
    // form_ is a QPointer: once the form is gone, only the press's own controls change.
    if (form_) SetButtonsEnabled(form_, !busy);
    targetBox_->setEnabled(!busy);
    quit_->setEnabled(true);
    stop_->setEnabled(busy);
}
