#pragma once
// Lookups many forms need: the next account identifier and card number, and the
// link of a terminal from the terminal register (jhsz).
#include "core/database.h"

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

// Raised when a stored value cannot be read as the number it must be (a card
// number or a COM port); the message names the value and where it lies.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The highest ryid plus 1; 1 when there is no account.
int NextPersonId(const QSqlDatabase& connection = DM_main().acn);

// The highest card number of the accounts and of the numbers held by unfinished card writes
// (CardOps.HeldNo) plus 1, six digits ("000001" when there is none); empty when the highest is 999999, since card numbers have six digits.
// Raises ConversionError when the highest card number is not a number.
QString NextCardNo(const QSqlDatabase& connection = DM_main().acn);

// Whether an account carries the card number (ryxx.rfkh).
bool AccountCarriesCardNo(const QString& cardNo, const QSqlDatabase& connection = DM_main().acn);

// How a terminal is linked (jhsz.NetType).
enum NetType { NetSerial = 0, NetTcp = 1, NetWireless = 2 };

// The terminal's register row is found by its number written with three digits.
// A terminal without a row, or with an unknown link text, counts as serial.
int GetNetType(int terminal, const QSqlDatabase& connection = DM_main().acn);

// The COM port number of a serial terminal ("COM3" gives 3). Raises
// ConversionError when NetNo is not "COM" followed by digits, or the terminal
// has no row.
int GetComPort(int terminal, const QSqlDatabase& connection = DM_main().acn);

// The trimmed NetNo of the terminal (its IP address for TCP and wireless
// links); empty when the terminal has no row.
QString GetNetAddr(int terminal, const QSqlDatabase& connection = DM_main().acn);
