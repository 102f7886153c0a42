#pragma once
// The shared query helpers. Every SQL value is a bound parameter: the helpers take the SQL
// text with "?" placeholders and the list of values, in order. Values may be QString, integer,
// bool, Money, QDateTime (sent as "yyyy-MM-dd HH:mm:ss"), QDate (sent as
// "yyyy-MM-dd 00:00:00") or a null QVariant. A database error throws DbError.
//
// Each helper has a form on DM_main().acn and a form taking the connection to use (the
// collection thread passes its own).

#include "core/database.h"
#include "core/dberror.h"
#include "core/money.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

using SqlValues = QList<QVariant>;

// A value as it is bound on the back end: date-times as canonical text, Money as exact
// decimal text on PostgreSQL and as a double (NUMERIC affinity stores it as REAL anyway) on
// SQLite, bool as 1 or 0, an invalid value as a NULL text.
QVariant SqlValue(const QVariant& value, Backend backend);

// A fresh, closed query on the connection (numbers read exactly: NUMERIC as text on
// PostgreSQL, see Money::FromSql).
QSqlQuery NewQuery(const QSqlDatabase& connection);
// NewQuery on DM_main().acn.
QSqlQuery NewDMQuery();
// A fresh query on DM_main().acn for statements.
QSqlQuery NewCommand();

// Closes the query, loads the text with its values, then opens it (open = true) or executes
// it and leaves it closed (open = false).
void RunSQL(QSqlQuery& query, const QString& sql, bool open, const SqlValues& values = {});
// Closes the query and loads the text with its values; mode 1: open; mode 2: execute, then
// close; any other mode: only load (the query stays closed, ready for exec()).
void RunSQL2(QSqlQuery& query, const QString& sql, int mode, const SqlValues& values = {});

// Executes one statement on a fresh query; returns the number of rows affected.
int ExecCommand(const QString& sql, const SqlValues& values = {});
int ExecCommand(const QSqlDatabase& connection, const QString& sql, const SqlValues& values = {});

// The first field of the first row, trimmed; empty when there is no row or it is NULL.
QString QueryScalar(const QString& sql, const SqlValues& values = {});
QString QueryScalar(const QSqlDatabase& connection, const QString& sql, const SqlValues& values = {});

// True when the SELECT returns no row.
bool IsQueryEmpty(const QString& sql, const SqlValues& values = {});
bool IsQueryEmpty(const QSqlDatabase& connection, const QString& sql, const SqlValues& values = {});

// The first field of the last row delivered, as an integer, plus 1; 1 when there is no row.
int NextId(const QString& sql, const SqlValues& values = {});
int NextId(const QSqlDatabase& connection, const QString& sql, const SqlValues& values = {});

// The names of the database's tables and of this connection's temporary tables.
QStringList TableNames(const QSqlDatabase& connection);

// The names of the indexes of the database's own tables, in lower case.
QStringList IndexNames(const QSqlDatabase& connection);

// Gives the planner fresh statistics of every table (after many rows were written or indexes
// were added).
void RefreshStatistics(const QSqlDatabase& connection);

// The index just past a quoted text ('...' or "...") or comment (-- or /* */) of SQL text
// starting at `i`, or `i` when none starts there.
qsizetype SkipQuotedOrComment(const QString& text, qsizetype i);

// Table and column names cannot be bound: the schema helpers accept only plain identifiers
// (letters, digits, '_', not starting with a digit) and throw DbError for anything else.
bool IsPlainIdentifier(const QString& name);

// True when the table exists (any case).
bool TableExists(const QString& table);
bool TableExists(const QSqlDatabase& connection, const QString& table);

// True when the table has the column (any case). A missing table throws DbError.
bool ColumnExists(const QString& table, const QString& column);
bool ColumnExists(const QSqlDatabase& connection, const QString& table, const QString& column);

// How many characters a text column holds: n of CHAR(n), VARCHAR(n) and their N forms as the
// database declares the column; 0 for text without a limit and for columns of other types.
// A missing table or column throws DbError.
int TextColumnSize(const QString& table, const QString& column);
int TextColumnSize(const QSqlDatabase& connection, const QString& table, const QString& column);

// Adds the column unless it exists. The type is named as the program names it ("int", "bit",
// "varchar(50)", "money", ...; see Dialect::ColumnType).
void AddColumn(const QString& table, const QString& column, const QString& type);
void AddColumn(const QSqlDatabase& connection, const QString& table, const QString& column,
               const QString& type);

// Drops the table when it exists.
void DropTableIfExists(const QString& table);
void DropTableIfExists(const QSqlDatabase& connection, const QString& table);

// The reports' scratch-table sweep: drops every table whose name begins with "temp" in any
// case (temp1, TempTab, tempzjkhzrq17), sparing lssjtemp and RepAllMoney.
void DropTempTables();
void DropTempTables(const QSqlDatabase& connection);

// Reading values of a query's current row.
Money MoneyValue(const QSqlQuery& query, int field);
Money MoneyValue(const QSqlQuery& query, const QString& field);
QString TextValue(const QSqlQuery& query, const QString& field);  // trimmed, NULL -> ""

// Binds the values to a prepared query in order (the conversions named above).
void BindValues(QSqlQuery& query, const SqlValues& values);

// A statement prepared once on its connection and run again and again with new values: for
// paths that repeat one statement many times (storing the records of terminal batches).
// Destroy it before its connection is closed. Throws DbError.
class PreparedStatement {
 public:
  PreparedStatement(const QSqlDatabase& connection, const QString& sql);

  // Runs the statement with the values (as many as it has placeholders). A SELECT is then
  // open: read it with Query().next().
  void Run(const SqlValues& values);
  QSqlQuery& Query() { return query_; }
  // Rows changed by the last run of an UPDATE, INSERT or DELETE.
  int RowsAffected() const { return query_.numRowsAffected(); }

 private:
  QString sql_;
  QSqlQuery query_;
};

// Statements that differ only in how many rows of values they carry (a multi-row INSERT, an
// UPDATE from a list of values), each prepared when first needed and kept. `sql` gives the
// text for a number of rows. Destroy it before its connection is closed.
class PreparedStatementsByRows {
 public:
  PreparedStatementsByRows(const QSqlDatabase& connection, std::function<QString(int rows)> sql);
  ~PreparedStatementsByRows();
  PreparedStatement& For(int rows);

 private:
  QSqlDatabase connection_;
  std::function<QString(int rows)> sql_;
  std::map<int, std::unique_ptr<PreparedStatement>> prepared_;
};

// `row` (a parenthesised list of placeholders) `rows` times, separated by commas.
QString RepeatedRows(const QString& row, int rows);
