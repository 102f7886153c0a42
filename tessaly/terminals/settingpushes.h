#pragma once
// The device-settings pushes whose flow is their own (terminal number, device identity and
// serial number, wireless network, server address, meal periods and their charges, level
// subsidies): for each, the checks of the operator's input, the database writes and the
// payloads, apart from the form. Everything here runs on the user-interface thread before a
// press starts, except ChangeDeviceId, which is one terminal's work on the loop's thread.
#include "terminals/devicepayloads.h"
#include "terminals/devicepress.h"
#include "terminals/terminallink.h"

#include "core/database.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

class TSysParam;

// An input the terminals must not get: the message shown and the control (object name) that
// takes the focus, none when empty.
struct PushRefusal {
    QString message;
    QString focus;
};

template <typename Plan>
using Planned = std::variant<PushRefusal, Plan>;

// ---- terminal number ----------------------------------------------------------------------
struct DeviceIdChange {
    int terminal = 0;   // the number it has
    int newNumber = 0;  // the number it gets
};
// The target box must hold one terminal number, the new-number edit a number up to 255.
Planned<DeviceIdChange> PlanDeviceIdChange(const QString& targets, const QString& newNumber);
// Reads the terminal's identity at its number, then gives it the new one. When the
// acknowledgement does not come, one identity read at the new number on the same link tells
// whether the change took: only the same identity counts (another terminal already holding
// the new number must not pass for it). Runs on the loop's thread.
bool ChangeDeviceId(const TerminalLink& link, const DeviceIdChange& change);

// ---- device identity and serial number ----------------------------------------------------
inline constexpr int kIdentityBufferSize = 50;
// The summary line of one terminal's identity read: number, name, version, serial number;
// nothing read gives the failure line.
QString IdentityLine(int terminal, const std::optional<QByteArray>& reply);
// The serial number a terminal takes: exactly 16 GBK bytes.
Planned<QByteArray> PlanSerialNumber(const QString& typed);

// ---- wireless network ---------------------------------------------------------------------
enum class WirelessField { Ssid, Key };
// The network name (32 bytes) or key (63 bytes) blank-padded as typed; the name must not be
// blank, the key must have at least 8 characters.
Planned<QByteArray> PlanWirelessText(WirelessField field, const QString& typed);

// ---- server address of the wireless modules -----------------------------------------------
struct ServerAddressInput {
    bool byDomainName = false;  // rbAdr checked, else rbIp
    QString ip;                 // ipGPRSIp as dotted text
    QString domainName;         // edtGPRSAdr as typed
    int port = 0;               // seGPRSPort
};
// Refuses a missing address or one the terminal cannot show; otherwise saves it to the
// settings (one transaction) and gives the payload built from the saved values.
Planned<QByteArray> SaveServerAddress(TSysParam& settings, const ServerAddressInput& input,
                                      const QSqlDatabase& connection = DM_main().acn);

// ---- meal periods -------------------------------------------------------------------------
// One TimeSlotEntry per row of ycsd in sdid order (none for an empty table); a time that is no
// time of day, or a period number the terminal cannot take, refuses the push.
Planned<std::vector<QByteArray>> PlanTimeSlots(const QSqlDatabase& connection = DM_main().acn);

inline constexpr int kPeriodCount = 4;
inline constexpr int kPeriodChargeCount = 2 * kPeriodCount;
// The charges as typed, first and further swipe of period 1, then of period 2, ...
using PeriodChargeTexts = std::array<QString, kPeriodChargeCount>;
// The object names of the eight edits, in that order.
const std::array<QString, kPeriodChargeCount>& PeriodChargeEdits();
// Checks the eight charges; on success writes them to ycsd (one transaction) and gives the
// eight PeriodChargeEntry units read back from ycsd.
Planned<std::vector<QByteArray>> SavePeriodCharges(const PeriodChargeTexts& typed,
                                                   const QSqlDatabase& connection = DM_main().acn);

// ---- level subsidies ----------------------------------------------------------------------
inline const QString kEnabled = QStringLiteral("启用");
inline const QString kYes = QStringLiteral("是");

struct LevelSubsidyInput {
    QString enabled;    // cbb8: "启用" or "不启用"
    QString clearing;   // cbb9: "启用" or "不启用"
    QString carryOver;  // cbb10: "是" or "否"
    QDate subsidyDate;  // dtp1
    std::array<QString, kLevelCount> amounts;        // edt17 ... edt26 (blank reads 0)
    std::array<QDateTime, kLevelCount> clearTimes;   // dtp2 ... dtp11 with dtp12 ... dtp21
};
// The object names of the ten amount edits.
const std::array<QString, kLevelCount>& LevelAmountEdits();
// Checks the switches and the ten amounts; on success writes BtInfo and the ten rows of
// BtMoneyInfo (one transaction) and gives the five units a terminal takes, in their order.
Planned<std::vector<PayloadUnit>> SaveLevelSubsidies(const LevelSubsidyInput& input,
                                                     const QSqlDatabase& connection = DM_main().acn);
