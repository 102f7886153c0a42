// The exported functions: SetConnectInfo, GetCRC16 and one function per row of the command
// table. Each is a thin entry into the library's hidden internals.
#include "pellick/pellick.h"

#include "pellick/command_table.h"
#include "pellick/library_state.h"
#include "pellick/term_frame.h"

// C linkage and default visibility keep the export names unmangled and visible from the shared
// library.
#define PELLICK_EXPORT extern "C" __attribute__((visibility("default")))

PELLICK_EXPORT int SetConnectInfo(int network, int comPort, const char* address, int baudOrPort) {
  pellick::CurrentLinkSettings().Update(network, comPort, address, baudOrPort);
  return 1;
}

PELLICK_EXPORT int GetCRC16(const unsigned char* frame, unsigned char* first,
                            unsigned char* second) {
  if (frame == nullptr || first == nullptr || second == nullptr) return 0;
  // Returns 0 without reading when any pointer is null; otherwise the result of FrameCrc.
  return pellick::FrameCrc(frame, *first, *second) ? 1 : 0;
}

// Readings pass one buffer as both source and target, so the reply overwrites the request data in
// place.
#define PELLICK_DEFINE_READING(name, code, payload, payloadBytes, n, reply, replyBytes) \
  PELLICK_EXPORT int name(unsigned int terminal, unsigned char* buffer) {               \
    return pellick::RunCommand(pellick::CommandId::name, terminal, buffer, buffer);     \
  }
#define PELLICK_DEFINE_SETTING(name, code, payload, payloadBytes, n)                 \
  PELLICK_EXPORT int name(unsigned int terminal, const unsigned char* buffer) {      \
    return pellick::RunCommand(pellick::CommandId::name, terminal, buffer, nullptr); \
  }
// Terminal-only commands pass no source; their kNone rule never reads it.
#define PELLICK_DEFINE_TERMINAL_ONLY(name, code, n)                                   \
  PELLICK_EXPORT int name(unsigned int terminal) {                                    \
    return pellick::RunCommand(pellick::CommandId::name, terminal, nullptr, nullptr); \
  }

// One exported function per table row, each bound to the CommandId of the same name.
PELLICK_COMMAND_TABLE(PELLICK_DEFINE_READING, PELLICK_DEFINE_SETTING, PELLICK_DEFINE_TERMINAL_ONLY)
