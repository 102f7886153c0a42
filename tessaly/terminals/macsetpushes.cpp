// The pushes of the device settings whose flow is their own: the terminal number, the device
// identity and serial number, the wireless network, the server address of the wireless
// modules, the meal periods and their charges, the level subsidies. Their checks, writes and
// payloads are in terminals/settingpushes.*; here they meet the form's controls and its press.
#include "terminals/macset.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <deque>
#include <memory>

#include "controls/ipedit.h"
#include "core/dberror.h"
#include "core/records.h"
#include "core/sysparam.h"
#include "pellick/pellick.h"
#include "terminals/settingpushes.h"
#include "ui/formhelpers.h"

namespace {

// The range text handed to the target check by the identity read and the wireless pushes; the
// other pushes call Targets with its defaults.
const QString kRangeNoMark = QStringLiteral("最大设备号为255");

}  // namespace

// Shows a refusal and focuses its control; false when there was none.
template <typename Plan>
static bool Refused(Tfrm_macset& form, const Planned<Plan>& planned)
{
    // A Planned holds either the plan or a PushRefusal, so get_if gives null exactly when there is
    // a plan. An empty focus name, or one that names no child of the form, leaves the focus where
    // it is and only the warning shows.
    const PushRefusal* refusal = std::get_if<PushRefusal>(&planned);
    if (!refusal) return false;
    ShowWarning(refusal->message);
    if (QWidget* control = refusal->focus.isEmpty() ? nullptr : form.findChild<QWidget*>(refusal->focus))
        control->setFocus();
    return true;
}

// Runs `write` (statements, settings); a database error is shown and gives nothing.
template <typename Write>
static auto Written(Write write) -> std::optional<decltype(write())>
{
    // The optional wraps whatever `write` returns. A write that returns a Planned therefore yields
    // an optional Planned, and callers test it twice: no value means a database error, and a
    // refusal means the check failed.
    try {
        return write();
    } catch (const DbError& error) {
        ShowError(error.Message());
        return std::nullopt;
    }
}

void Tfrm_macset::btn1Click()
{
    // The check uses the target box text and the new number; a refusal stops before any terminal
    // is contacted.
    const Planned<DeviceIdChange> planned = PlanDeviceIdChange(cbb5->currentText(), edt2->text());
    if (Refused(*this, planned)) return;
    const DeviceIdChange change = std::get<DeviceIdChange>(planned);

    // One terminal, no summary: the outcome alone is shown.
    auto outcome = std::make_shared<std::optional<bool>>();
    PushPlan plan;
    plan.targets = {change.terminal};
    // The int argument is ignored; the change is captured by value, so the plan does not depend on
    // the form's edits after this point.
    plan.work = [change](int) { return TerminalWork([change](const TerminalLink& link) { return ChangeDeviceId(link, change); }); };
    plan.line = [outcome](int, bool ok) {
        *outcome = ok;
        return QString();
    };
    plan.show = [outcome](const QString& text) {
        if (!outcome->has_value()) {
            if (!text.trimmed().isEmpty()) ShowInfo(text);
        } else if (**outcome) {
            ShowInfo(QStringLiteral("设置新设备地址成功"));
        } else {
            ShowError(QStringLiteral("设置新设备地址失败"));
        }
    };
    Press()->Run(std::move(plan));
}

