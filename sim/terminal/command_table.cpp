/*
 * Holds the fixed, code-ordered description of every terminal command and answers lookups and
 * payload-size checks against it. Entries are built at compile time by three helpers: fixed() for
 * set payload sizes and any reply rule, secretSetting() for fixed settings flagged secret, and
 * menu() for menu-shaped payloads. The single wireless entry is written out in full. findCommand()
 * binary-searches the array, so it relies on the entries staying sorted by code.
 */
#include "terminal/command_table.h"

#include <algorithm>
#include <array>

namespace termsim {

namespace {

// readingSize matters only with ReplyRule::Reading; the Ack default suits the setting commands.
constexpr CommandInfo fixed(std::uint8_t code, std::string_view name, int size, ReplyRule reply = ReplyRule::Ack,
                            int readingSize = 0)
{
    return CommandInfo{code, name, PayloadRule::Fixed, size, reply, readingSize, false};
}

// Same as fixed() with an Ack reply, except that `secret` is set.
constexpr CommandInfo secretSetting(std::uint8_t code, std::string_view name, int size)
{
    return CommandInfo{code, name, PayloadRule::Fixed, size, ReplyRule::Ack, 0, true};
}

// A menu's size is read from the payload itself, so payloadSize stays 0.
constexpr CommandInfo menu(std::uint8_t code, std::string_view name)
{
    return CommandInfo{code, name, PayloadRule::Menu, 0, ReplyRule::Ack, 0, false};
}

// Codes must stay ascending for the lower_bound in findCommand(). An entry out of order can make
// its own code and its neighbours' codes unfindable.
constexpr std::array kCommands{
    fixed(0x20, "GetName", 0, ReplyRule::Reading, 37),
    fixed(0x21, "GetTime", 0, ReplyRule::Reading, 8),
    fixed(0x22, "GetIcBreakuser", 3),
    fixed(0x23, "GetDataPiont", 4),
    fixed(0x24, "GetMaxRecord", 0, ReplyRule::Reading, 4),
    fixed(0x25, "GetRecord", 1, ReplyRule::Reading, 4),
    fixed(0x26, "GetStatMoney", 1, ReplyRule::Reading, 4),
    fixed(0x27, "GetEvent", 0, ReplyRule::Batch),
    fixed(0x28, "GetDownLoad", 4, ReplyRule::Batch),
    fixed(0x29, "GetResult", 3, ReplyRule::Reading, 6),
    fixed(0x50, "SetTime", 8),
    fixed(0x51, "SetIcBreakuser", 3),
    fixed(0x52, "SetCleBreakuser", 0),
    fixed(0x53, "SetLimitTimeSwitch", 1),
    secretSetting(0x54, "SetCwPass", 6),
    fixed(0x55, "SetDeviceId", 1),
    fixed(0x56, "SetCardInterval", 1),
    fixed(0x57, "SetWorkMode", 1),
    fixed(0x58, "SetBaudRate", 1),
    fixed(0x59, "SetSectors", 1),
    fixed(0x5A, "SetLanguage", 1),
    fixed(0x5B, "SetTimeBucket", 8),
    fixed(0x5C, "SetExpenditure", 5),
    fixed(0x5D, "SetSale", 3),
    fixed(0x5E, "SetMaxExpenditure", 4),
    fixed(0x5F, "SetPrintLogTab", 32),
    fixed(0x60, "SetLogTab", 16),
    menu(0x61, "SetMenuMode"),
    fixed(0x62, "SetModeNo", 11),
    fixed(0x63, "SetCwWork", 1),
    fixed(0x64, "SetModeNoCard", 1),
    fixed(0x65, "ClrData", 0),
    fixed(0x66, "ClrMultiPenData", 4),
    fixed(0x67, "SetLevelSubsidySwitch", 1),
    fixed(0x68, "SetVoiceSelection", 1),
    fixed(0x69, "SetPrintfs", 1),
    fixed(0x6A, "SetLevelSubsidy", 50),
    fixed(0x6B, "SetMealSwitch", 1),
    menu(0x6C, "SetMealAmount"),
    fixed(0x6D, "SetClearSubsidy", 1),
    fixed(0x6E, "ClearSubsidyTime", 71),
    fixed(0x6F, "SetLevelSubsidyTime", 3),
    fixed(0x70, "SetPoints", 3),
    fixed(0x71, "SetPointsSwitch", 1),
    fixed(0x72, "SetPreferenceSwitch", 1),
    fixed(0x73, "SetPreferenceTimes", 2),
    fixed(0x74, "SetPreference", 5),
    fixed(0x75, "SetResult", 7),
    fixed(0x76, "SetStartResult", 3),
    fixed(0x77, "ClrResult", 0),
    fixed(0x78, "DelResult", 3),
    fixed(0x79, "SetTimeBasedBilling", 14),
    fixed(0x7A, "SetSSID", 32),
    secretSetting(0x7B, "SetKEY", 63),
    fixed(0x7C, "SetLimitAmountSwitch", 1),
    CommandInfo{0x7D, "SetGPRSParam", PayloadRule::Wireless, 0, ReplyRule::Ack, 0, false},
    fixed(0x7E, "SetHanZiLib", 514),
    fixed(0x7F, "SetFTHanZiLib", 514),
    fixed(0x80, "SetEquipmentSer", 16),
};

// A changed entry count fails the build, so an added or dropped command is caught at compile time.
static_assert(kCommands.size() == 59);

}  // namespace

std::span<const CommandInfo> commandTable()
{
    return kCommands;
}

const CommandInfo* findCommand(std::uint8_t code)
{
    // Finds the first entry whose code is not below the wanted one. A code between entries, such
    // as 0x30, lands on 0x50 and is rejected by the equality test.
    const auto it = std::lower_bound(kCommands.begin(), kCommands.end(), code,
                                     [](const CommandInfo& c, std::uint8_t wanted) { return c.code < wanted; });
    return it != kCommands.end() && it->code == code ? &*it : nullptr;
}

bool payloadSizeMatches(const CommandInfo& command, std::span<const std::uint8_t> payload)
{
    switch (command.payloadRule) {
    case PayloadRule::Fixed:
        return payload.size() == static_cast<std::size_t>(command.payloadSize);
    case PayloadRule::Menu:
        // One count byte, then 26 bytes per entry: a count of 2 needs 53 bytes, and a count of 0
        // needs the lone count byte.
        return !payload.empty() && payload.size() == 1 + std::size_t{26} * payload[0];
    case PayloadRule::Wireless:
        // The total is payload[1] + 4 (type, n, then n + 2 bytes), so n = 10 needs 14 bytes. The
        // size >= 2 test comes first so that payload[1] exists.
        return payload.size() >= 2 && payload.size() == std::size_t{payload[1]} + 4;
    }
    // Reached only with a PayloadRule value outside its three enumerators.
    return false;
}

}  // namespace termsim
