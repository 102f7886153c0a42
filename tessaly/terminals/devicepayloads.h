#pragma once
// The bytes a device-setting command carries behind its command code, built from the values
// the operator typed or the tables hold. Pure functions: no database, no widgets, no terminal.
// Integers are big-endian; amounts are whole fen; dates and times BCD; texts GBK bytes (a cut
// never splits a two-byte character). A value a terminal cannot hold is refused before any
// payload is built: the checks below return the operator's message, the builders assume
// checked values.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/money.h"

// ---- field encodings ----------------------------------------------------------------------
QByteArray Big16(std::uint16_t value);
QByteArray Big32(std::uint32_t value);
// Two decimal digits per byte: 23 -> 0x23.
QByteArray BcdDate(const QDate& date);   // yy MM dd
QByteArray BcdTime(const QTime& time);   // HH mm ss

// An amount typed by the operator ("12.5") in fen when it has at most two decimals and its
// fen value fits a signed 32-bit integer; nothing otherwise.
std::optional<std::int64_t> AmountTextToFen(const QString& text);
// The same for a stored amount.
std::optional<std::int64_t> MoneyToFen(const Money& amount);

// ---- texts --------------------------------------------------------------------------------
// The trimmed text with blanks put in front and behind until it takes `width` GBK bytes (one
// more blank in front for an odd length); an empty text stays empty. The edit shows and the
// database stores this text.
QString CentredCaption(const QString& text, int width);
// The GBK bytes of a (centred) caption cut to `width` at a character boundary and filled up
// with zero bytes; nothing when GBK has no code for one of its characters.
std::optional<QByteArray> CaptionField(const QString& centred, int width);
// The text as typed, filled with blanks (0x20) up to `width` bytes, the first `width` bytes
// (cut at a character boundary, then blank-filled); nothing when GBK lacks a character.
std::optional<QByteArray> BlankPaddedText(const QString& text, int width);
// The device serial number: the trimmed text's GBK bytes when they are exactly 16; nothing
// otherwise (fewer or more bytes, or a character GBK lacks).
inline constexpr int kEquipmentSerialBytes = 16;
std::optional<QByteArray> EquipmentSerialBytes(const QString& text);

// ---- one-value payloads -------------------------------------------------------------------
// "9600" 0, "19200" 1, "38400" 2, "57600" 3, "115200" 4, anything else 0.
std::uint8_t BaudRateCode(const QString& rate);
// The card key: 12 hexadecimal digits taken in pairs; nothing when the text is not exactly 12
// hexadecimal digits.
std::optional<QByteArray> CardKeyBytes(const QString& hexDigits);

// ---- tables of the terminal ---------------------------------------------------------------
// Levels "A".."J" (compared without regard to case), then byte 10 for "计次卡".
QByteArray LevelLimitMask(const QStringList& allowed);

inline constexpr int kLevelCount = 10;  // card levels "A" to "J"

// Byte 0 the carry-over flag, then per level its letter and the clearing time as BCD
// yy MM dd HH mm ss (71 bytes).
QByteArray SubsidyClearTimes(bool carryOver, const std::array<QDateTime, kLevelCount>& clearTimes);
// Per level its letter and the amount in fen, 32-bit (50 bytes).
QByteArray LevelSubsidyAmounts(const std::array<std::int64_t, kLevelCount>& fen);

// 0x40 + sdid, the past-midnight flag (start later than end), start and end as BCD (8 bytes).
QByteArray TimeSlotEntry(int sdid, const QTime& start, const QTime& end);
// The charge letter "A".."H" and the amount in fen, 32-bit (5 bytes).
QByteArray PeriodChargeEntry(char letter, std::int64_t fen);
// The level letter and the discount in per mille, 16-bit (3 bytes).
QByteArray DiscountEntry(char level, std::uint16_t perMille);
// The byte of a card level in DiscountEntry and TimeFeeRate: the first GBK byte of the trimmed
// level text; 0 for an empty level or one GBK cannot write.
char LevelByte(const QString& level);

// One row of the menu table.
struct MenuItem {
    int number = 0;     // menuNO
    QString name;       // menuNAME
    Money price;        // menuprice
};
// 26 bytes: number 16-bit, the trimmed name in GBK cut to 20 bytes and zero-filled, the price
// in fen 32-bit; nothing when GBK lacks a character of the name, the number does not fit 16
// bits or the price is negative or no whole number of fen.
std::optional<QByteArray> MenuEntry(const MenuItem& item);
// The menu cut into frames of at most 20 entries (byte 0 the count), in the items' order;
// nothing when an entry cannot be built. An empty menu gives no frame.
std::optional<std::vector<QByteArray>> MenuFrames(const std::vector<MenuItem>& items);

// One card level's time-based fee rates (the record handed between the fee grid and its
// editing dialog).
struct TTimeMoney {
    QString TypeName;
    bool IsDown = false;
    Money MaxFee;
    int FreeTime = 0;
    bool FreeTimeIsFee = false;
    int FirstHour = 0;
    int FirstMinute = 0;
    Money FirstFee;
    int OtherHour = 0;
    int OtherMinute = 0;
    Money OtherFee;
};
// 14 bytes; flags are sent as 1 or 0.
QByteArray TimeFeeRate(const TTimeMoney& rates);

// Address kind (0 IP, 1 domain name), its length, the address bytes, the port 16-bit.
QByteArray GPRSParams(int kind, const QByteArray& address, std::uint16_t port);

// ---- the one reply the settings read ------------------------------------------------------
// The reply of GetName: bytes 0-10 the device name, 11-16 the software version, 17-36 the
// serial number, each byte shown as one character.
struct DeviceIdentity {
    QString name;
    QString version;
    QString serial;
    QByteArray raw;  // the 37 bytes, for comparing two answers
};
DeviceIdentity DeviceIdentityOf(const QByteArray& reply);

// ---- range checks -------------------------------------------------------------------------
// Each returns the refusal text shown to the operator, or nothing when the value fits.
// The texts, for the checks the form makes itself:
inline constexpr char kAmountFormatRefusal[] = "金额格式错误";
inline constexpr char kFeeRangeRefusal[] = "收费金额必须在0到655.35元之间！";
inline constexpr char kDeviceRangeRefusal[] = "数据超出设备允许范围！";
inline constexpr char kTimeFormatRefusal[] = "错误的时间格式！";
// Behind the label of the field whose text holds a character GBK lacks.
inline constexpr char kUnshowableRefusal[] = "含有设备不能显示的字符！";
// CardPassword not of 12 hexadecimal digits (a wrong key locks every card out).
inline constexpr char kCardKeyRefusal[] = "卡密码格式错误，请在系统设置中重新设置！";

// Fee fields of TimeFeeRate: 0 to 655.35 yuan in whole fen ("金额格式错误" for more than two
// decimals, else the fee-range text).
std::optional<QString> CheckFeeAmount(const Money& amount);
// A whole fee-rate row as the push sends it (amounts, FreeTime 0-255, hours 0-24, minutes
// 0-59), the refusal behind "级别A：".
std::optional<QString> CheckTimeFeeRate(const TTimeMoney& rates);
// Discount 0-1000 per mille: the bare text, and the same behind the row "级别A：".
std::optional<QString> CheckDiscount(int perMille);
std::optional<QString> CheckDiscount(const QString& level, int perMille);
// menuNO 0-65535, menuprice whole fen 0-99999.99, behind "菜单编号70000："; then a name GBK
// cannot hold ("菜单编号12：菜单名称含有设备不能显示的字符！").
std::optional<QString> CheckMenuItem(const MenuItem& item);
