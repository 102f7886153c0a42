#pragma once
// The start-up upgrade: brings the database of an older installation up to the current
// layout. Idempotent; every step is one transaction, so a failing step leaves nothing
// half-applied and raises DbError.

#include "core/database.h"

#include <QSqlDatabase>

inline constexpr const char* kSysInfoFileName = "SysInfo.ini";

// Drops leftover scratch tables: every table whose trimmed name contains "temp" (lower case),
// except "lssjtemp".
void PurgeTempTables(const QSqlDatabase& connection = DM_main().acn);

// The first part: blacklist repair, TimeFee and CardType, the systemset/ryxx/lssj columns,
// the Data folder, the zjlb row "充次交费", the one-time refund correction (SysInfo.ini).
void UpgradeSchema(const QSqlDatabase& connection = DM_main().acn);

// The second part: lssjtemp, the record keys of both record tables and the wireless/GPRS
// columns of systemset.
void UpgradeSchema2(const QSqlDatabase& connection = DM_main().acn);

// PurgeTempTables, UpgradeSchema, UpgradeSchema2 in this order.
void RunStartupUpgrade(const QSqlDatabase& connection = DM_main().acn);
