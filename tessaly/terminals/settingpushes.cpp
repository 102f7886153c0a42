/*
 * Turns the operator's device-settings input into either a PushRefusal, holding a message and the
 * control to focus, or the bytes and units the terminals are sent. Every refusal check runs before
 * any database write, so a refused input leaves the tables untouched. The save functions then
 * build the payload from what was stored rather than from the input. ChangeDeviceId is the one
 * function here that talks to a terminal, through RunTerminalCommand on the link it is given.
 */
#include "terminals/settingpushes.h"

#include "core/clock.h"
#include "core/gbktext.h"
#include "core/money.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/transaction.h"

#include "pellick/pellick.h"

#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

const QString kTargetsMissing = QStringLiteral("目标地址不能为空！");
const QString kAbove255 = QStringLiteral("最大设备号为255！");
const QString kAmountFormat = QString::fromUtf8(kAmountFormatRefusal);
const QString kNotShownByDevice = QString::fromUtf8(kUnshowableRefusal);

// A terminal number as typed: decimal digits only, 0 to 255.
std::optional<int> TerminalNumber(const QString& text)
{
    // Text longer than five characters is refused before toInt, so a long run of digits cannot
    // overflow. The digit check also turns away signs and spaces, so no negative number passes.
    if (text.isEmpty() || text.size() > 5) return std::nullopt;
    for (const QChar c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int number = text.toInt();
    if (number > 255) return std::nullopt;
    return number;
}

// An amount the terminal takes: whole fen, 0 to the largest signed 32-bit value.
std::optional<std::int64_t> ChargeFen(const QString& text)
{
    // Whatever AmountTextToFen does not accept gives nullopt, and so does any negative amount.
    const auto fen = AmountTextToFen(text.trimmed());
    if (!fen || *fen < 0) return std::nullopt;
    return fen;
}

QByteArray OneByte(int value)
{
    // Only the low eight bits of value are kept, so 1 gives the single byte 0x01.
    return QByteArray(1, static_cast<char>(static_cast<std::uint8_t>(value)));
}

}  // namespace

// ---- terminal number ----------------------------------------------------------------------

Planned<DeviceIdChange> PlanDeviceIdChange(const QString& targets, const QString& newNumber)
{
    const QString target = targets.trimmed();
    const QString cbb5 = QStringLiteral("cbb5");
    if (target.isEmpty()) return PushRefusal{kTargetsMissing, cbb5};
    if (target.contains(','))
        return PushRefusal{QStringLiteral("设置设备号请选择唯一设备！"), cbb5};
    // A target that is not a number at all also gets the 255 message, because TerminalNumber does
    // not say why it refused.
    const auto terminal = TerminalNumber(target);
    if (!terminal) return PushRefusal{kAbove255, cbb5};

    // The new number is trimmed before its checks, so " 12 " passes as 12.
    const QString typed = newNumber.trimmed();
    const QString edt2 = QStringLiteral("edt2");
    if (typed.isEmpty()) return PushRefusal{QStringLiteral("新设备号不能为空！"), edt2};
    const auto number = TerminalNumber(typed);
    if (!number) return PushRefusal{kAbove255, edt2};
    return DeviceIdChange{*terminal, *number};
}

bool ChangeDeviceId(const TerminalLink& link, const DeviceIdChange& change)
{
    using Identity = std::array<unsigned char, kIdentityBufferSize>;
    // A read counts only when the command returns 1. The identity lands in the array the caller
    // passes.
    auto readIdentity = [&](int number, Identity& identity) {
        return RunTerminalCommand(link, [&] { return GetName(static_cast<unsigned>(number), identity.data()); }) == 1;
    };
    // The identity read before the change is what the later check compares against. A terminal
    // that does not answer at its current number is not changed at all.
    Identity before{};
    if (!readIdentity(change.terminal, before)) return false;

    // The new number goes out as a single byte, which PlanDeviceIdChange keeps within 0 to 255.
    const unsigned char payload[1] = {static_cast<unsigned char>(change.newNumber)};
    if (RunTerminalCommand(link, [&] { return SetDeviceId(static_cast<unsigned>(change.terminal), payload); }) == 1)
        return true;

    // The acknowledgement may have been lost after the terminal took its new number.
    Identity after{};
    // This read goes to the new number; if no terminal answers there, the change counts as failed.
    if (!readIdentity(change.newNumber, after)) return false;
    constexpr std::size_t kIdentityBytes = 37;
    // Only the first 37 bytes of the two zero-filled buffers are compared; the bytes after them
    // take no part in the match.
    return std::equal(before.begin(), before.begin() + kIdentityBytes, after.begin());
}

