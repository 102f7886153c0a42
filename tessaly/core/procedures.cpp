/*
 * Two single statements on the given connection: a delete over a half-open day range from lssj or
 * log, and an update of the company fields.
 */
#include "core/procedures.h"

#include "core/query.h"

void Dellssjorlog(const QDate& day, const QDate& nextDay, DayRows which, const QSqlDatabase& connection) {
  const QString sql = which == DayRows::Records ? QStringLiteral("DELETE FROM lssj WHERE xfsj >= ? AND xfsj < ?")
                                                : QStringLiteral("DELETE FROM log WHERE sjrq >= ? AND sjrq < ?");
  ExecCommand(connection, sql, {day, nextDay});
}

void cguserinfo(const QString& name, const QString& telephone, const QString& address,
                const QSqlDatabase& connection) {
  // There is no WHERE clause, so every row of systemset gets the three values, bound in the order
  // name, telephone, address.
  ExecCommand(connection,
              QStringLiteral("UPDATE systemset SET companyname = ?, companyaddress = ?, companyemail = ?"),
              {name, telephone, address});
}
