#pragma once
// The start-up upgrade: brings the database of an older installation up to the current
// layout. Idempotent; every step is one transaction, so a failing step leaves nothing
// half-applied and raises DbError.

#include "core/database.h"

#include <QSqlDatabase>

#include <functional>

inline constexpr const char* kSysInfoFileName = "SysInfo.ini";

// Drops leftover scratch tables: every table whose listed name contains "temp" (lower case),
// except lssjtemp and TempTab (both compared without regard to case). PostgreSQL lists
// unquoted names in lower case, so a hand-made unquoted TEMPX goes there and stays on SQLite.
void PurgeTempTables(const QSqlDatabase& connection = DM_main().acn);

// The first part: blacklist repair, TimeFee and CardType, the systemset/ryxx/lssj columns,
// the Data folder, the zjlb row "充次交费", the indexes of the refund records and the
// one-time refund correction (SysInfo.ini). Blacklist rows that cannot be repaired are
// left alone and named in the log (category tessaly.upgrade).
void UpgradeSchema(const QSqlDatabase& connection = DM_main().acn);

// The second part: lssjtemp, the record keys of both record tables, the unique name indexes
// of the code tables zhiwu, mz and jg (left out, with a log line, while old rows hold a name
// twice) and the wireless/GPRS
// columns of systemset.
void UpgradeSchema2(const QSqlDatabase& connection = DM_main().acn);

// PurgeTempTables, UpgradeSchema, UpgradeSchema2 in this order, one workstation at a time;
// when they added an index, fresh statistics for the planner.
void RunStartupUpgrade(const QSqlDatabase& connection = DM_main().acn);

// What the upgrade is about to do that takes long on a large database (building an index of
// the record tables, refreshing the statistics), as the text the start-up window shows.
// Empty: nothing is told (the default).
using UpgradeProgress = std::function<void(const QString& step)>;
void SetUpgradeProgress(UpgradeProgress progress);

// How the window's thread waits while an index is built: called with a test that answers true
// once the build has ended; it returns when the test does, keeping the windows painted meanwhile.
// Set: each index is built on a connection of its own in a thread of its own (the reading
// thread of WorkerRead) while this waits. Empty (the default): on the upgrade's connection.
using UpgradeWait = std::function<void(const std::function<bool()>& finished)>;
void SetUpgradeWait(UpgradeWait wait);

// The waiting of the start-up window: runs the thread's events (painting, timers; input is held
// back until later) until `finished` answers true, looking every 20 ms.
void WaitRunningEvents(const std::function<bool()>& finished);
