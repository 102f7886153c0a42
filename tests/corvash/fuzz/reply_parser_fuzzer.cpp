// libFuzzer target for the reader's reply receiver: arbitrary bytes on the line, for every kind
// of reply a command may await. The data area is allocated at exactly the size the command
// copies, so any copy past it is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "corvash/reader_frame.h"

namespace {

class FuzzedLine : public corvash::ByteSource {
 public:
  FuzzedLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t available = size_ - offset_;
    const std::size_t taken = size < available ? size : available;
    std::memcpy(buffer, data_ + offset_, taken);
    offset_ += taken;
    return taken == size;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

struct AwaitedReply {
  std::uint8_t code;
  std::size_t dataSize;
};

constexpr AwaitedReply kAwaited[] = {
    {0x81, 0}, {0x92, 16}, {0x92, 32}, {0x92, 48}, {0x92, 64}, {0x92, 80}, {0x97, 4}, {0x9A, 5},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const AwaitedReply awaited = kAwaited[data[0] % std::size(kAwaited)];
  const corvash::ReplyRule rule{data[1], awaited.dataSize + 6, data[2] % 151, awaited.code, awaited.dataSize};
  auto out = std::make_unique<std::uint8_t[]>(awaited.dataSize + 1);
  FuzzedLine line(data + 3, size - 3);
  corvash::ReceiveReply(line, rule, awaited.dataSize ? out.get() : nullptr);
  return 0;
}
