/*
 * Pellick: the consumption-terminal library.
 *
 * Every function returns 1 for success and 0 for failure. Every buffer is the caller's: a
 * command reads its request data from the buffer and writes the terminal's reply data into it
 * in place, and keeps no pointer after returning. Reply data are written only together with
 * result 1.
 *
 * Choose the link with SetConnectInfo, then run one command; each command opens the link,
 * sends its request up to three times, listens for the reply and closes the link. The link
 * settings are process-wide and the library takes no lock: a caller that uses the library from
 * several threads must hold its own lock around SetConnectInfo and the command that follows.
 *
 * Serial links: port n is "COM" + n, i.e. $TESSALY_COM_DIR/COMn when that variable is set, else
 * /dev/ttyS<n-1>. TCP links: a dotted IPv4 address (no name lookup) and a port.
 *
 * Multi-byte values in the buffers are laid out as the terminal expects (big-endian counts,
 * amounts and card numbers, BCD clocks); the library does not reorder them.
 *
 * Symbol versions: every symbol of this library carries the version PELLICK_1.0. The card
 * reader library also exports a function named SetCwPass (under CORVASH_1.0), and a plain call
 * binds to whichever library the linker or the loader finds first. Call this library's one as
 * PellickSetCwPass (below): it looks up SetCwPass@PELLICK_1.0 by its version, so a program
 * linked with both libraries reaches the terminal whatever the link and load order. (Binding
 * both versions at link time with .symver is not reliable: GNU ld merges two versioned
 * references to one name.) C callers define _GNU_SOURCE for dlvsym; C++ compilers do.
 */
#ifndef PELLICK_PELLICK_H
#define PELLICK_PELLICK_H

#ifndef PELLICK_BUILDING_LIBRARY
#include <dlfcn.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Link ---------------------------------------------------------------------------- */

/* network 0: serial port comPort at baud rate baudOrPort (the stored address is kept).
 * network != 0: TCP to address (dotted IPv4, at most 31 characters) at port baudOrPort (the
 * stored port number is kept). A missing or longer address is stored as none, so TCP commands
 * fail until a valid one is set. Always returns 1. */
int SetConnectInfo(int network, int comPort, const char* address, int baudOrPort);

/* The two CRC bytes of a whole frame (it starts FE FE 02; its L at offsets 4 and 5): *first is
 * the byte sent first. Reads offsets 0 to 5 + L only; returns 0, writing nothing, when the frame
 * does not start FE FE 02 or would not fit in 608 bytes. */
int GetCRC16(const unsigned char* frame, unsigned char* first, unsigned char* second);

/* ---- Readings: reply data written into the buffer -------------------------------------- */
/* A reading reply shorter than the bytes a command returns has the missing bytes zero-filled. */

int GetName(unsigned int terminal, unsigned char* identity);     /* 37 bytes: device identity */
int GetTime(unsigned int terminal, unsigned char* clock);        /* 8 BCD bytes: 20 yy mm dd wd hh mi ss */
int GetMaxRecord(unsigned int terminal, unsigned char* capacity);/* 4 bytes, big-endian */
int GetRecord(unsigned int terminal, unsigned char* counter);    /* in: [0] selector; out: 4 bytes */
int GetStatMoney(unsigned int terminal, unsigned char* total);   /* in: [0] selector; out: 4 bytes */
int GetResult(unsigned int terminal, unsigned char* result);     /* in: 3 bytes; out: 6 bytes */

/* Record batches: a count byte n and n records of 25 bytes. The buffer MUST hold at least 591
 * bytes: a batch takes up to 591. When the terminal has nothing to send, only the first byte
 * is written (0) and the rest of the buffer stays as it was. */
int GetEvent(unsigned int terminal, unsigned char* batch);
int GetDownLoad(unsigned int terminal, unsigned char* batch);    /* in: 4 bytes, records already fetched */

/* ---- Settings: acknowledged by the terminal, nothing written back ---------------------- */
/* The comment gives the number of bytes sent from the buffer. */

