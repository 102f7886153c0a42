// The block and value commands as the card operations use them: one reader transaction each,
// on one port at one baud rate, replies accepted from the reader's address 0xFF.
#pragma once

#include <cstdint>

#include "corvash/raw_commands.h"

namespace corvash {

class ReaderLink {
 public:
  ReaderLink(int port, int baud) : port_(port), baud_(baud) {}

  bool LoadKey(const std::uint8_t* key);  // 6 bytes
  bool ReadBlocks(int first, int count, std::uint8_t* out);
  bool WriteBlocks(int first, int count, const std::uint8_t* in);
  bool ReadValue(int block, std::int32_t& value);
  bool InitValue(int block, std::int32_t value);
  bool ChangeValue(int block, bool subtract, std::int32_t amount);

 private:
  bool ValueCommand(RawCommandId command, int block, std::int32_t operand);

  int port_;
  int baud_;
};

}  // namespace corvash
