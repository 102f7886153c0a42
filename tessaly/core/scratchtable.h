#pragma once
// The result tables of the summaries: TEMPORARY tables on the report connection under the
// names the summaries give them (TempTab, TempTabSub, ...). A table keeps its rows in the
// order they were written through a hidden sequence column, whatever the collation of its
// key texts. A run reads first and writes its rows last, in one short transaction that
// replaces the table, so a run stopped halfway leaves the earlier table as it was.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// A column of a result table: its name and its type as the program names it ("int",
// "money", "varchar(20)", see Dialect::ColumnType).
struct ScratchColumn {
    QString name;
    QString type;
};

// A result table as a run builds it before writing it: columns and rows in order.
struct ResultTable {
    QList<ScratchColumn> columns;
    QList<QVariantList> rows;
};

// The hidden column holding the order in which the rows were written.
inline constexpr const char* kScratchSequenceColumn = "seq__";

// A result table's rows as read back: the column names and the rows, in the order written.
struct ScratchRows {
    QStringList columns;
    QList<QVariantList> rows;
};

// Replaces the temporary table `table` of `connection` with one of `columns` (plus the
// hidden sequence column) holding `rows` in their order, in one transaction. Each row holds
// a value per column: texts, integers, Money or NULL. Throws DbError; the earlier table then
// stays as it was.
void WriteScratchTable(const QSqlDatabase& connection, const QString& table, const QList<ScratchColumn>& columns,
                       const QList<QVariantList>& rows);

// Every row of the table in the order written, read to the end (so that no statement of the
// connection still reads it). Money columns come back as Money, int columns as qlonglong,
// texts trimmed. Throws DbError when the table does not exist.
ScratchRows ReadScratchTable(const QSqlDatabase& connection, const QString& table,
                             const QList<ScratchColumn>& columns);

// Drops the table when this connection has it.
void DropScratchTable(const QSqlDatabase& connection, const QString& table);
