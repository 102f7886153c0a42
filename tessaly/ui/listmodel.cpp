/*
 * Shows a SELECT's rows in a table model that reads them in batches of BatchSize as the view asks
 * for them. Open resets the model, starts a RowCursor on a connection the model opened for itself,
 * keeps every field and maps each column to its field. fetchMore then appends batches until the
 * cursor runs out, and EndStatement drops the cursor at that point. Display and sort values are
 * derived per column format from the raw values, and header roles set later override the titles.
 */
#include "ui/listmodel.h"

#include <QUuid>

#include "core/clock.h"
#include "core/database.h"
#include "core/dialect.h"
#include "core/money.h"
#include "core/query.h"
#include "core/reconnection.h"
#include "core/rowcursor.h"
#include "ui/reportlayer.h"

QString FormatListValue(const QVariant& value, ListFormat format)
{
    if (value.isNull())
        return {};
    switch (format) {
    case ListFormat::DateTime:
        return DateTimeText(DateTimeFromSql(value));
    case ListFormat::ReportTime:
        return DateTimeFromSql(value).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    case ListFormat::MinuteTime:
        return DateTimeFromSql(value).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case ListFormat::Money:
        return Money::FromSql(value).ToText();
    case ListFormat::ReportMoney:
        return ReportAmount(Money::FromSql(value));
    case ListFormat::Integer:
        // The trimmed text is parsed as a 64-bit integer, and unparsable text gives 0. So " 007 "
        // shows as "7" and "abc" shows as "0".
        return QString::number(value.toString().trimmed().toLongLong());
    case ListFormat::Text:
        break;
    }
    return value.toString().trimmed();
}

// headers_ starts with one empty role map per column; headerData and setHeaderData index it by
// section after their range checks.
ListQueryModel::ListQueryModel(const QList<ListColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent)
    , columns_(columns)
    , headers_(columns.size())
{
}

ListQueryModel::~ListQueryModel()
{
    // The cursor is dropped before the connection it runs on is closed.
    EndStatement();
    if (connection_.isValid())
        CloseDatabase(connection_);
}

