#include "ui/listmodel.h"

#include <QSqlQuery>
#include <QUuid>

#include "core/clock.h"
#include "core/database.h"
#include "core/dialect.h"
#include "core/money.h"
#include "core/query.h"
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
        return QString::number(value.toString().trimmed().toLongLong());
    case ListFormat::Text:
        break;
    }
    return value.toString().trimmed();
}

ListQueryModel::ListQueryModel(const QList<ListColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent)
    , columns_(columns)
    , headers_(columns.size())
{
}

ListQueryModel::~ListQueryModel()
{
    EndStatement();
    if (connection_.isValid())
        CloseDatabase(connection_);
}

QSqlDatabase& ListQueryModel::Connection()
{
    if (connection_.isValid())
        return connection_;
    connection_ = OpenDatabaseLike(DM_main().acn,
                                   QStringLiteral("list-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (BackendOf(connection_) == Backend::PostgreSQL) {
        // PostgreSQL plans a plain query for its last row; a list wants its first rows at
        // once. Without sorts the planner walks the index of the list's order and streams
        // (an order without an index is still sorted); no JIT compile delays the start.
        ExecCommand(connection_, QStringLiteral("SET enable_sort = off"));
        ExecCommand(connection_, QStringLiteral("SET jit = off"));
        readerProcess_ = QueryScalar(connection_, QStringLiteral("SELECT pg_backend_pid()")).toInt();
    }
    return connection_;
}

void ListQueryModel::EndStatement()
{
    // PostgreSQL would send every row not yet read before the statement ends: a year's list
    // closed after its first page would take as long as reading it all. The server process
    // of the list's connection is asked to stop it instead (from the program's connection).
    if (query_ && !atEnd_ && readerProcess_ > 0) {
        try {
            QueryScalar(DM_main().acn, QStringLiteral("SELECT pg_cancel_backend(?)"), {readerProcess_});
        } catch (const DbError& error) {
            qWarning("the list's statement could not be cancelled: %s", error.what());  // it only ends slower
        }
    }
    query_.reset();
    atEnd_ = true;
}

void ListQueryModel::Close()
{
    beginResetModel();
    EndStatement();
    rows_.clear();
    record_ = QSqlRecord();
    fieldOfColumn_.clear();
    endResetModel();
}

void ListQueryModel::Open(const BoundSql& statement)
{
    Close();
    beginResetModel();
    try {
        auto query = std::make_unique<QSqlQuery>(NewQuery(Connection()));
        query->setForwardOnly(true);
        RunSQL2(*query, statement.sql, 1, statement.values);
        record_ = query->record();
        for (const ListColumn& column : columns_)
            fieldOfColumn_ << record_.indexOf(column.field);
        query_ = std::move(query);
        atEnd_ = false;
        Read(BatchSize);
    } catch (...) {
        EndStatement();
        rows_.clear();
        fieldOfColumn_.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void ListQueryModel::Read(int count)
{
    const int fields = record_.count();
    for (int i = 0; i < count; ++i) {
        if (!query_ || !query_->next()) {
            EndStatement();  // the last row is read: the statement ends and frees its connection
            return;
        }
        std::vector<QVariant> row(fields);
        for (int f = 0; f < fields; ++f)
            row[f] = query_->value(f);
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
    rows_.swap(batch);
    Read(BatchSize);
    rows_.swap(batch);
    if (batch.empty())
        return;
    const int first = int(rows_.size());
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
    return Field(row, record_.indexOf(field));
}

QString ListQueryModel::Text(int row, int column) const
{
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

QVariant ListQueryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Text(index.row(), column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columns_[column].align | Qt::AlignVCenter);
    case SortRole: {
        const QVariant value = column < fieldOfColumn_.size() ? Field(index.row(), fieldOfColumn_[column]) : QVariant();
        switch (columns_[column].format) {
        case ListFormat::Money:
        case ListFormat::ReportMoney:
            return QVariant::fromValue<qlonglong>(Money::FromSql(value).units());
        case ListFormat::Integer:
            return QVariant::fromValue<qlonglong>(value.toString().trimmed().toLongLong());
        default:
            return Text(index.row(), column);
        }
    }
    default:
        return {};
    }
}

QVariant ListQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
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
    if (value.isValid())
        headers_[section][role] = value;
    else
        headers_[section].remove(role);
    emit headerDataChanged(orientation, section, section);
    return true;
}
