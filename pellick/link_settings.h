// How the next terminal command reaches its terminal: a serial port and baud rate, or a TCP
// address and port. Chosen by SetConnectInfo before each command and kept until the next call.
#pragma once

#include <cstdint>

namespace pellick {

struct LinkSettings {
  static constexpr int kAddressField = 32;  // at most 31 characters and the terminating zero

  int mode = 0;             // 0 = serial, anything else = TCP
  int portNumber = 0;       // serial: "COM" + portNumber
  char address[kAddressField] = {};  // TCP: dotted IPv4 address
  int baudOrPort = 0;       // serial: baud rate; TCP: port (its low 16 bits)

  bool IsSerial() const { return mode == 0; }
  std::uint16_t TcpPort() const { return static_cast<std::uint16_t>(baudOrPort & 0xFFFF); }

  // Serial mode sets the port number and keeps the address; TCP mode sets the address and keeps
  // the port number; both set the baud rate or TCP port. An address that is missing or longer
  // than 31 characters is stored as none, so that the next TCP command fails at open.
  void Update(int network, int comPort, const char* newAddress, int newBaudOrPort);
};

}  // namespace pellick
