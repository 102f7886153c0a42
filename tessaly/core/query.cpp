/*
 * Runs SQL through QSqlQuery with bound values and throws StatementError, carrying the driver
 * error and the text, on any failure. Execute and Load close the query first, so a helper can
 * reuse a query. The one-shot helpers build a fresh query with NewQuery and finish writes before
 * returning. SqlValue converts each value for the back end that BackendOfQuery reads from the
 * driver, for both BindValues and PreparedStatement::Run. The schema helpers check names with
 * IsPlainIdentifier before pasting them into SQL, and PreparedStatementsByRows caches one
 * PreparedStatement per row count.
 */
#include "core/query.h"

#include "core/clock.h"
#include "core/dialect.h"
#include "core/reconnection.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace {

[[noreturn]] void ThrowQueryError(const QSqlQuery& query, const QString& sql) {
  throw StatementError(query.lastError(), sql, query.driver());
}

// Loads the text with its values without running it.
void Load(QSqlQuery& query, const QString& sql, const SqlValues& values) {
  query.finish();
  if (!query.prepare(sql)) ThrowQueryError(query, sql);
  BindValues(query, values);
}

// Runs the text. A text without values runs directly: PostgreSQL cannot prepare DDL.
void Execute(QSqlQuery& query, const QString& sql, const SqlValues& values) {
  // Closing first drops any rows a previous text left pending. On SQLite, a statement that is
  // still stepping makes later writes on the connection fail.
  query.finish();
  if (values.isEmpty()) {
    if (!query.exec(sql)) ThrowQueryError(query, sql);
    return;
  }
  Load(query, sql, values);
  if (!query.exec()) ThrowQueryError(query, sql);
}

void RequireIdentifier(const QString& name) {
  if (!IsPlainIdentifier(name)) throw DbError(QStringLiteral("不是有效的表名或字段名：") + name);
}

QSqlQuery OpenOn(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  QSqlQuery query = NewQuery(connection);
  RunSQL(query, sql, true, values);
  return query;
}

Backend BackendOfQuery(const QSqlQuery& query) {
  // Any driver other than PostgreSQL, and a query with no driver at all, counts as SQLite.
  const bool postgres = query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
  return postgres ? Backend::PostgreSQL : Backend::SQLite;
}

}  // namespace

qsizetype SkipQuotedOrComment(const QString& text, qsizetype i) {
  // Expects i to be a valid index of text.
  const QChar c = text[i];
  const qsizetype n = text.size();
  if (c == u'\'' || c == u'"') {
    // Example: at i = 0 in 'a''b', the scan stops at the second quote and returns 3. A call at 3
    // then skips the second quoted part and returns 6. An unclosed quote runs to the end of the
    // text.
    qsizetype j = i + 1;
    while (j < n && text[j] != c) ++j;
    return std::min(j + 1, n);  // a doubled quote is two quoted texts side by side
  }
  if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
    const qsizetype end = text.indexOf(u'\n', i);
    // Returns the index of the newline itself, so the caller still sees the line break. A comment
    // on the last line ends at n.
    return end < 0 ? n : end;
  }
  if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
    const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
    return end < 0 ? n : end + 2;
  }
  return i;
}

QVariant SqlValue(const QVariant& value, Backend backend) {
  // An invalid QVariant becomes a null of type QString, so the driver still binds a typed NULL.
  if (!value.isValid()) return QVariant(QMetaType::fromType<QString>());
  const QMetaType type = value.metaType();
  // Money is a custom type, so it is matched on its metatype before the switch over the built-in
  // ids.
  if (type == QMetaType::fromType<Money>()) {
    const Money money = value.value<Money>();
    return backend == Backend::PostgreSQL ? QVariant(money.ToSqlText()) : QVariant(money.ToDouble());
  }
  switch (type.id()) {
    case QMetaType::QDateTime:
      // A null date-time or date also binds as a null text, not as an empty string.
      return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(DateTimeText(value.toDateTime()));
    case QMetaType::QDate:
      return value.isNull() ? QVariant(QMetaType::fromType<QString>())
                            : QVariant(DateTimeText(value.toDate().startOfDay()));
    case QMetaType::Bool:
      return QVariant(value.toBool() ? 1 : 0);
    default:
      return value;
  }
}

void BindValues(QSqlQuery& query, const SqlValues& values) {
  const Backend backend = BackendOfQuery(query);
  for (const QVariant& value : values) query.addBindValue(SqlValue(value, backend));
}

