/*
 * Turns each SQL difference between SQLite and PostgreSQL into a text fragment or statement that
 * callers splice into otherwise shared SQL. The back end is read once from the connection's driver
 * name and stored, and every method branches on it. Values stay as "?" placeholders that the
 * caller binds. On SQLite the day, month and time keys slice characters 1–10, 1–7 and 12–19 of the
 * stored date-time text.
 */
#include "core/dialect.h"

#include "core/dberror.h"

#include <QRegularExpression>

Dialect::Dialect(const QSqlDatabase& connection) : backend_(BackendOf(connection)) {}

Backend BackendOf(const QSqlDatabase& connection) {
  // Only the QPSQL driver counts as PostgreSQL. Any other driver name is treated as SQLite.
  return connection.driverName() == QLatin1String("QPSQL") ? Backend::PostgreSQL : Backend::SQLite;
}

QString Dialect::Limit(int rows) const { return QStringLiteral(" LIMIT %1").arg(rows); }

QString Dialect::Concat(const QStringList& parts) const { return '(' + parts.join(QStringLiteral(" || ")) + ')'; }

QString Dialect::LikeNoCase() const {
  return backend_ == Backend::PostgreSQL ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
}

QString Dialect::Part(DatePart part, const QString& expression) const {
  // Both tables are indexed by the DatePart value, so their order must stay Year, Month, Day,
  // Hour, Minute, Second. For example, Month on SQLite gives CAST(strftime('%m', t) AS INTEGER).
  static const char* const sqliteFormats[] = {"%Y", "%m", "%d", "%H", "%M", "%S"};
  static const char* const postgresFields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
  const int index = static_cast<int>(part);
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral("CAST(EXTRACT(%1 FROM %2) AS INTEGER)").arg(postgresFields[index], expression);
  return QStringLiteral("CAST(strftime('%1', %2) AS INTEGER)").arg(sqliteFormats[index], expression);
}

QString Dialect::DayKey(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(expression);
  // Characters 1 to 10 of text laid out as yyyy-MM-dd HH:mm:ss are the date.
  return QStringLiteral("substr(%1, 1, 10)").arg(expression);
}

QString Dialect::MonthKey(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("to_char(%1, 'YYYY-MM')").arg(expression);
  return QStringLiteral("substr(%1, 1, 7)").arg(expression);
}

QString Dialect::TimeOfDay(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("to_char(%1, 'HH24:MI:SS')").arg(expression);
  // Position 11 is the separator, so the 8 characters from position 12 are HH:mm:ss.
  return QStringLiteral("substr(%1, 12, 8)").arg(expression);
}

QString Dialect::DayOf(const QString& expression) const {
  // On PostgreSQL the grouped value is a date, and for MonthOf a timestamp at the month's start,
  // rather than the text key SQLite yields.
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("CAST(%1 AS DATE)").arg(expression);
  return DayKey(expression);
}

QString Dialect::MonthOf(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("date_trunc('month', %1)").arg(expression);
  return MonthKey(expression);
}

QString Dialect::TimeOf(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("CAST(%1 AS TIME)").arg(expression);
  return TimeOfDay(expression);
}

QString Dialect::TimeValue() const {
  // The cast makes PostgreSQL compare the bound HH:mm:ss text as a time, while SQLite compares
  // text against text.
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("CAST(? AS TIME)");
  return QStringLiteral("?");
}

QString Dialect::Unindexed(const QString& column) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("(%1 || '')").arg(column);
  return QStringLiteral("+") + column;
}

QString Dialect::ToInteger(const QString& expression) const {
  // TRIM comes first so padded text such as " 42 " converts. IsDigits is the condition that the
  // text really is a number.
  return QStringLiteral("CAST(TRIM(%1) AS INTEGER)").arg(expression);
}

QString Dialect::ToText(const QString& expression) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("CAST(%1 AS VARCHAR)").arg(expression);
  return QStringLiteral("CAST(%1 AS TEXT)").arg(expression);
}

QString Dialect::TrimmedLength(const QString& expression) const {
  return QStringLiteral("length(rtrim(%1))").arg(expression);
}

QString Dialect::ZeroPadded(const QString& expression, int width) const {
  // With width 6 and value 123, zeros '000000' plus '123' gives '000000123', whose last six
  // characters are '000123'. A longer value loses its leading digits: 1234567 gives '234567'.
  const QString zeros = QStringLiteral("'%1'").arg(QString(width, '0'));
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral("RIGHT(%1 || %2, %3)").arg(zeros, ToText(expression)).arg(width);
  return QStringLiteral("substr(%1 || %2, -%3)").arg(zeros, ToText(expression)).arg(width);
}

QString Dialect::SelectInto(const QString& table, const QString& select, TableLifetime lifetime) const {
  // Both back ends use CREATE TABLE ... AS SELECT, which creates and fills the table in one
  // statement.
  const QString kind = lifetime == TableLifetime::Temporary ? QStringLiteral("CREATE TEMPORARY TABLE ")
                                                            : QStringLiteral("CREATE TABLE ");
  return kind + table + QStringLiteral(" AS ") + select;
}

