/*
 * Holds the account list's rows in memory. Open runs a bound statement on ryxx and keeps each
 * row's raw values in the column order of Columns(), finding each field by name in the result
 * record. Display text is formatted per cell when asked for. Sort keys for a non-text column are
 * built for every row on the first request and cached until a row change calls ForgetSortKeys.
 * ReloadAccount, AppendAccount and RemoveAccount keep single rows in step with the database by
 * ryid, each inside the matching model signals.
 */
#include "accounts/accountlistmodel.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/money.h"
#include "core/query.h"

namespace {

// A date-time cell as the lists show it, "yyyy-MM-dd HH:mm:ss". The stored text is taken as
// it is: turning every row's value into a local QDateTime asks the C library for the time
// zone each time, which made the opening of a company's list twenty times slower.
QString DateTimeCell(const QVariant& value)
{
    // A null value shows as empty; a real QDateTime is formatted directly. Text of at least 19
    // characters with '-' at position 4 is cut to its first 19, after a 'T' at position 10 becomes
    // a space: "yyyy-MM-ddTHH:mm:ss.zzz" shows as "yyyy-MM-dd HH:mm:ss". Any other text goes to
    // FormatListValue.
    if (value.isNull()) return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString text = value.toString().trimmed();
    if (text.size() >= 19 && text.at(10) == QLatin1Char('T')) text[10] = QLatin1Char(' ');
    return text.size() >= 19 && text.at(4) == QLatin1Char('-') ? text.left(19) : FormatListValue(value, ListFormat::DateTime);
}

QString CellText(const QVariant& value, ListFormat format)
{
    return format == ListFormat::DateTime ? DateTimeCell(value) : FormatListValue(value, format);
}

}  // namespace

// The positions of ryid and of the grid's fields in a statement's record.
struct AccountListModel::Fields {
    int ryid = -1;
    QList<int> columns;

    explicit Fields(const QSqlRecord& record)
    {
        // indexOf gives -1 for a field the statement does not select, and ReadRow then keeps an
        // empty value for that column.
        ryid = record.indexOf(QStringLiteral("ryid"));
        for (const ListColumn& column : Columns()) columns.append(record.indexOf(column.field));
    }
};

// headers_ starts with one empty role map per column, so headerData and setHeaderData can index it
// by section.
AccountListModel::AccountListModel(QObject* parent) : QAbstractTableModel(parent), headers_(Columns().size()) {}

const QList<ListColumn>& AccountListModel::Columns()
{
    // The state column must stay first, because ReadRow takes the row's state from the first
    // value.
    static const QList<ListColumn> columns = {
        {QStringLiteral("卡状态"), QStringLiteral("rfzt"), 68, Qt::AlignLeft, ListFormat::Integer},
        {QStringLiteral("人员编号"), QStringLiteral("rybh"), 76},
        {QStringLiteral("人员姓名"), QStringLiteral("ryxm"), 93},
        {QStringLiteral("人员卡号"), QStringLiteral("rfkh"), 67},
        {QStringLiteral("部门名称"), QStringLiteral("bmmc"), 119},
        {QStringLiteral("卡类型"), QStringLiteral("CardType"), 80, Qt::AlignHCenter},
        {QStringLiteral("卡级别"), QStringLiteral("UserGB"), 80, Qt::AlignHCenter},
        {QStringLiteral("剩余次数"), QStringLiteral("SurCnt"), 80, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("现金余额"), QStringLiteral("rfye"), 80, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("补贴余额"), QStringLiteral("Mrfye"), 80, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("开户押金"), QStringLiteral("yj"), 80, Qt::AlignHCenter, ListFormat::Money},
        {QStringLiteral("民族"), QStringLiteral("mz"), 81},
        {QStringLiteral("籍贯"), QStringLiteral("jg"), 87},
        {QStringLiteral("开户日期"), QStringLiteral("khrq"), 172, Qt::AlignLeft, ListFormat::DateTime},
    };
    return columns;
}

