/*
 * Reads and updates the rows of the discount, menu and time-fee tables through the program's query
 * helpers. The reads trim text fields and turn money columns into Money through MoneyValue. The
 * updates change rows by key and never add a row. Only the time-fee save touches two tables, so it
 * alone holds a transaction.
 */
#include "terminals/settingtables.h"

#include <QSqlQuery>

#include "core/query.h"
#include "core/transaction.h"

namespace {
// The stored form of a flag: -1 for true, 0 for false.
int StoredFlag(bool on) { return on ? -1 : 0; }
// Any nonzero value reads as true, so both the -1 that StoredFlag writes and a stored 1 count as
// set.
bool FlagValue(const QSqlQuery& query, int field) { return query.value(field).toInt() != 0; }
}  // namespace

std::vector<DiscountRow> ReadDiscounts()
{
    QSqlQuery qryzk = NewDMQuery();
    RunSQL(qryzk, QStringLiteral("SELECT UserGB, Discount FROM DiscountInfo ORDER BY UserGB"), true);
    std::vector<DiscountRow> rows;
    while (qryzk.next())
        rows.push_back({qryzk.value(0).toString().trimmed(), qryzk.value(1).toInt()});
    return rows;
}

void SaveDiscount(const QString& level, int perMille)
{
    // The number of changed rows is not looked at, so a level with no row changes nothing and
    // raises nothing here.
    ExecCommand(QStringLiteral("UPDATE DiscountInfo SET Discount = ? WHERE UserGB = ?"), {perMille, level});
}

std::vector<MenuItem> ReadMenu()
{
    QSqlQuery qrycd = NewDMQuery();
    RunSQL(qrycd, QStringLiteral("SELECT menuNO, menuNAME, menuprice FROM menu ORDER BY menuNO"), true);
    std::vector<MenuItem> items;
    while (qrycd.next())
        items.push_back({qrycd.value(0).toInt(), qrycd.value(1).toString().trimmed(), MoneyValue(qrycd, 2)});
    return items;
}

void SaveMenuItem(int number, const QString& name, const Money& price)
{
    ExecCommand(QStringLiteral("UPDATE menu SET menuNAME = ?, menuprice = ? WHERE menuNO = ?"), {name, price, number});
}

std::vector<TimeFeeRow> ReadTimeFees()
{
    QSqlQuery qryTimeFee = NewDMQuery();
    // This is an inner join, so an ID present in only one of the two tables is left out of the
    // list.
    RunSQL(qryTimeFee,
           QStringLiteral("SELECT A.ID, A.TypeName, A.IsDown, A.MaxFee, A.FreeTime, A.FreeTimeIsFee, "
                          "B.FirstHour, B.FirstMinute, B.FirstFee, B.OtherHour, B.OtherMinute, B.OtherFee "
                          "FROM CardType A, TimeFee B WHERE A.ID = B.ID ORDER BY A.ID"),
           true);
    std::vector<TimeFeeRow> rows;
    while (qryTimeFee.next()) {
        TimeFeeRow row;
        row.id = qryTimeFee.value(0).toInt();
        TTimeMoney& r = row.rates;
        r.TypeName = qryTimeFee.value(1).toString().trimmed();
        r.IsDown = FlagValue(qryTimeFee, 2);
        r.MaxFee = MoneyValue(qryTimeFee, 3);
        r.FreeTime = qryTimeFee.value(4).toInt();
        r.FreeTimeIsFee = FlagValue(qryTimeFee, 5);
        r.FirstHour = qryTimeFee.value(6).toInt();
        r.FirstMinute = qryTimeFee.value(7).toInt();
        r.FirstFee = MoneyValue(qryTimeFee, 8);
        r.OtherHour = qryTimeFee.value(9).toInt();
        r.OtherMinute = qryTimeFee.value(10).toInt();
        r.OtherFee = MoneyValue(qryTimeFee, 11);
        rows.push_back(row);
    }
    return rows;
}

void SaveTimeFee(int id, const TTimeMoney& r)
{
    // TimeFee's hours and fees are written first, then CardType's flag and limit columns, both
    // keyed by the same id.
    Transaction transaction;
    ExecCommand(QStringLiteral("UPDATE TimeFee SET FirstHour = ?, FirstMinute = ?, FirstFee = ?, OtherHour = ?, "
                               "OtherMinute = ?, OtherFee = ? WHERE ID = ?"),
                {r.FirstHour, r.FirstMinute, r.FirstFee, r.OtherHour, r.OtherMinute, r.OtherFee, id});
    ExecCommand(QStringLiteral("UPDATE CardType SET IsDown = ?, MaxFee = ?, FreeTime = ?, FreeTimeIsFee = ? WHERE ID = ?"),
                {StoredFlag(r.IsDown), r.MaxFee, r.FreeTime, StoredFlag(r.FreeTimeIsFee), id});
    transaction.Commit();
}
