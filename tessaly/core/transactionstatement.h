#pragma once
// The transaction statement "交易信息表": the records of a period summed by group and kind
// (deposits with each deposit kind of zjlb, withdrawals with each withdrawal kind,
// consumption with 正常消费 and 补贴消费) and the totals the accounts hold now. Every
// record of the period counts, those of no account (ryid 0) included; the period runs from
// the first day's midnight to the midnight after the last day, excluded.
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QVariant>

#include <optional>

#include "core/scratchtable.h"
#include "core/summaryrun.h"

// The result table's name and its columns: the row caption, the count, the amount.
inline constexpr const char* kTransactionStatementTable = "RepAllMoney";
QList<ScratchColumn> TransactionStatementColumns();
// The caption column holds this many characters.
inline constexpr int kTransactionCaptionCharacters = 20;

// The statement's rows (caption cut to the column's 20 GBK bytes, count, amount; separator rows hold an empty caption and
// NULLs; a sum over no record is NULL), read on `connection` in grouped passes over the period
// (one on PostgreSQL, one a day on SQLite), `step` called after each. Nothing when `step`
// stopped the run. A database error passes to the caller as DbError.
std::optional<QList<QVariantList>> BuildTransactionStatement(const QSqlDatabase& connection, const QDate& first,
                                                             const QDate& last, const SliceStep& step);
