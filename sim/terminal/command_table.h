// The command codes a consumption terminal understands: what a request of each code
// carries and how the terminal answers it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace termsim {

inline constexpr std::uint8_t kReplyAck = 0x81;      // a setting was taken
inline constexpr std::uint8_t kReplyNothing = 0x85;  // no records to hand out

enum class PayloadRule {
    Fixed,     // exactly `payloadSize` bytes
    Menu,      // n = payload[0], then n entries of 26 bytes
    Wireless,  // type, n = payload[1], then n + 2 bytes
};

enum class ReplyRule {
    Ack,      // 0x81, no data
    Reading,  // own code and `readingSize` data bytes
    Batch,    // own code, a count byte and records; 0x85 when there is nothing
};

struct CommandInfo {
    std::uint8_t code;
    std::string_view name;
    PayloadRule payloadRule;
    int payloadSize;  // for PayloadRule::Fixed
    ReplyRule reply;
    int readingSize;  // for ReplyRule::Reading
    bool secret;      // carries a key: masked in logs
};

// Every command, ordered by code.
std::span<const CommandInfo> commandTable();
// The command of a code, or nullptr for a code the terminals do not know.
const CommandInfo* findCommand(std::uint8_t code);
// Whether a request payload has the size its command's rule asks for.
bool payloadSizeMatches(const CommandInfo& command, std::span<const std::uint8_t> payload);

// Command codes used by name in the simulator.
namespace code {
inline constexpr std::uint8_t GetName = 0x20;
inline constexpr std::uint8_t GetTime = 0x21;
inline constexpr std::uint8_t GetIcBreakuser = 0x22;
inline constexpr std::uint8_t GetDataPiont = 0x23;
inline constexpr std::uint8_t GetMaxRecord = 0x24;
inline constexpr std::uint8_t GetRecord = 0x25;
inline constexpr std::uint8_t GetStatMoney = 0x26;
inline constexpr std::uint8_t GetEvent = 0x27;
inline constexpr std::uint8_t GetDownLoad = 0x28;
inline constexpr std::uint8_t GetResult = 0x29;
inline constexpr std::uint8_t SetTime = 0x50;
inline constexpr std::uint8_t SetIcBreakuser = 0x51;
inline constexpr std::uint8_t SetCleBreakuser = 0x52;
inline constexpr std::uint8_t SetCwPass = 0x54;
inline constexpr std::uint8_t SetDeviceId = 0x55;
inline constexpr std::uint8_t SetTimeBucket = 0x5B;
inline constexpr std::uint8_t SetExpenditure = 0x5C;
inline constexpr std::uint8_t SetSale = 0x5D;
inline constexpr std::uint8_t SetMenuMode = 0x61;
inline constexpr std::uint8_t ClrData = 0x65;
inline constexpr std::uint8_t ClrMultiPenData = 0x66;
inline constexpr std::uint8_t SetTimeBasedBilling = 0x79;
inline constexpr std::uint8_t SetKEY = 0x7B;
inline constexpr std::uint8_t SetGPRSParam = 0x7D;
inline constexpr std::uint8_t SetEquipmentSer = 0x80;
}  // namespace code

}  // namespace termsim
