#include "corvash/reader_transaction.h"

#include "pellick/serial/serial_port.h"

namespace corvash {
namespace {

// The library's own port state; the terminal library has its own.
serial::SerialPort& ReaderPort() {
  static serial::SerialPort port;
  return port;
}

class PortSource : public ByteSource {
 public:
  bool Read(std::uint8_t* buffer, std::size_t size) override { return ReaderPort().Read(buffer, size); }
};

// Bytes the reader sent while the port was closed (the rest of a reply to a program that
// ended mid-transaction, noise) would be taken for the start of this transaction's reply:
// the port opens with its input discarded.
bool OpenReaderPort(int port, int baud) {
  if (!ReaderPort().Open(port, baud)) return false;
  ReaderPort().DiscardInput();
  return true;
}

// Re-applies the line settings, then purges and closes the port.
void CloseReaderPort(int baud) {
  ReaderPort().SetBaud(baud);
  ReaderPort().Close();
}

bool SendReaderFrame(const FrameBuffer& frame, std::size_t size) { return ReaderPort().Write(frame.data(), size); }

bool RecvReaderReply(const ReaderRequest& request, unsigned address, std::uint8_t* data) {
  PortSource source;
  const ReplyRule rule{static_cast<std::uint8_t>(address), request.dataSize + 6, request.scanLimit,
                       request.acceptedCode, request.dataSize};
  return ReceiveReply(source, rule, data);
}

}  // namespace

bool ReaderTransaction(int port, int baud, unsigned address, const ReaderRequest& request, std::uint8_t* data) {
  if (address > 255) return false;
  FrameBuffer frame{};
  const std::size_t size = BuildRequest(request.code, request.payload, request.payloadSize, frame);
  if (size == 0) return false;
  if (!OpenReaderPort(port, baud)) return false;
  const bool done = SendReaderFrame(frame, size) && RecvReaderReply(request, address, data);
  CloseReaderPort(baud);
  return done;
}

}  // namespace corvash