// ---- device identity and serial number ----------------------------------------------------

QString IdentityLine(int terminal, const std::optional<QByteArray>& reply)
{
    // %.3d pads to three digits, so terminal 7 gives "007".
    const QString number = QString::asprintf("%.3d", terminal);
    if (!reply) return number + QStringLiteral("号设备获取序列号失败");
    const DeviceIdentity identity = DeviceIdentityOf(*reply);
    return number + QStringLiteral("号设备") + QStringLiteral(" 设备名称：") + identity.name +
           QStringLiteral(" 软件版本号：") + identity.version + QChar('\n') +
           QStringLiteral(" 设备序列号：") + identity.serial;
}

Planned<QByteArray> PlanSerialNumber(const QString& typed)
{
    const QString edt47 = QStringLiteral("edt47");
    // The GBK check runs on the trimmed text, while EquipmentSerialBytes gets the text exactly as
    // typed.
    if (!GbkBytes(typed.trimmed())) return PushRefusal{QStringLiteral("设备系列号：") + kNotShownByDevice, edt47};
    const auto bytes = EquipmentSerialBytes(typed);
    if (!bytes) return PushRefusal{QStringLiteral("设备序列号格式错误"), edt47};
    return *bytes;
}

// ---- wireless network ---------------------------------------------------------------------

Planned<QByteArray> PlanWirelessText(WirelessField field, const QString& typed)
{
    const bool ssid = field == WirelessField::Ssid;
    const QString edit = ssid ? QStringLiteral("edtSSID") : QStringLiteral("edtKey");
    // Only the name is refused when blank. The key is checked by its trimmed length instead, so
    // seven characters with spaces around them still fail.
    if (ssid && typed.trimmed().isEmpty()) return PushRefusal{QStringLiteral("SSID不能为空"), edit};
    constexpr int kShortestKey = 8;
    if (!ssid && typed.trimmed().size() < kShortestKey)
        return PushRefusal{QStringLiteral("Key值必须输入8位数"), edit};
    // Padding works on the untrimmed text: to 32 bytes for the name and 63 for the key. A nullopt
    // from BlankPaddedText is reported as text the device cannot show.
    const auto payload = BlankPaddedText(typed, ssid ? 32 : 63);
    if (!payload)
        return PushRefusal{(ssid ? QStringLiteral("SSID：") : QStringLiteral("Key：")) + kNotShownByDevice, edit};
    return *payload;
}

// ---- server address of the wireless modules -----------------------------------------------

Planned<QByteArray> SaveServerAddress(TSysParam& settings, const ServerAddressInput& input,
                                      const QSqlDatabase& connection)
{
    const QString domainName = input.domainName.trimmed();
    // Only the all-zero address is refused, and only when the IP button is chosen. The domain name
    // is checked only when it is the one chosen.
    if (!input.byDomainName && input.ip == QStringLiteral("0.0.0.0"))
        return PushRefusal{QStringLiteral("请输入正确的IP地址"), {}};
    if (input.byDomainName && domainName.isEmpty())
        return PushRefusal{QStringLiteral("请输入域名信息"), QStringLiteral("edtGPRSAdr")};
    // A domain name must encode as GBK. An IP is sent as the Latin-1 bytes of its dotted text,
    // which always yields a value.
    const auto address = input.byDomainName ? GbkBytes(domainName) : std::optional(input.ip.toLatin1());
    if (!address)
        return PushRefusal{QStringLiteral("IP 地 址：") + kNotShownByDevice, QStringLiteral("edtGPRSAdr")};

    // All four setters share one transaction. On any exception the settings object reloads its
    // values and the exception is passed on to the caller.
    try {
        Transaction transaction(connection);
        settings.SetDevGPRSType(input.byDomainName ? 1 : 0);
        if (input.byDomainName)
            settings.SetDevGPRSAdr(domainName);
        else
            settings.SetDevGPRSIp(input.ip);
        settings.SetDevGPRSPost(input.port);
        transaction.Commit();
    } catch (...) {
        settings.LoadSysParams();  // the members follow the rolled-back rows again
        throw;
    }
    // The type and address are taken from the settings as they now stand, while the port comes
    // straight from the input.
    const QByteArray saved = settings.DevGPRSType() == 1 ? *GbkBytes(settings.DevGPRSAdr())
                                                         : settings.DevGPRSIp().toLatin1();
    return GPRSParams(settings.DevGPRSType(), saved, static_cast<std::uint16_t>(input.port));
}

