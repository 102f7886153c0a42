#pragma once
// The cancelled-card report "注销卡信息" (rptzx): every row of zx with the sums of the
// refunded balances and deposits.
#include <QDate>
#include <QString>

#include <optional>

#include "ui/reportlayer.h"

// The report over "select * from zx"; nothing when zx has no row. A database error
// passes to the caller as DbError.
std::optional<TableReport> CancelledCardReport(const QString& operatorName, const QString& companyName,
                                               const QDate& printDate);