QSqlDatabase& ListQueryModel::Connection()
{
    // The connection is opened lazily on the first Open, like DM_main().acn but under a unique
    // name, since Qt needs a distinct name per open connection. Later Opens reuse it.
    if (!connection_.isValid())
        connection_ = OpenDatabaseLike(DM_main().acn,
                                       QStringLiteral("list-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    return connection_;
}

void ListQueryModel::EndStatement()
{
    // A PostgreSQL cursor closed before its last page costs nothing: the server never
    // produced the rows not asked for.
    cursor_.reset();
    atEnd_ = true;
}

void ListQueryModel::Close()
{
    beginResetModel();
    EndStatement();
    rows_.clear();
    record_ = QSqlRecord();
    fieldOfColumn_.clear();
    keptFields_.clear();
    endResetModel();
}

void ListQueryModel::Open(const BoundSql& statement)
{
    // Close does its own reset, so the old rows are gone before the new statement starts.
    Close();
    beginResetModel();
    try {
        // Any exception from here on lands in the catch, which undoes each partial step and still
        // calls endResetModel, keeping the reset paired before rethrowing.
        cursor_ = std::make_unique<RowCursor>(Connection(), statement.sql, statement.values);
        record_ = cursor_->Record();
        // Every field is kept: reports and forms read fields the grid does not show.
        for (int field = 0; field < record_.count(); ++field)
            keptFields_ << field;
        for (const ListColumn& column : columns_)
            fieldOfColumn_ << record_.indexOf(column.field);
        atEnd_ = false;
        // The first batch is read inside the reset, so the view sees up to 256 rows at
        // endResetModel. A statement with fewer rows ends here.
        Read(BatchSize);
    } catch (...) {
        EndStatement();
        rows_.clear();
        fieldOfColumn_.clear();
        keptFields_.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void ListQueryModel::Read(int count)
{
    const int fields = int(keptFields_.size());
    rows_.reserve(rows_.size() + count);
    for (int i = 0; i < count; ++i) {
        // A null cursor, already ended, is treated like an exhausted one.
        if (!cursor_ || !cursor_->Next()) {
            EndStatement();  // the last row is read: the statement ends and frees its connection
            return;
        }
        std::vector<QVariant> row(fields);
        for (int f = 0; f < fields; ++f)
            row[f] = cursor_->Value(keptFields_[f]);
        rows_.push_back(std::move(row));
    }
}

void ListQueryModel::FetchAll()
{
    while (canFetchMore())
        fetchMore();
}

bool ListQueryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !atEnd_;
}

void ListQueryModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || atEnd_)
        return;
    // Read into a batch first: the rows join the model between beginInsertRows and
    // endInsertRows, so that views and proxies see them arrive.
    std::vector<std::vector<QVariant>> batch;
    // rows_ is swapped out so that Read fills an empty vector. Swapping back restores the old rows
    // and leaves only the new ones in batch.
    rows_.swap(batch);
    try {
        Read(BatchSize);
    } catch (const DbError& error) {
        // The view asks for rows from the event loop, where an exception has no one to
        // catch it: a connection lost in the middle ends the list where it is.
        qWarning("the list's rows could not be read further: %s", error.what());
        EndStatement();
        TellLostConnectionLater(this, error);
    }
    rows_.swap(batch);
    // Rows read before a mid-batch error are still inserted; an empty batch inserts nothing.
    if (batch.empty())
        return;
    const int first = int(rows_.size());
    // For example, with 256 rows held and 100 new ones, this inserts rows 256 to 355.
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    for (auto& row : batch)
        rows_.push_back(std::move(row));
    endInsertRows();
}

QVariant ListQueryModel::Field(int row, int field) const
{
    if (row < 0 || row >= int(rows_.size()) || field < 0 || field >= int(rows_[row].size()))
        return {};
    return rows_[row][field];
}

QVariant ListQueryModel::Value(int row, const QString& field) const
{
    // A name is turned into its record index, then into its place in keptFields_. An unknown name
    // gives -1 at both steps, and Field returns an invalid value.
    return Field(row, int(keptFields_.indexOf(record_.indexOf(field))));
}

QString ListQueryModel::Text(int row, int column) const
{
    // Also covers a closed model, whose fieldOfColumn_ is empty.
    if (column < 0 || column >= columns_.size() || column >= fieldOfColumn_.size())
        return {};
    return FormatListValue(Field(row, fieldOfColumn_[column]), columns_[column].format);
}

int ListQueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ListQueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ListSortValue(const QVariant& value, ListFormat format)
{
    switch (format) {
    case ListFormat::Money:
    case ListFormat::ReportMoney:
        // Amounts sort by the qlonglong units Money gives, and integers by their parsed value, so
        // 10 sorts after 9 rather than before it as text would.
        return QVariant::fromValue<qlonglong>(Money::FromSql(value).units());
    case ListFormat::Integer:
        return QVariant::fromValue<qlonglong>(value.toString().trimmed().toLongLong());
    default:
        return FormatListValue(value, format);
    }
}

QVariant ListQueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Text(index.row(), column);
    case Qt::TextAlignmentRole:
        // Combines the column's horizontal alignment with vertical centring.
        return QVariant::fromValue(columns_[column].align | Qt::AlignVCenter);
    case SortRole:
        // Sorts by the raw field rather than the shown text; an unmapped column gives an invalid
        // value.
        return ListSortValue(column < fieldOfColumn_.size() ? Field(index.row(), fieldOfColumn_[column]) : QVariant(),
                             columns_[column].format);
    default:
        return {};
    }
}

QVariant ListQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // A role set through setHeaderData wins over the column title, even for DisplayRole.
    const auto set = headers_[section].constFind(role);
    if (set != headers_[section].constEnd())
        return *set;
    if (role == Qt::DisplayRole)
        return columns_[section].title;
    return {};
}

bool ListQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return false;
    // An invalid value removes the role, so DisplayRole falls back to the title.
    if (value.isValid())
        headers_[section][role] = value;
    else
        headers_[section].remove(role);
    emit headerDataChanged(orientation, section, section);
    return true;
}
