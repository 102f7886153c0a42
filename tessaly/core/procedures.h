#pragma once
// Routines that the database of the original installation kept as stored procedures.

#include "core/database.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// Which rows Dellssjorlog deletes.
enum class DayRows { Records = 0, LogRows = 1 };

// Deletes the record rows (lssj, xfsj) or the operation-log rows (log, sjrq) with a time from
// `day` inclusive to `nextDay` exclusive, in one statement.
void Dellssjorlog(const QDate& day, const QDate& nextDay, DayRows which,
                  const QSqlDatabase& connection = DM_main().acn);

// Stores the company details in the systemset row: companyname := name,
// companyaddress := telephone, companyemail := address.
void cguserinfo(const QString& name, const QString& telephone, const QString& address,
                const QSqlDatabase& connection = DM_main().acn);
