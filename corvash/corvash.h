/*
 * Corvash: the card reader/writer library.
 *
 * Every function returns 1 for success and 0 for failure. Buffers and records are the
 * caller's and are filled in place; no pointer is kept. A null pointer is refused with 0 and
 * no exchange with the reader.
 *
 * Every exchange with the reader is one transaction: open port "COM" + port (that is
 * $TESSALY_COM_DIR/COMn when that variable is set, else /dev/ttyS<n-1>) at the given baud
 * rate, send one request, wait for the reply, close the port. A failed transaction ends a card
 * operation at once; what earlier transactions of the operation wrote stays on the card (the
 * write order of each operation is fixed, see below). Call the library from one thread only.
 *
 * Symbol versions: every symbol of this library carries the version CORVASH_1.0. The terminal
 * library also exports a function named SetCwPass (under PELLICK_1.0), and a plain call binds
 * to whichever library the linker or the loader finds first. Call this library's one as
 * CorvashSetCwPass (below): it looks up SetCwPass@CORVASH_1.0 by its version, whatever the link
 * and load order. (A link-time .symver binding is not reliable here: with both libraries on the
 * link line GNU ld can leave a broken PLT entry.) C callers define _GNU_SOURCE for dlvsym. The
 * card operations load their key through the library's own code whatever the program links.
 */
#ifndef CORVASH_CORVASH_H
#define CORVASH_CORVASH_H

#include <dlfcn.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records handed to the card operations (32-bit little-endian, 4-byte aligned) ------- */

/* Input of OpenCard, output of ReadCardAll. 84 bytes. Dates are text yyMMddHHmmss of which
 * only the first 6 characters reach the card; the password is 6 digit characters. */
typedef struct CardAccountRecord {
  int32_t cardNo;          /* 0 .. 1048575 */
  char name[8];            /* as the caller pads it */
  int32_t level;           /* low byte on the card */
  int32_t cash;            /* fen, or a count on a counting card */
  int32_t subsidy;         /* fen */
  char lastSubsidy[12];
  int32_t reserve;
  int32_t dailyLimit;
  char validity[12];
  char password[6];
  char unused[2];
  int32_t periodLimits[4]; /* 0 .. 255 each */
  int32_t counter;         /* card transaction counter, 0 .. 65535 */
} CardAccountRecord;

/* Input of EditCard. 56 bytes. */
typedef struct CardEditRecord {
  char name[8];
  int32_t level;
  int32_t reserve;
  int32_t dailyLimit;
  char validity[12];
  char password[6];
  char unused[2];
  int32_t periodLimits[4];
} CardEditRecord;

/* Output of ReadCardSub, input of EditSubCard. 16 bytes. */
typedef struct CardSubsidyRecord {
  char lastSubsidy[12];
  int32_t counter;
} CardSubsidyRecord;

/* ---- Card operations -------------------------------------------------------------------- */

/* The base sector S of the card layout (six sectors from S). Layouts need 0 <= S <= 58; any
 * other value is kept but refused with 0, and every card operation then fails with no I/O. */
int SetSector(int sector);
/* Loads the card key, 12 hexadecimal digits, into the reader (1 transaction). */
int SetMacPW(int port, int baud, const char* keyText);
/* Card number, balances and counter (7 transactions; 1 on a blank card, which gives zeros). */
int ReadCardBasic(int port, int baud, int* cardNo, int* cash, int* subsidy, int* counter);
/* The whole card (7 transactions; 1 on a blank card, which gives the blank defaults). */
int ReadCardAll(int port, int baud, CardAccountRecord* out);
/* Date of the last subsidy (first 6 characters) and counter (2 transactions). */
int ReadCardSub(int port, int baud, CardSubsidyRecord* out);
/* New subsidy date and counter: copy S*4+14, then S*4+18 (4 transactions). */
int EditSubCard(int port, int baud, const CardSubsidyRecord* in);
/* Adds to (subtract == 0) or takes from the cash purse, primary then backup, then stores the
 * counter in the record block copy and the record block (6 transactions). No balance check. */
int AddMoney(int port, int baud, int subtract, int amount, int counter);
/* As AddMoney on the subsidy purse. */
int AddButie(int port, int baud, int subtract, int amount, int counter);
/* Issues a card: marker blocks, record area, its copy, subsidy purse, cash purse, and the
 * header last (8 transactions). Every field is checked before the first write. */
int OpenCard(int port, int baud, const CardAccountRecord* in);
/* Rewrites the header keeping the card number and issued flag (2 transactions). */
int EditCard(int port, int baud, const CardEditRecord* in);
/* Blanks the header, then zeroes the five sectors after S (6 transactions). */
int ClearCard(int port, int baud);

/* ---- Raw reader commands ------------------------------------------------------------------
 * port: COM port number; baud: baud rate; address: the reply address accepted besides 0xFF
 * (0..255; requests always go to 0xFF); data: the caller's buffer. */

/* data[0..5]: the key. */
#ifdef CORVASH_BUILDING_LIBRARY
int SetCwPass(int port, int baud, unsigned int address, unsigned char* data);
#else
/* The reader's SetCwPass, found by its version CORVASH_1.0. Returns 0 like a failed command
 * when the library is not loaded. */
static inline int CorvashSetCwPass(int port, int baud, unsigned int address, unsigned char* data) {
  typedef int (*CorvashSetCwPassFunction)(int, int, unsigned int, unsigned char*);
  CorvashSetCwPassFunction function =
      (CorvashSetCwPassFunction)dlvsym(RTLD_DEFAULT, "SetCwPass", "CORVASH_1.0");
  return function != 0 ? function(port, baud, address, data) : 0;
}
#endif
/* in: data[0] first block, data[1] count 1..5; out: count * 16 bytes from data[0]. */
int DirectRreadCard(int port, int baud, unsigned int address, unsigned char* data);
/* data[0] first block, data[1] count 1..5, then count * 16 bytes. */
int DirectWriteCard(int port, int baud, unsigned int address, unsigned char* data);
/* data[0] block, data[1..4] operand, least significant byte first. */
int DirectPlusValue(int port, int baud, unsigned int address, unsigned char* data);
int DirectSubValue(int port, int baud, unsigned int address, unsigned char* data);
int DirectInitValue(int port, int baud, unsigned int address, unsigned char* data);
/* in: data[0] block; out: data[0..3] the value, least significant byte first. */
int DirectReadValue(int port, int baud, unsigned int address, unsigned char* data);
/* Card initialisation: sends data[1..16]. */
int CardInitialization(int port, int baud, unsigned int address, unsigned char* data);
/* Card initialisation variants: 0x00 then data[1..16]; data[0] then data[2..17]. */
int CardInitOneFour(int port, int baud, unsigned int address, unsigned char* data);
int CardInitFreeSerion(int port, int baud, unsigned int address, unsigned char* data);
/* out: data[0..4] the card's serial number. */
int CardSerialNumber(int port, int baud, unsigned int address, unsigned char* data);

#ifdef __cplusplus
}
#endif

#endif /* CORVASH_CORVASH_H */