QSqlQuery NewQuery(const QSqlDatabase& connection) {
  QSqlQuery query(connection);
  query.setNumericalPrecisionPolicy(QSql::HighPrecision);
  return query;
}

QSqlQuery NewDMQuery() { return NewQuery(DM_main().acn); }

QSqlQuery NewCommand() { return NewQuery(DM_main().acn); }

void RunSQL(QSqlQuery& query, const QString& sql, bool open, const SqlValues& values) {
  Execute(query, sql, values);
  if (!open) query.finish();
}

void RunSQL2(QSqlQuery& query, const QString& sql, int mode, const SqlValues& values) {
  if (mode == 1) {
    Execute(query, sql, values);
  } else if (mode == 2) {
    Execute(query, sql, values);
    query.finish();
  } else {
    Load(query, sql, values);
  }
}

int ExecCommand(const QString& sql, const SqlValues& values) { return ExecCommand(DM_main().acn, sql, values); }

int ExecCommand(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  QSqlQuery query = NewQuery(connection);
  Execute(query, sql, values);
  // The count is read before finish(), which releases the statement so it does not stay active on
  // the connection.
  const int affected = query.numRowsAffected();
  query.finish();
  return affected;
}

QString QueryScalar(const QString& sql, const SqlValues& values) { return QueryScalar(DM_main().acn, sql, values); }

QString QueryScalar(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  QSqlQuery query = OpenOn(connection, sql, values);
  if (!query.next()) return QString();
  return query.value(0).toString().trimmed();
}

bool IsQueryEmpty(const QString& sql, const SqlValues& values) { return IsQueryEmpty(DM_main().acn, sql, values); }

bool IsQueryEmpty(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  QSqlQuery query = OpenOn(connection, sql, values);
  return !query.next();
}

int NextId(const QString& sql, const SqlValues& values) { return NextId(DM_main().acn, sql, values); }

int NextId(const QSqlDatabase& connection, const QString& sql, const SqlValues& values) {
  QSqlQuery query = OpenOn(connection, sql, values);
  QVariant last;
  bool any = false;
  // Reads every row and keeps the first field of the last one. For rows 3, 7, 5 the result is 6,
  // so the SELECT's order decides which value counts. A value that is not a number gives toInt 0,
  // and so 1.
  while (query.next()) {
    last = query.value(0);
    any = true;
  }
  if (!any) return 1;
  return last.toString().trimmed().toInt() + 1;
}

QStringList TableNames(const QSqlDatabase& connection) {
  QSqlQuery query = OpenOn(connection, Dialect(connection).TableListSql(), {});
  QStringList names;
  while (query.next()) names << query.value(0).toString();
  return names;
}

QStringList IndexNames(const QSqlDatabase& connection) {
  QSqlQuery query = OpenOn(connection, Dialect(connection).IndexListSql(), {});
  QStringList names;
  while (query.next()) names << query.value(0).toString();
  return names;
}

void RefreshStatistics(const QSqlDatabase& connection) {
  for (const QString& statement : Dialect(connection).RefreshStatisticsSql(TableNames(connection)))
    ExecCommand(connection, statement);
}

bool IsPlainIdentifier(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return pattern.match(name).hasMatch();
}

bool TableExists(const QString& table) { return TableExists(DM_main().acn, table); }

