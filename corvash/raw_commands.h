// The eleven raw reader commands, one row each of a table: code, how the request payload is
// taken from the caller's buffer, how long to scan for the reply, and what the reply carries.
#pragma once

#include <cstdint>

namespace corvash {

enum class RawCommandId {
  SetCwPass,
  DirectRreadCard,
  DirectWriteCard,
  DirectPlusValue,
  DirectSubValue,
  DirectInitValue,
  DirectReadValue,
  CardInitialization,
  CardInitOneFour,
  CardInitFreeSerion,
  CardSerialNumber,
};

inline constexpr int kMaxBlocksPerTransfer = 5;

// Runs one raw command on the caller's buffer `data`. Refused with no I/O when `data` is null,
// the address is above 255, or a block count is outside 1..5.
bool RunRawCommand(RawCommandId id, int port, int baud, unsigned address, std::uint8_t* data);

}  // namespace corvash