void Tfrm_macset::btn35Click()
{
    // An empty optional means the target check refused, and the push ends.
    const auto targets = Press()->Targets(TargetSyntax::Positions, DevicePress::EmptyTargetsText(), kRangeNoMark);
    if (!targets) return;

    // Each terminal reads into a buffer of its own, made before the run and read after that
    // terminal was served, in the order of service.
    using Buffer = std::array<unsigned char, kIdentityBufferSize>;
    auto buffers = std::make_shared<std::deque<std::shared_ptr<Buffer>>>();
    PushPlan plan;
    plan.targets = *targets;
    plan.work = [buffers](int) {
        auto buffer = std::make_shared<Buffer>();
        buffers->push_back(buffer);
        return UnitsWork({[buffer](unsigned terminal) { return GetName(terminal, buffer->data()); }});
    };
    plan.line = [buffers](int terminal, bool ok) {
        // The pointer is copied before pop_front so the buffer outlives its removal from the
        // queue. A failed terminal still pops its buffer, so the next terminal reads its own. For
        // example, with targets 3 and 5, work(3) queues B3 and work(5) queues B5; line(3) then
        // takes B3 and line(5) takes B5.
        const std::shared_ptr<Buffer> buffer = buffers->front();
        buffers->pop_front();
        if (!ok) return IdentityLine(terminal, std::nullopt);
        // The whole buffer of kIdentityBufferSize bytes is passed, however much GetName filled.
        return IdentityLine(terminal, QByteArray(reinterpret_cast<const char*>(buffer->data()), buffer->size()));
    };
    Press()->Run(std::move(plan));
}

void Tfrm_macset::btn41Click()
{
    // The targets are checked before the serial text, so a bad target list is reported first.
    const auto targets = Press()->Targets();
    if (!targets) return;
    const Planned<QByteArray> serial = PlanSerialNumber(edt47->text());
    if (Refused(*this, serial)) return;
    Press()->Run(SameUnitsPlan(*targets, {UnitOf({&SetEquipmentSer, std::get<QByteArray>(serial)})},
                               QStringLiteral("号机设置设备版本号成功"), QStringLiteral("号机设置设备版本号失败")));
}

// The network name or key: saved as typed, then pushed to the terminals of the list.
static void PushWireless(Tfrm_macset& form, WirelessField field)
{
    // The order is targets, payload check, saved setting, then push. The setting is written only
    // after both checks pass, and a database error stops the push, so terminals are never sent a
    // value the settings failed to store.
    const bool ssid = field == WirelessField::Ssid;
    const auto targets =
        form.Press()->Targets(TargetSyntax::Tokens, QStringLiteral("目标地址不能为空"), kRangeNoMark);
    if (!targets) return;
    const QString typed = ssid ? form.edtSSID->text() : form.edtKey->text();
    const Planned<QByteArray> payload = PlanWirelessText(field, typed);
    if (Refused(form, payload)) return;
    // The lambda returns true only to give Written a value, so has_value is false exactly when a
    // DbError was shown.
    const bool saved = Written([&] {
                           ssid ? GSysParam->SetSSIDInfo(typed) : GSysParam->SetKeyInfo(typed);
                           return true;
                       }).has_value();
    if (!saved) return;

    const QString what = ssid ? QStringLiteral("SSID") : QStringLiteral("Key");
    // The success text is reused for the system log line of each terminal, for example the
    // terminal's number followed by 号机设置SSID成功.
    const QString success = QStringLiteral("号机设置") + what + QStringLiteral("成功");
    PushPlan plan = SameUnitsPlan(*targets, {UnitOf({ssid ? &SetSSID : &SetKEY, std::get<QByteArray>(payload)})},
                                  success, QStringLiteral("号机设置") + what + QStringLiteral("失败"),
                                  [success](int terminal) { WriteLog(TerminalNumberText(terminal) + success, kLogSystem); });
    // The form is captured by reference, so it must still exist when the press calls ended.
    plan.ended = [&form] { form.rzpnl1->setFocus(); };
    form.Press()->Run(std::move(plan));
}

void Tfrm_macset::btnSetSSIDClick() { PushWireless(*this, WirelessField::Ssid); }

void Tfrm_macset::btnSetKeyClick() { PushWireless(*this, WirelessField::Key); }

void Tfrm_macset::btn36Click()
{
    const auto targets = Press()->Targets();
    if (!targets) return;
    const ServerAddressInput input{.byDomainName = rbAdr->isChecked(),
                                   .ip = ipGPRSIp->GetIPString(),
                                   .domainName = edtGPRSAdr->text(),
                                   .port = seGPRSPort->value()};
    // Storing and building the payload happen in one call inside Written. A DbError shows and ends
    // the push, and a refusal focuses its control.
    const auto payload = Written([&] { return SaveServerAddress(*GSysParam, input); });
    if (!payload || Refused(*this, *payload)) return;
    Press()->Run(SameUnitsPlan(*targets, {UnitOf({&SetGPRSParam, std::get<QByteArray>(*payload)})},
                               QStringLiteral("号机设置无线通信参数成功"), QStringLiteral("号机设置无线通信参数失败")));
}