// ---- meal periods -------------------------------------------------------------------------

Planned<std::vector<QByteArray>> PlanTimeSlots(const QSqlDatabase& connection)
{
    QSqlQuery query = NewQuery(connection);
    // Each row becomes one entry, in sdid order. The first bad row refuses the whole push, so no
    // partial list is returned.
    RunSQL(query, QStringLiteral("select sdid, kssj, jssj from ycsd order by sdid"), true);
    std::vector<QByteArray> entries;
    while (query.next()) {
        const int sdid = query.value(0).toInt();
        // sdid must lie within 0 to 0xFF - 0x40, that is 0 to 191.
        if (sdid < 0 || sdid > 0xFF - 0x40)
            return PushRefusal{QStringLiteral("时段%1：").arg(sdid) + QString::fromUtf8(kDeviceRangeRefusal), {}};
        // A start or end that TimeOfDayFromText cannot read gives an invalid QTime, which refuses
        // the push.
        const QTime start = TimeOfDayFromText(query.value(1).toString());
        const QTime end = TimeOfDayFromText(query.value(2).toString());
        if (!start.isValid() || !end.isValid()) return PushRefusal{QString::fromUtf8(kTimeFormatRefusal), {}};
        entries.push_back(TimeSlotEntry(sdid, start, end));
    }
    return entries;
}

const std::array<QString, kPeriodChargeCount>& PeriodChargeEdits()
{
    // This list is built once, on the first call. Indexes 2p-2 and 2p-1 hold the first-swipe and
    // further-swipe edits of period p, so period 1 uses edt8 and edt9.
    static const std::array<QString, kPeriodChargeCount> names = {
        QStringLiteral("edt8"),  QStringLiteral("edt9"),  QStringLiteral("edt10"), QStringLiteral("edt11"),
        QStringLiteral("edt12"), QStringLiteral("edt13"), QStringLiteral("edt14"), QStringLiteral("edt15")};
    return names;
}

Planned<std::vector<QByteArray>> SavePeriodCharges(const PeriodChargeTexts& typed, const QSqlDatabase& connection)
{
    std::array<std::int64_t, kPeriodChargeCount> fen{};
    // All eight fields are checked before any write. A blank field and a malformed one get
    // different messages, and each focuses its own edit.
    for (int i = 0; i < kPeriodChargeCount; ++i) {
        if (typed[i].trimmed().isEmpty())
            return PushRefusal{QStringLiteral("时段扣费金额不能为空！"), PeriodChargeEdits()[i]};
        const auto amount = ChargeFen(typed[i]);
        if (!amount) return PushRefusal{QStringLiteral("时段扣费金额最小单位为分！"), PeriodChargeEdits()[i]};
        fen[i] = *amount;
    }

    Transaction transaction(connection);
    // Period p writes fen[2p-2] and fen[2p-1]; for example, period 3 writes fen[4] and fen[5].
    for (int period = 1; period <= kPeriodCount; ++period) {
        const int rows = ExecCommand(connection,
                                     QStringLiteral("update ycsd set FirstMoney=?, NextMoney=? where sdid=?"),
                                     {Money::FromFen(fen[2 * period - 2]), Money::FromFen(fen[2 * period - 1]), period});
        if (rows == 0) return PushRefusal{QStringLiteral("时段信息不存在！"), {}};  // rolled back
    }
    transaction.Commit();

    // The terminal gets what the table now holds.
    std::vector<QByteArray> entries;
    QSqlQuery query = NewQuery(connection);
    for (int period = 1; period <= kPeriodCount; ++period) {
        // The charges sent are the ones read back from the table. A read-back value that
        // MoneyToFen cannot convert, or a negative one, refuses the push even though the updates
        // are already committed.
        RunSQL(query, QStringLiteral("select FirstMoney, NextMoney from ycsd where sdid=?"), true, {period});
        if (!query.next()) return PushRefusal{QStringLiteral("时段信息不存在！"), {}};
        for (int swipe = 0; swipe < 2; ++swipe) {
            const auto amount = MoneyToFen(MoneyValue(query, swipe));
            if (!amount || *amount < 0)
                return PushRefusal{QStringLiteral("时段扣费金额最小单位为分！"), PeriodChargeEdits()[2 * period - 2 + swipe]};
            // The letters run from A onwards: period 1 gives A and B, and period 2 gives C and D.
            // Swipe 0 is the first swipe of each period.
            const char letter = static_cast<char>('A' + 2 * (period - 1) + swipe);
            entries.push_back(PeriodChargeEntry(letter, *amount));
        }
    }
    return entries;
}

