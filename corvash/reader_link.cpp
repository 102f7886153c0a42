/*
 * Wraps each block and value command around a small local buffer laid out the way RunRawCommand
 * expects. Every call here passes the reader address 0xFF with the link's stored port and baud, so
 * callers deal in block numbers and integers rather than command bytes. Each method is one reader
 * transaction that succeeds or fails on its own, and nothing is kept between calls.
 */
#include "corvash/reader_link.h"

#include <cstring>

#include "corvash/card_encoding.h"
#include "corvash/card_layout.h"
#include "corvash/reader_frame.h"

namespace corvash {

bool ReaderLink::LoadKey(const std::uint8_t* key) {
  std::uint8_t data[6];
  // The key is copied because the raw command takes a writable buffer while the caller's key is
  // const.
  std::memcpy(data, key, sizeof data);
  return RunRawCommand(RawCommandId::SetCwPass, port_, baud_, kReaderAddress, data);
}

bool ReaderLink::ReadBlocks(int first, int count, std::uint8_t* out) {
  // Sized for the largest read reply of 5 blocks, with the first block and the count in the first
  // two bytes. A count outside 1..5 is refused inside RunRawCommand before any I/O, so the copy
  // below never runs with it.
  std::uint8_t data[kMaxBlocksPerTransfer * kBlockBytes] = {static_cast<std::uint8_t>(first),
                                                            static_cast<std::uint8_t>(count)};
  if (!RunRawCommand(RawCommandId::DirectRreadCard, port_, baud_, kReaderAddress, data)) return false;
  // This is reached only when the reply was accepted, so count is 1..5 and at most 80 bytes are
  // copied.
  std::memcpy(out, data, static_cast<std::size_t>(count) * kBlockBytes);
  return true;
}

bool ReaderLink::WriteBlocks(int first, int count, const std::uint8_t* in) {
  std::uint8_t data[2 + kMaxBlocksPerTransfer * kBlockBytes] = {static_cast<std::uint8_t>(first),
                                                                static_cast<std::uint8_t>(count)};
  // The count has to be checked here because the copy below would overrun data with a larger one;
  // RunRawCommand checks it again.
  if (count < 1 || count > kMaxBlocksPerTransfer) return false;
  std::memcpy(data + 2, in, static_cast<std::size_t>(count) * kBlockBytes);
  return RunRawCommand(RawCommandId::DirectWriteCard, port_, baud_, kReaderAddress, data);
}

bool ReaderLink::ReadValue(int block, std::int32_t& value) {
  std::uint8_t data[4] = {static_cast<std::uint8_t>(block)};
  if (!RunRawCommand(RawCommandId::DirectReadValue, port_, baud_, kReaderAddress, data)) return false;
  // The reply gives the value least significant byte first, for example 10 27 00 00 gives 10000.
  value = Le32(data);
  return true;
}

bool ReaderLink::InitValue(int block, std::int32_t value) {
  return ValueCommand(RawCommandId::DirectInitValue, block, value);
}

bool ReaderLink::ChangeValue(int block, bool subtract, std::int32_t amount) {
  return ValueCommand(subtract ? RawCommandId::DirectSubValue : RawCommandId::DirectPlusValue, block, amount);
}

bool ReaderLink::ValueCommand(RawCommandId command, int block, std::int32_t operand) {
  // The block number goes in data[0] and the operand in data[1..4], least significant byte first.
  std::uint8_t data[5] = {static_cast<std::uint8_t>(block)};
  PutLe32(data + 1, operand);
  return RunRawCommand(command, port_, baud_, kReaderAddress, data);
}

}  // namespace corvash
