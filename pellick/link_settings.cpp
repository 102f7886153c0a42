/*
 * Records the connection choice that later commands read.
 */
#include "pellick/link_settings.h"

#include <cstring>

namespace pellick {

void LinkSettings::Update(int network, int comPort, const char* newAddress, int newBaudOrPort) {
  mode = network;
  if (network == 0) {
    portNumber = comPort;
  } else {
    // A null address counts as too long. strnlen stops at 32, so up to 31 characters are copied
    // and 32 or more leave the address empty.
    const std::size_t length =
        newAddress == nullptr ? kAddressField : ::strnlen(newAddress, kAddressField);
    if (length < static_cast<std::size_t>(kAddressField)) {
      std::memcpy(address, newAddress, length);
      address[length] = '\0';
    } else {
      address[0] = '\0';
    }
  }
  baudOrPort = newBaudOrPort;
}

}  // namespace pellick