void Tfrm_macset::btn16Click()
{
    const auto targets = Press()->Targets();
    if (!targets) return;
    // PlanTimeSlots reads the stored periods, so it runs inside Written as well. Each period
    // becomes one SetTimeBucket unit, and each terminal gets every unit.
    const auto entries = Written([] { return PlanTimeSlots(); });
    if (!entries || Refused(*this, *entries)) return;
    const auto& periods = std::get<std::vector<QByteArray>>(*entries);
    if (periods.empty()) return;  // no period: nothing to tell the terminals
    Press()->Run(SameUnitsPlan(*targets, UnitsOf(&SetTimeBucket, periods), QStringLiteral("号机下传时段信息成功！"),
                               QStringLiteral("号机下传时段信息失败！")));
}

void Tfrm_macset::btn15Click()
{
    const auto targets = Press()->Targets();
    if (!targets) return;
    PeriodChargeTexts typed;
    const auto edits = PeriodAmountEdits();
    // The eight edits are copied in order edt8 to edt15: first and repeat charges of period one,
    // then of the following periods.
    for (std::size_t i = 0; i < edits.size(); ++i) typed[i] = edits[i]->text();
    const auto entries = Written([&] { return SavePeriodCharges(typed); });
    if (!entries || Refused(*this, *entries)) return;
    Press()->Run(SameUnitsPlan(*targets, UnitsOf(&SetExpenditure, std::get<std::vector<QByteArray>>(*entries)),
                               QStringLiteral("号机下传时段扣费信息成功！"), QStringLiteral("号机下传时段扣费信息失败！")));
}

void Tfrm_macset::btn30Click()
{
    const auto targets = Press()->Targets();
    if (!targets) return;
    LevelSubsidyInput input;
    input.enabled = cbb8->currentText();
    input.clearing = cbb9->currentText();
    input.carryOver = cbb10->currentText();
    input.subsidyDate = dtp1->date();
    // Blank level amounts become "0" in the form itself only when both the enable and the clearing
    // boxes have text; otherwise blanks are passed on as typed.
    if (!input.enabled.trimmed().isEmpty() && !input.clearing.trimmed().isEmpty()) {
        for (QLineEdit* edit : LevelAmountEdits())
            if (edit->text().trimmed().isEmpty()) edit->setText(QStringLiteral("0"));
    }
    const auto amounts = LevelAmountEdits();
    const auto dates = LevelClearDates();
    const auto times = LevelClearTimes();
    for (int level = 0; level < kLevelCount; ++level) {
        input.amounts[level] = amounts[level]->text();
        // The date and time edits of each level are joined into one clearing moment.
        input.clearTimes[level] = QDateTime(dates[level]->date(), times[level]->time());
    }
    const auto units = Written([&] { return SaveLevelSubsidies(input); });
    if (!units || Refused(*this, *units)) return;

    std::vector<TerminalUnit> terminalUnits;
    for (const PayloadUnit& unit : std::get<std::vector<PayloadUnit>>(*units)) terminalUnits.push_back(UnitOf(unit));
    // The log line carries cbb8's chosen text and goes to the user log, unlike the wireless
    // pushes, which log to the system log.
    const QString logText = QStringLiteral("号设备设置") + input.enabled + QStringLiteral("级别补贴成功");
    Press()->Run(SameUnitsPlan(*targets, std::move(terminalUnits), QStringLiteral("号机设置级别补贴信息成功！"),
                               QStringLiteral("号机设置级别补贴信息失败！"),
                               [logText](int terminal) { WriteLog(TerminalNumberText(terminal) + logText, kLogUser); }));
}