bool TableExists(const QSqlDatabase& connection, const QString& table) {
  const QString wanted = table.trimmed();
  // Only the argument is trimmed before the case-insensitive comparison, so " Ryxx " finds ryxx.
  for (const QString& name : TableNames(connection))
    if (name.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool ColumnExists(const QString& table, const QString& column) { return ColumnExists(DM_main().acn, table, column); }

bool ColumnExists(const QSqlDatabase& connection, const QString& table, const QString& column) {
  RequireIdentifier(table);
  // The table name is pasted into the text, hence the identifier check. The dialect's LIMIT 1
  // keeps the read to at most one row, while the record still lists every column.
  QSqlQuery query = OpenOn(connection, QStringLiteral("SELECT * FROM ") + table + Dialect(connection).Limit(1), {});
  const QSqlRecord record = query.record();
  // The column is trimmed here, but the table is not, so a padded table name fails the identifier
  // check above.
  for (int i = 0; i < record.count(); ++i)
    if (record.fieldName(i).compare(column.trimmed(), Qt::CaseInsensitive) == 0) return true;
  return false;
}

int TextColumnSize(const QString& table, const QString& column) {
  return TextColumnSize(DM_main().acn, table, column);
}

int TextColumnSize(const QSqlDatabase& connection, const QString& table, const QString& column) {
  // Table and column go in as bound values here, so they need no identifier check.
  QSqlQuery query = OpenOn(connection, Dialect(connection).ColumnTypeSql(), {table, column});
  if (!query.next())
    throw MissingColumnError(table, column);
  // Matches CHAR followed by any letters or spaces, then a count in parentheses. VARCHAR(50) gives
  // 50, NVARCHAR(20) matches at CHAR(20) and gives 20, character varying(30) gives 30, and text
  // gives 0.
  static const QRegularExpression sized(QStringLiteral("CHAR[A-Z ]*\\(\\s*(\\d+)\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = sized.match(query.value(0).toString());
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void AddColumn(const QString& table, const QString& column, const QString& type) {
  AddColumn(DM_main().acn, table, column, type);
}

void AddColumn(const QSqlDatabase& connection, const QString& table, const QString& column, const QString& type) {
  RequireIdentifier(table);
  RequireIdentifier(column);
  // Checked first, so a second call on a table that already has the column does nothing instead of
  // running a failing ALTER.
  if (ColumnExists(connection, table, column)) return;
  ExecCommand(connection, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, Dialect(connection).ColumnType(type)));
}

void DropTableIfExists(const QString& table) { DropTableIfExists(DM_main().acn, table); }

void DropTableIfExists(const QSqlDatabase& connection, const QString& table) {
  RequireIdentifier(table);
  if (TableExists(connection, table)) ExecCommand(connection, QStringLiteral("DROP TABLE ") + table);
}

void DropTempTables() { DropTempTables(DM_main().acn); }

void DropTempTables(const QSqlDatabase& connection) {
  for (const QString& name : TableNames(connection))
    if (name.startsWith(QLatin1String("temp"), Qt::CaseInsensitive))
      ExecCommand(connection, QStringLiteral("DROP TABLE ") + Dialect::Quoted(name));
}

Money MoneyValue(const QSqlQuery& query, int field) { return Money::FromSql(query.value(field)); }

Money MoneyValue(const QSqlQuery& query, const QString& field) { return Money::FromSql(query.value(field)); }

QString TextValue(const QSqlQuery& query, const QString& field) { return query.value(field).toString().trimmed(); }

PreparedStatement::PreparedStatement(const QSqlDatabase& connection, const QString& sql)
    : sql_(sql), query_(NewQuery(connection)) {
  // Forward-only: the rows of a SELECT are read once, in order.
  query_.setForwardOnly(true);
  if (!query_.prepare(sql_)) ThrowQueryError(query_, sql_);
}

void PreparedStatement::Run(const SqlValues& values) {
  query_.finish();  // the statement stays prepared
  const Backend backend = BackendOfQuery(query_);
  // Binding by index sets each placeholder for this run directly, whatever the previous run bound.
  for (int i = 0; i < values.size(); ++i) query_.bindValue(i, SqlValue(values[i], backend));
  if (!query_.exec()) ThrowQueryError(query_, sql_);
}

PreparedStatementsByRows::PreparedStatementsByRows(const QSqlDatabase& connection,
                                                   std::function<QString(int rows)> sql)
    : connection_(connection), sql_(std::move(sql)) {}

PreparedStatementsByRows::~PreparedStatementsByRows() = default;

PreparedStatement& PreparedStatementsByRows::For(int rows) {
  // operator[] inserts an empty pointer for a new count. If preparing throws, the entry stays
  // empty and the next call for that count tries again. The map owns each statement, so the
  // returned reference stays valid as long as this object.
  std::unique_ptr<PreparedStatement>& statement = prepared_[rows];
  if (!statement) statement = std::make_unique<PreparedStatement>(connection_, sql_(rows));
  return *statement;
}

QString RepeatedRows(const QString& row, int rows) {
  // Example: RepeatedRows("(?, ?)", 3) gives "(?, ?), (?, ?), (?, ?)". Zero or fewer rows give an
  // empty text.
  QStringList all;
  for (int i = 0; i < rows; ++i) all << row;
  return all.join(QStringLiteral(", "));
}