QString Dialect::MoneySum(const QString& expression) const {
  // PostgreSQL adds NUMERIC values exactly.
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("CAST(SUM(%1) * 10000 AS BIGINT)").arg(expression);
  // Each value is scaled and rounded before summing: 0.1 and 0.2 become 1000 and 2000, summing to
  // exactly 3000.
  return QStringLiteral("SUM(CAST(ROUND((%1)*10000) AS INTEGER))").arg(expression);
}

QString Dialect::Truncate(const QString& table) const {
  if (backend_ == Backend::PostgreSQL) return QStringLiteral("TRUNCATE TABLE ") + table;
  // SQLite has no TRUNCATE statement, so every row is deleted instead.
  return QStringLiteral("DELETE FROM ") + table;
}

QString Dialect::ColumnType(const QString& programType) const {
  // Captures the kind and a width of one to four digits, ignoring case and blanks. "NChar( 10 )"
  // yields width 10, while "varchar(max)" or a five-digit width matches nothing.
  static const QRegularExpression sized(QStringLiteral("^\\s*(n?varchar|n?char)\\s*\\(\\s*(\\d{1,4})\\s*\\)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QString type = programType.trimmed().toLower();
  const bool postgres = backend_ == Backend::PostgreSQL;
  // The plain names are compared trimmed and lower-cased, so "Money " maps to NUMERIC(19,4).
  if (type == "int" || type == "integer") return QStringLiteral("INTEGER");
  if (type == "smallint" || type == "tinyint" || type == "bit") return QStringLiteral("SMALLINT");
  if (type == "money") return QStringLiteral("NUMERIC(19,4)");
  if (type == "float" || type == "real") return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
  if (type == "datetime") return postgres ? QStringLiteral("TIMESTAMP(0)") : QStringLiteral("DATETIME");
  if (type == "text") return QStringLiteral("TEXT");
  const QRegularExpressionMatch match = sized.match(programType);
  if (match.hasMatch()) {
    // Fixed-width kinds become VARCHAR as well: no blank padding on either back end.
    return QStringLiteral("VARCHAR(%1)").arg(match.captured(2).toInt());
  }
  // Any type left over stops the caller with a DbError naming it.
  throw DbError(QStringLiteral("不支持的字段类型：") + programType);
}

QString Dialect::TableListSql() const {
  // Ordinary and partitioned tables ('r', 'p') are listed, from the current schema and from this
  // session's temporary schema.
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral(
        "SELECT c.relname FROM pg_catalog.pg_class c "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relkind IN ('r', 'p') "
        "AND (n.nspname = current_schema() OR n.oid = pg_catalog.pg_my_temp_schema()) "
        "ORDER BY c.relname");
  // The underscore is escaped because LIKE treats it as a wildcard. sqlite_temp_master adds this
  // connection's temporary tables.
  return QStringLiteral(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "UNION ALL "
      "SELECT name FROM sqlite_temp_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "ORDER BY 1");
}

QString Dialect::ColumnTypeSql() const {
  // attnum > 0 skips system columns and attisdropped skips dropped ones. Table and column names
  // are compared lower-cased.
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral(
        "SELECT pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a "
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE lower(c.relname) = lower(?) AND lower(a.attname) = lower(?) "
        "AND a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p') "
        "AND (n.nspname = current_schema() OR n.oid = pg_catalog.pg_my_temp_schema())");
  return QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE");
}

QString Dialect::IndexListSql() const {
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral("SELECT lower(indexname) FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() ORDER BY 1");
  return QStringLiteral(
      "SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY 1");
}

QString Dialect::IsDigits(const QString& expression, int maxDigits) const {
  if (backend_ == Backend::PostgreSQL)
    return QStringLiteral("(TRIM(%1) ~ '^[0-9]{1,%2}$')").arg(expression).arg(maxDigits);
  // Both checks apply to the trimmed text: its length lies in 1..maxDigits and it holds no
  // character outside 0-9. So " 0123 " passes with maxDigits 4 and "12a" fails.
  return QStringLiteral("(length(TRIM(%1)) BETWEEN 1 AND %2 AND TRIM(%1) NOT GLOB '*[^0-9]*')").arg(expression).arg(maxDigits);
}

QStringList Dialect::RefreshStatisticsSql(const QStringList& tables) const {
  if (backend_ == Backend::PostgreSQL) {
    // With no tables PostgreSQL gets no statement, while SQLite always analyses the whole
    // database.
    if (tables.isEmpty()) return {};
    QStringList quoted;
    for (const QString& table : tables) quoted << Quoted(table);
    return {QStringLiteral("ANALYZE ") + quoted.join(QStringLiteral(", "))};
  }
  // The limit is set to 1000 for the ANALYZE, then set back to 0, SQLite's no-limit value.
  return {QStringLiteral("PRAGMA analysis_limit = 1000"), QStringLiteral("ANALYZE"), QStringLiteral("PRAGMA analysis_limit = 0")};
}

QString Dialect::Quoted(const QString& identifier) {
  QString inner = identifier;
  // Embedded double quotes are doubled: a"b becomes "a""b".
  inner.replace('"', QStringLiteral("\"\""));
  return '"' + inner + '"';
}