int GetIcBreakuser(unsigned int terminal, const unsigned char* cardNo);  /* 3: take off the blacklist */
int GetDataPiont(unsigned int terminal, const unsigned char* count);     /* 4: restore deleted records */
int SetTime(unsigned int terminal, const unsigned char* clock);          /* 8: BCD clock as GetTime */
int SetIcBreakuser(unsigned int terminal, const unsigned char* cardNo);  /* 3: put on the blacklist */
int SetCleBreakuser(unsigned int terminal);                              /* clear the blacklist */
int SetLimitTimeSwitch(unsigned int terminal, const unsigned char* data);/* 1 */
#ifdef PELLICK_BUILDING_LIBRARY
int SetCwPass(unsigned int terminal, const unsigned char* key);          /* 6: card key */
#endif
int SetDeviceId(unsigned int terminal, const unsigned char* data);       /* 1: new terminal number */
int SetCardInterval(unsigned int terminal, const unsigned char* data);   /* 1 */
int SetWorkMode(unsigned int terminal, const unsigned char* data);       /* 1 */
int SetBaudRate(unsigned int terminal, const unsigned char* data);       /* 1 */
int SetSectors(unsigned int terminal, const unsigned char* data);        /* 1 */
int SetLanguage(unsigned int terminal, const unsigned char* data);       /* 1 */
int SetTimeBucket(unsigned int terminal, const unsigned char* data);     /* 8: one meal period */
int SetExpenditure(unsigned int terminal, const unsigned char* data);    /* 5: one period charge */
int SetSale(unsigned int terminal, const unsigned char* data);           /* 3: one discount */
int SetMaxExpenditure(unsigned int terminal, const unsigned char* data); /* 4 */
int SetPrintLogTab(unsigned int terminal, const unsigned char* text);    /* 32: receipt header */
int SetLogTab(unsigned int terminal, const unsigned char* text);         /* 16: screen text */
/* Menus: [0] = n, then n entries of 26 bytes; at most 23 entries (n >= 24 fails, nothing sent). */
int SetMenuMode(unsigned int terminal, const unsigned char* menu);
int SetModeNo(unsigned int terminal, const unsigned char* data);         /* 11: card levels allowed */
int SetCwWork(unsigned int terminal, const unsigned char* data);         /* 1 */
int SetModeNoCard(unsigned int terminal, const unsigned char* data);     /* 1 */
int ClrData(unsigned int terminal);                                      /* erase all records */
int ClrMultiPenData(unsigned int terminal, const unsigned char* count);  /* 4: acknowledge the batch */
int SetLevelSubsidySwitch(unsigned int terminal, const unsigned char* data); /* 1 */
int SetVoiceSelection(unsigned int terminal, const unsigned char* data); /* 1 */
int SetPrintfs(unsigned int terminal, const unsigned char* data);        /* 1 */
int SetLevelSubsidy(unsigned int terminal, const unsigned char* data);   /* 50 */
int SetMealSwitch(unsigned int terminal, const unsigned char* data);     /* 1 */
int SetMealAmount(unsigned int terminal, const unsigned char* menu);     /* menu layout as SetMenuMode */
int SetClearSubsidy(unsigned int terminal, const unsigned char* data);   /* 1 */
int ClearSubsidyTime(unsigned int terminal, const unsigned char* data);  /* 71 */
int SetLevelSubsidyTime(unsigned int terminal, const unsigned char* data); /* 3 */
int SetPoints(unsigned int terminal, const unsigned char* data);         /* 3 */
int SetPointsSwitch(unsigned int terminal, const unsigned char* data);   /* 1 */
int SetPreferenceSwitch(unsigned int terminal, const unsigned char* data); /* 1 */
int SetPreferenceTimes(unsigned int terminal, const unsigned char* data);/* 2 */
int SetPreference(unsigned int terminal, const unsigned char* data);     /* 5 */
int SetResult(unsigned int terminal, const unsigned char* data);         /* 7 */
int SetStartResult(unsigned int terminal, const unsigned char* data);    /* 3 */
int ClrResult(unsigned int terminal);
int DelResult(unsigned int terminal, const unsigned char* data);         /* 3 */
int SetTimeBasedBilling(unsigned int terminal, const unsigned char* data); /* 14: fee rates of one card type */
int SetSSID(unsigned int terminal, const unsigned char* ssid);           /* 32 */
int SetKEY(unsigned int terminal, const unsigned char* key);             /* 63 */
int SetLimitAmountSwitch(unsigned int terminal, const unsigned char* data); /* 1 */
/* Wireless parameters: [0] type, [1] = n, then n + 2 bytes (n + 4 bytes sent). */
int SetGPRSParam(unsigned int terminal, const unsigned char* data);
int SetHanZiLib(unsigned int terminal, const unsigned char* data);       /* 514 */
int SetFTHanZiLib(unsigned int terminal, const unsigned char* data);     /* 514 */
int SetEquipmentSer(unsigned int terminal, const unsigned char* serial); /* 16 */

#ifndef PELLICK_BUILDING_LIBRARY
/* The terminal's SetCwPass (6 bytes: card key), found by its version PELLICK_1.0. Returns 0
 * like a failed command when the library is not loaded. */
static inline int PellickSetCwPass(unsigned int terminal, const unsigned char* key) {
  typedef int (*PellickSetCwPassFunction)(unsigned int, const unsigned char*);
  PellickSetCwPassFunction function =
      (PellickSetCwPassFunction)dlvsym(RTLD_DEFAULT, "SetCwPass", "PELLICK_1.0");
  return function != 0 ? function(terminal, key) : 0;
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* PELLICK_PELLICK_H */