// ---- level subsidies ----------------------------------------------------------------------

const std::array<QString, kLevelCount>& LevelAmountEdits()
{
    // The lambda runs once: level 0 gets edt17, level 1 gets edt18, and so on.
    static const std::array<QString, kLevelCount> names = [] {
        std::array<QString, kLevelCount> edits;
        for (int level = 0; level < kLevelCount; ++level) edits[level] = QStringLiteral("edt%1").arg(17 + level);
        return edits;
    }();
    return names;
}

Planned<std::vector<PayloadUnit>> SaveLevelSubsidies(const LevelSubsidyInput& input, const QSqlDatabase& connection)
{
    // Both switch boxes must hold some text. Their text is later compared with kEnabled, so any
    // text other than "启用" counts as off.
    if (input.enabled.trimmed().isEmpty())
        return PushRefusal{QStringLiteral("级别补贴启用状态不能为空！"), QStringLiteral("cbb8")};
    if (input.clearing.trimmed().isEmpty())
        return PushRefusal{QStringLiteral("级别补贴清0启用状态不能为空！"), QStringLiteral("cbb9")};
    std::array<std::int64_t, kLevelCount> fen{};
    for (int level = 0; level < kLevelCount; ++level) {
        const QString typed = input.amounts[level].trimmed();
        // A blank amount reads as 0 fen. Any amount ChargeFen refuses stops the push at that
        // level's edit before anything is written.
        const auto amount = ChargeFen(typed.isEmpty() ? QStringLiteral("0") : typed);
        if (!amount) return PushRefusal{kAmountFormat, LevelAmountEdits()[level]};
        fen[level] = *amount;
    }
    const bool enabled = input.enabled.trimmed() == kEnabled;
    const bool clearing = input.clearing.trimmed() == kEnabled;
    // Carry-over is true only for the text "是"; any other text counts as no.
    const bool carryOver = input.carryOver.trimmed() == kYes;

    Transaction transaction(connection);
    // This update has no WHERE clause, so it sets every row of BtInfo. The flags are stored here
    // as 1 or 0.
    ExecCommand(connection, QStringLiteral("update BtInfo set btDate=?, ISbt=?, Clearbt=?, IsLost=?"),
                {input.subsidyDate, enabled ? 1 : 0, clearing ? 1 : 0, carryOver ? 1 : 0});
    for (int level = 0; level < kLevelCount; ++level)
        ExecCommand(connection, QStringLiteral("update BtMoneyInfo set btMoney=?, ClearDate=? where GBName=?"),
                    {Money::FromFen(fen[level]), input.clearTimes[level], QString(QChar('A' + level))});
    transaction.Commit();

    // The units are built from the input and the checked amounts, and go out in this order:
    // clearing switch, clearing times, amounts, subsidy date, and the main switch last.
    return std::vector<PayloadUnit>{
        {&SetClearSubsidy, OneByte(clearing ? 1 : 0)},
        {&ClearSubsidyTime, SubsidyClearTimes(carryOver, input.clearTimes)},
        {&SetLevelSubsidy, LevelSubsidyAmounts(fen)},
        {&SetLevelSubsidyTime, BcdDate(input.subsidyDate)},
        {&SetLevelSubsidySwitch, OneByte(enabled ? 1 : 0)},
    };
}
