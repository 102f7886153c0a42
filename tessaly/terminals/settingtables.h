#pragma once
// The rows of the tables whose contents the terminals keep a copy of: the discount per card
// level (DiscountInfo), the menu (menu) and the time-based fee rates per card level (CardType
// joined with TimeFee). The rows come with the database; the program changes them and never
// adds or deletes one. Every function works on DM_main().acn and throws DbError.
#include <QString>

#include <vector>

#include "terminals/devicepayloads.h"

struct DiscountRow {
    QString level;     // UserGB, trimmed
    int perMille = 0;  // Discount
};

// "select * from DiscountInfo order by UserGB".
std::vector<DiscountRow> ReadDiscounts();
// The level's discount, in per mille.
void SaveDiscount(const QString& level, int perMille);

// "select * from menu order by menuNO"; names trimmed.
std::vector<MenuItem> ReadMenu();
// The item's name and price (the item is known by its number).
void SaveMenuItem(int number, const QString& name, const Money& price);

// One card level's rates as the fee grid holds them: CardType's row joined with TimeFee's by
// ID (CardType's TypeName is the one read).
struct TimeFeeRow {
    int id = 0;
    TTimeMoney rates;
};

// `OpenTimeFeeGrid`: every level in ID order. A flag reads true for any value but 0.
std::vector<TimeFeeRow> ReadTimeFees();
// Both tables' part of one level in one transaction: either both rows change or neither.
// The flags are stored -1 for true and 0 for false.
void SaveTimeFee(int id, const TTimeMoney& rates);
