#pragma once
// The personnel import's rows: each data row of a sheet becomes one account without card
// (state 0) with its deposit and, for money cards, its prepaid balance recorded in lssj. A row
// is checked, then written in one transaction (the account and its record rows); a department
// the row names and no level of the tree holds is added to the departments first and stays.
#include <QDate>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "core/money.h"

// What one import applies to every row. Column numbers count from 1; 0 means none.
struct ImportSettings {
    int departmentColumn = 1;
    int personNoColumn = 2;
    int nameColumn = 3;
    int cardNoColumn = 4;
    int balanceColumn = 0;   // prepaid balance (money card) or top-up count (count card)
    int depositColumn = 0;
    QString cardKind;        // "计费卡" or "计次卡"
    QString level;           // "A".."J", "K" for a count card
    Money dailyLimit;        // LimitMoney (counts on a count card)
    QDate validity;          // LimitTime
    Money kept;              // blje (counts on a count card)
    QString cardPassword;    // password
    QString operatorName;    // sky of the record rows
};

// The highest column a setting names.
int HighestColumn(const ImportSettings& settings);

// A row that stops the whole import, as a database failure does: a text longer than its
// column. Checked before the database on every back end (PostgreSQL would refuse the text,
// SQLite store it whole).
class ImportStopped : public std::runtime_error {
public:
    explicit ImportStopped(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// Imports one data row (cells in sheet order; `sheetRow` counts the sheet's rows from 1, the
// titles being row 1). Returns the refusal shown to the operator, or an empty text when the
// account was written. A database failure passes to the caller as DbError (the row's
// transaction is rolled back), a text too long for its column as ImportStopped.
QString ImportPersonRow(const ImportSettings& settings, const QStringList& cells, int sheetRow);
