// The card operations behind the exports: each a fixed chain of reader transactions over the
// card layout, stopping at the first failure and leaving on the card what earlier steps wrote.
// Every refusal that needs no card (null pointer, no usable base sector, a field out of range,
// a key text of the wrong length) is made before the first transaction.
#pragma once

#include <cstdint>

#include "corvash/corvash.h"

namespace corvash {

enum class Purse { Cash, Subsidy };

bool LoadKeyText(int port, int baud, const char* keyText);
bool ReadBasic(int port, int baud, int* cardNo, int* cash, int* subsidy, int* counter);
bool ReadAll(int port, int baud, CardAccountRecord* out);
bool ReadSubsidyRecord(int port, int baud, CardSubsidyRecord* out);
bool WriteSubsidyRecord(int port, int baud, const CardSubsidyRecord* in);
bool ChangePurse(int port, int baud, Purse purse, int subtract, int amount, int counter);
bool IssueCard(int port, int baud, const CardAccountRecord* in);
bool EditHeader(int port, int baud, const CardEditRecord* in);
bool BlankCard(int port, int baud);

}  // namespace corvash
