// One exchange with the reader on the library's own serial port: open the port, send one
// request, wait for the reply's preamble, read the reply, close the port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvash/reader_frame.h"

namespace corvash {

// The request of one transaction and what its reply must look like.
struct ReaderRequest {
  std::uint8_t code;
  const std::uint8_t* payload;
  std::size_t payloadSize;
  int scanLimit;              // N
  std::uint8_t acceptedCode;  // 0x81 or the command's own code
  std::size_t dataSize;       // bytes the accepted reply carries after its code
};

// Runs one transaction with `port` ("COM" + port) at `baud`, accepting replies addressed to
// `address` or 0xFF; the reply's data go to `data`. Refused before any I/O when the address is
// above 255 or the payload does not fit one frame. The request is sent once.
bool ReaderTransaction(int port, int baud, unsigned address, const ReaderRequest& request, std::uint8_t* data);

}  // namespace corvash