QString AccountListModel::SelectText()
{
    QStringList fields = {QStringLiteral("ryid")};
    for (const ListColumn& column : Columns()) fields.append(column.field);
    // The select list follows Columns(), but Fields looks each field up by name, so a statement
    // may order its columns differently.
    return QStringLiteral("SELECT ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" FROM ryxx");
}

AccountListModel::Row AccountListModel::ReadRow(const QSqlQuery& query, const Fields& fields)
{
    Row row;
    row.ryid = query.value(fields.ryid).toLongLong();
    row.values.reserve(size_t(fields.columns.size()));
    for (const int field : fields.columns) row.values.push_back(field < 0 ? QVariant() : query.value(field));
    // front() needs at least one column, and Columns() is a fixed non-empty list.
    row.state = row.values.front().toInt();
    return row;
}

void AccountListModel::ForgetSortKeys() const
{
    sortKeys_.clear();
}

void AccountListModel::Open(const BoundSql& statement)
{
    // The reset brackets the whole read, including the failure path, so views never see a
    // half-filled list.
    beginResetModel();
    ForgetSortKeys();
    // The statement is stored before reading, so Statement() gives the new one even when the read
    // fails.
    statement_ = statement;
    rows_.clear();
    try {
        QSqlQuery query = NewDMQuery();
        // Forward-only, because each row is read once, in order.
        query.setForwardOnly(true);
        OpenBound(query, statement);
        const Fields fields(query.record());
        while (query.next()) rows_.push_back(ReadRow(query, fields));
    } catch (...) {
        // On failure the rows read so far are dropped and the reset is ended before the error
        // passes on, leaving an empty, consistent model.
        rows_.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

bool AccountListModel::ReadAccount(qint64 ryid, Row& row)
{
    QSqlQuery query = NewDMQuery();
    // Uses the list's own select list, so the row's cells line up with the grid's columns; field
    // positions come from this query's record.
    RunSQL(query, SelectText() + QStringLiteral(" WHERE ryid = ?"), true, {ryid});
    if (!query.next()) return false;
    row = ReadRow(query, Fields(query.record()));
    return true;
}

int AccountListModel::RowOf(qint64 ryid) const
{
    // A linear search by ryid; the first matching row wins.
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].ryid == ryid) return int(r);
    return -1;
}

void AccountListModel::ReloadAccount(qint64 ryid)
{
    const int r = RowOf(ryid);
    if (r < 0) return;
    Row row;
    // An account that is gone from the database is dropped from the list rather than kept stale.
    if (!ReadAccount(ryid, row)) return RemoveAccount(ryid);
    rows_[size_t(r)] = std::move(row);
    // Sort keys are built for all rows together, so one changed row invalidates every column's
    // cache.
    ForgetSortKeys();
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void AccountListModel::AppendAccount(qint64 ryid)
{
    // An account already shown is only refreshed, so no account appears twice.
    if (RowOf(ryid) >= 0) return ReloadAccount(ryid);
    Row row;
    if (!ReadAccount(ryid, row)) return;
    // The new row always goes at the end of rows_.
    const int r = int(rows_.size());
    beginInsertRows({}, r, r);
    ForgetSortKeys();
    rows_.push_back(std::move(row));
    endInsertRows();
}

void AccountListModel::RemoveAccount(qint64 ryid)
{
    const int r = RowOf(ryid);
    if (r < 0) return;
    beginRemoveRows({}, r, r);
    ForgetSortKeys();
    rows_.erase(rows_.begin() + r);
    endRemoveRows();
}

int AccountListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int AccountListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Columns().size()); }

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end and invalid indexes give no value.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row.values[size_t(index.column())], Columns()[index.column()].format);
    case SortRole: {
        const ListFormat format = Columns()[index.column()].format;
        const QVariant& value = row.values[size_t(index.column())];
        // Text columns return their raw value, so they sort by the stored text and need no cache.
        if (format == ListFormat::Text) return value;  // texts sort as read
        // The per-column caches are created on the first non-text sort request after a change; an
        // empty column vector means its keys are not built yet.
        if (sortKeys_.empty()) sortKeys_.resize(size_t(Columns().size()));
        std::vector<QVariant>& keys = sortKeys_[size_t(index.column())];
        if (keys.empty()) {
            keys.reserve(rows_.size());
            for (const Row& each : rows_) {
                const QVariant& cell = each.values[size_t(index.column())];
                // Money sorts by its integer units and integers by their value. Other formats,
                // such as dates, sort by their displayed text, which in yyyy-MM-dd HH:mm:ss form
                // also sorts in time order.
                keys.push_back(format == ListFormat::Money     ? QVariant(qint64(Money::FromSql(cell).units()))
                               : format == ListFormat::Integer ? QVariant(cell.toLongLong())
                                                               : QVariant(CellText(cell, format)));
            }
        }
        return keys[size_t(index.row())];
    }
    case Qt::TextAlignmentRole:
        return int(Columns()[index.column()].align | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant AccountListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns().size()) return {};
    // A value set through setHeaderData for this role wins; otherwise only the display role has a
    // value, the column's title.
    const auto set = headers_[section].constFind(role);
    if (set != headers_[section].cend()) return *set;
    return role == Qt::DisplayRole ? QVariant(Columns()[section].title) : QVariant();
}

bool AccountListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns().size()) return false;
    // Any role can be stored. headerDataChanged lets the views redraw that section.
    headers_[section][role] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}
