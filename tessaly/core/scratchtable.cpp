/*
 * Keeps a list of rows in a temporary table of the connection and reads them back in the order
 * written. WriteScratchTable, inside one transaction, drops the table, creates it with a leading
 * integer sequence column that numbers the rows from 1, and fills it by COPY on PostgreSQL or by
 * multi-row INSERTs otherwise. ReadScratchTable selects the given columns ordered by that
 * sequence, and DropScratchTable removes the table. Reading must name the columns as they were
 * written, since values are matched to columns by position and converted by each column's declared
 * type.
 */
#include "core/scratchtable.h"

#include <QSqlError>
#include <algorithm>
#include <QSqlQuery>

#include "core/dialect.h"
#include "core/rowcursor.h"
#include "core/query.h"

namespace {

// The names in the order given, which is the order of each row's values and of the fields
// ReadScratchTable reads.
QString QuotedColumns(const QList<ScratchColumn>& columns)
{
    QStringList names;
    for (const ScratchColumn& column : columns)
        names << Dialect::Quoted(column.name);
    return names.join(QStringLiteral(", "));
}

// The table in the connection's temporary schema, so that a permanent table of that name
// (left by an older program) is never the one replaced, read or dropped.
QString TemporaryName(const QSqlDatabase& connection, const QString& table)
{
    const QString schema = Dialect(connection).backend() == Backend::PostgreSQL ? QStringLiteral("pg_temp.")
                                                                                : QStringLiteral("temp.");
    return schema + Dialect::Quoted(table);
}

// Compares the declared type ignoring case and surrounding spaces: " Money " counts, "money(10)"
// does not.
bool IsMoney(const ScratchColumn& column)
{
    return column.type.trimmed().compare(QStringLiteral("money"), Qt::CaseInsensitive) == 0;
}

bool IsInteger(const ScratchColumn& column)
{
    return column.type.trimmed().compare(QStringLiteral("int"), Qt::CaseInsensitive) == 0;
}

// Begins a transaction on the connection and rolls it back unless committed. A plain BEGIN:
// writing temporary tables needs no lock on the shared database.
class TempTransaction {
public:
    explicit TempTransaction(const QSqlDatabase& connection)
        : connection_(connection)
    {
        if (!connection_.transaction())
            throw DbError(QStringLiteral("无法开始事务：") + connection_.lastError().text());
    }
    // An exception before Commit undoes the DROP, the CREATE and any rows together.
    ~TempTransaction()
    {
        if (open_)
            connection_.rollback();
    }
    // open_ is cleared before committing, so after a failed commit the destructor does not roll
    // back a second time.
    void Commit()
    {
        open_ = false;
        if (!connection_.commit()) {
            const QString why = connection_.lastError().text();
            connection_.rollback();
            throw DbError(QStringLiteral("无法提交事务：") + why);
        }
    }

private:
    QSqlDatabase connection_;
    bool open_ = true;
};

} // namespace

void WriteScratchTable(const QSqlDatabase& connection, const QString& table, const QList<ScratchColumn>& columns,
                       const QList<QVariantList>& rows)
{
    const Dialect dialect(connection);
    const QString name = TemporaryName(connection, table);
    // The sequence column comes first, so each row's values are bound after its number.
    QStringList definitions{Dialect::Quoted(QString::fromLatin1(kScratchSequenceColumn)) + QStringLiteral(" INTEGER")};
    for (const ScratchColumn& column : columns)
        definitions << Dialect::Quoted(column.name) + QLatin1Char(' ') + dialect.ColumnType(column.type);
    QStringList marks{QStringLiteral("?")};
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString oneRow = QStringLiteral("(") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    // On SQLite rows go in by multi-row INSERTs, each within SQLite's oldest limit of 999
    // values; on PostgreSQL by COPY.
    const int rowsPerInsert = std::max(1, 999 / int(marks.size()));

    TempTransaction transaction(connection);
    ExecCommand(connection, QStringLiteral("DROP TABLE IF EXISTS ") + name);
    // CREATE TEMPORARY places the table in the temporary schema, where the qualified name used by
    // DROP, INSERT and COPY finds it.
    ExecCommand(connection, QStringLiteral("CREATE TEMPORARY TABLE ") + Dialect::Quoted(table) + QStringLiteral(" (")
                                + definitions.join(QStringLiteral(", ")) + QStringLiteral(")"));
    // Both branches number rows from 1: COPY's first field is row + 1, and the INSERTs count with
    // ++sequence.
    if (dialect.backend() == Backend::PostgreSQL) {
        // COPY: a result of 5 000 accounts took some 100 ms in 76 INSERTs, where the
        // summary's own statement took about as long.
        PgCopyRows(connection,
                   QStringLiteral("COPY ") + name + QStringLiteral(" (")
                       + Dialect::Quoted(QString::fromLatin1(kScratchSequenceColumn)) + QStringLiteral(", ")
                       + QuotedColumns(columns) + QStringLiteral(") FROM STDIN"),
                   rows, [](qsizetype row) { return QVariant(int(row + 1)); });
    } else {
        const QString head = QStringLiteral("INSERT INTO ") + name + QStringLiteral(" (")
                             + Dialect::Quoted(QString::fromLatin1(kScratchSequenceColumn)) + QStringLiteral(", ")
                             + QuotedColumns(columns) + QStringLiteral(") VALUES ");
        PreparedStatementsByRows inserts(
            connection, [&](int count) { return head + QStringList(count, oneRow).join(QStringLiteral(", ")); });
        int sequence = 0;
        // Example: with 4 columns each row binds 5 values, so 999 / 5 = 199 rows go in each
        // INSERT; 450 rows go as 199, 199 and 52, the last by the statement inserts.For gives for
        // 52 rows.
        for (qsizetype first = 0; first < rows.size(); first += rowsPerInsert) {
            const int count = int(std::min<qsizetype>(rowsPerInsert, rows.size() - first));
            SqlValues values;
            for (qsizetype r = first; r < first + count; ++r) {
                values.append(++sequence);
                values.append(rows[r]);
            }
            inserts.For(count).Run(values);
        }
    }
    transaction.Commit();
}

// Null money and int values stay invalid QVariants; any other column comes back as trimmed text, a
// NULL as an empty string.
ScratchRows ReadScratchTable(const QSqlDatabase& connection, const QString& table,
                             const QList<ScratchColumn>& columns)
{
    ScratchRows result;
    for (const ScratchColumn& column : columns)
        result.columns << column.name;
    QSqlQuery query = NewQuery(connection);
    query.setForwardOnly(true);
    RunSQL(query,
           QStringLiteral("SELECT ") + QuotedColumns(columns) + QStringLiteral(" FROM ") + TemporaryName(connection, table)
               + QStringLiteral(" ORDER BY ") + Dialect::Quoted(QString::fromLatin1(kScratchSequenceColumn)),
           true);
    while (query.next()) {
        QVariantList row;
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant value = query.value(c);
            if (IsMoney(columns[c]))
                row << (value.isNull() ? QVariant() : QVariant(Money::FromSql(value)));
            else if (IsInteger(columns[c]))
                row << (value.isNull() ? QVariant() : QVariant(value.toLongLong()));
            else
                row << value.toString().trimmed();
        }
        result.rows << row;
    }
    query.finish();
    return result;
}

void DropScratchTable(const QSqlDatabase& connection, const QString& table)
{
    ExecCommand(connection, QStringLiteral("DROP TABLE IF EXISTS ") + TemporaryName(connection, table));
}
