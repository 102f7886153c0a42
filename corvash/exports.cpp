// The exported functions: thin entries into the library's hidden internals. The library's own
// code never calls these, so every card operation loads its key through its own internals.
#include "corvash/corvash.h"

#include "corvash/card_layout.h"
#include "corvash/card_operations.h"
#include "corvash/raw_commands.h"

// Gives each entry C linkage and default visibility, so callers resolve plain names such as
// SetSector.
#define CORVASH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Maps the internals' bool onto the 1 or 0 each export returns, so a refused null record gives 0.
int Result(bool done) { return done ? 1 : 0; }

// The address is passed on unchanged, and a value above 255 is refused by the transaction before
// the port opens.
int Raw(corvash::RawCommandId id, int port, int baud, unsigned int address, unsigned char* data) {
  return Result(corvash::RunRawCommand(id, port, baud, address, data));
}

}  // namespace

CORVASH_EXPORT int SetSector(int sector) { return Result(corvash::SetBaseSector(sector)); }

CORVASH_EXPORT int SetMacPW(int port, int baud, const char* keyText) {
  return Result(corvash::LoadKeyText(port, baud, keyText));
}

CORVASH_EXPORT int ReadCardBasic(int port, int baud, int* cardNo, int* cash, int* subsidy, int* counter) {
  return Result(corvash::ReadBasic(port, baud, cardNo, cash, subsidy, counter));
}

CORVASH_EXPORT int ReadCardAll(int port, int baud, CardAccountRecord* out) {
  return Result(corvash::ReadAll(port, baud, out));
}

CORVASH_EXPORT int ReadCardSub(int port, int baud, CardSubsidyRecord* out) {
  return Result(corvash::ReadSubsidyRecord(port, baud, out));
}

CORVASH_EXPORT int EditSubCard(int port, int baud, const CardSubsidyRecord* in) {
  return Result(corvash::WriteSubsidyRecord(port, baud, in));
}

// AddMoney and AddButie differ only in the purse they pass. subtract is forwarded as an int, and
// by the header's rule only 0 means add.
CORVASH_EXPORT int AddMoney(int port, int baud, int subtract, int amount, int counter) {
  return Result(corvash::ChangePurse(port, baud, corvash::Purse::Cash, subtract, amount, counter));
}

CORVASH_EXPORT int AddButie(int port, int baud, int subtract, int amount, int counter) {
  return Result(corvash::ChangePurse(port, baud, corvash::Purse::Subsidy, subtract, amount, counter));
}

CORVASH_EXPORT int OpenCard(int port, int baud, const CardAccountRecord* in) {
  return Result(corvash::IssueCard(port, baud, in));
}

CORVASH_EXPORT int EditCard(int port, int baud, const CardEditRecord* in) {
  return Result(corvash::EditHeader(port, baud, in));
}

CORVASH_EXPORT int ClearCard(int port, int baud) { return Result(corvash::BlankCard(port, baud)); }

// Expands into one exported function per raw command, named after the RawCommandId enumerator of
// the same name. A name used here must therefore match both that enumerator and its row in the raw
// command table.
#define CORVASH_DEFINE_RAW(name)                                                          \
  CORVASH_EXPORT int name(int port, int baud, unsigned int address, unsigned char* data) { \
    return Raw(corvash::RawCommandId::name, port, baud, address, data);                   \
  }

// Defines SetCwPass under its plain name; the header's CorvashSetCwPass reaches this definition by
// looking it up under the version CORVASH_1.0.
CORVASH_DEFINE_RAW(SetCwPass)
CORVASH_DEFINE_RAW(DirectRreadCard)
CORVASH_DEFINE_RAW(DirectWriteCard)
CORVASH_DEFINE_RAW(DirectPlusValue)
CORVASH_DEFINE_RAW(DirectSubValue)
CORVASH_DEFINE_RAW(DirectInitValue)
CORVASH_DEFINE_RAW(DirectReadValue)
CORVASH_DEFINE_RAW(CardInitialization)
CORVASH_DEFINE_RAW(CardInitOneFour)
CORVASH_DEFINE_RAW(CardInitFreeSerion)
CORVASH_DEFINE_RAW(CardSerialNumber)
