#pragma once
// Every difference between the SQL of SQLite and of PostgreSQL lives here. Statements are
// otherwise written once, in SQL that both back ends run, with "?" placeholders for values.

#include "core/backend.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

enum class DatePart { Year, Month, Day, Hour, Minute, Second };

// Whether a snapshot table outlives the connection.
enum class TableLifetime {
  Permanent,   // visible to every connection
  Temporary,   // private to the connection that made it, dropped when it closes
};

class Dialect {
 public:
  explicit Dialect(Backend backend) : backend_(backend) {}
  explicit Dialect(const QSqlDatabase& connection);

  Backend backend() const { return backend_; }

  // " LIMIT n" to append to a SELECT (in place of TOP n).
  QString Limit(int rows) const;
  // The parts joined by the string concatenation operator.
  QString Concat(const QStringList& parts) const;
  // The case-insensitive LIKE operator ("LIKE" on SQLite, "ILIKE" on PostgreSQL).
  QString LikeNoCase() const;

  // An integer part of a date-time expression.
  QString Part(DatePart part, const QString& expression) const;
  // Text keys of a date-time expression: "yyyy-MM-dd", "yyyy-MM", "HH:mm:ss".
  QString DayKey(const QString& expression) const;
  QString MonthKey(const QString& expression) const;
  QString TimeOfDay(const QString& expression) const;
  // What the summaries group and compare by, in each back end's cheapest form: the day and
  // the month of a date-time (PostgreSQL: a date and a timestamp; SQLite: the text keys),
  // and its time of day compared with `TimeValue()`, a time bound as "HH:mm:ss" (PostgreSQL
  // compares times, SQLite the fixed-width text of its stored times). Read keys with
  // `DateKeyText`.
  QString DayOf(const QString& expression) const;
  QString MonthOf(const QString& expression) const;
  QString TimeOf(const QString& expression) const;
  QString TimeValue() const;
  // A text column in a form no index answers (SQLite "+column", PostgreSQL "(column || '')"),
  // so that a condition on it never makes the planner leave the index of the order.
  QString Unindexed(const QString& column) const;

  // The text expression as an integer, and an integer expression as text.
  QString ToInteger(const QString& expression) const;
  QString ToText(const QString& expression) const;
  // Length of a text expression without trailing blanks.
  QString TrimmedLength(const QString& expression) const;
  // The last `width` characters of the expression padded on the left with zeros
  // (a number written as "000123").
  QString ZeroPadded(const QString& expression, int width) const;

  // "SELECT ... INTO table": creates `table` from a SELECT (snapshot tables of the reports;
  // Temporary keeps them private to the connection).
  QString SelectInto(const QString& table, const QString& select,
                     TableLifetime lifetime = TableLifetime::Permanent) const;
  // Empties a table.
  QString Truncate(const QString& table) const;

  // The column type of this back end for a type as the program names it: "int", "smallint",
  // "tinyint", "bit", "money", "float", "datetime", "varchar(n)", "nvarchar(n)", "char(n)",
  // "nchar(n)", "text". Throws DbError for anything else.
  QString ColumnType(const QString& programType) const;

  // A SELECT returning one column, the names of the database's own tables plus the
  // temporary tables of this connection (system tables excluded).
  QString TableListSql() const;

  // A SELECT with two values, a table and a column name (any case), returning one row with
  // the column's declared type as text ("VARCHAR(50)", "character varying(50)"), or no row
  // when the table has no such column.
  QString ColumnTypeSql() const;

  // A SELECT returning one column, the names of the indexes of the database's own tables, in
  // lower case.
  QString IndexListSql() const;

  // A condition: the text expression, without surrounding blanks, is a whole number of 1 to
  // maxDigits decimal digits (so that ToInteger can read it).
  QString IsDigits(const QString& expression, int maxDigits) const;

  // The statements that give the planner fresh statistics of the tables named (the database's
  // own; PostgreSQL would otherwise warn about every system catalogue it may not analyse).
  // SQLite samples each index rather than reading it whole, so that this stays quick on a
  // large database.
  QStringList RefreshStatisticsSql(const QStringList& tables) const;

  // The exact sum of a money expression over the rows, as an integer count of ten-thousandths
  // of a yuan (NULL over no row). SQLite keeps NUMERIC values as binary floating point, so
  // each value is rounded to whole ten-thousandths before it is added; PostgreSQL adds its
  // NUMERIC values exactly.
  QString MoneySum(const QString& expression) const;

  // The identifier in double quotes, exactly as spelled.
  static QString Quoted(const QString& identifier);

 private:
  Backend backend_;
};

// The back end of an open connection.
Backend BackendOf(const QSqlDatabase& connection);
