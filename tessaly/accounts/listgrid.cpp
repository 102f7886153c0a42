/*
 * ShortListModel reads every row of a bound statement into memory on the program's own query and
 * serves each value formatted for display, aligned, and as a sort key. SetUpListGrid puts any such
 * model under a QSortFilterProxyModel that sorts by ListQueryModel::SortRole, so a title click
 * sorts rows already read. The grid owns both model and proxy. Header roles set on a title are
 * kept per column, so sort marks survive a reload of the rows.
 */
#include "accounts/listgrid.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

#include "core/query.h"
#include "ui/formhelpers.h"

ShortListModel::ShortListModel(const QList<ListColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), headers_(columns.size())
{
}

void ShortListModel::Open(const BoundSql& statement)
{
    beginResetModel();
    rows_.clear();
    try {
        QSqlQuery query = NewDMQuery();
        query.setForwardOnly(true);
        OpenBound(query, statement);
        QList<int> fields;
        // A field the result lacks gives -1 here, and that column then reads as an empty QVariant
        // in every row rather than failing.
        for (const ListColumn& column : columns_) fields << query.record().indexOf(column.field);
        while (query.next()) {
            std::vector<QVariant> row;
            row.reserve(fields.size());
            for (int field : fields) row.push_back(field >= 0 ? query.value(field) : QVariant());
            rows_.push_back(std::move(row));
        }
    } catch (...) {
        rows_.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

int ShortListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ShortListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant ShortListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const ListColumn& column = columns_[index.column()];
    // Each row was built in the order of columns_, so the column index addresses both.
    const QVariant& value = rows_[size_t(index.row())][size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole: return FormatListValue(value, column.format);
    case Qt::TextAlignmentRole: return QVariant::fromValue(column.align | Qt::AlignVCenter);
    // The proxy compares these values, because SetUpListGrid sets this role as its sort role.
    case ListQueryModel::SortRole: return ListSortValue(value, column.format);
    default: return {};
    }
}

QVariant ShortListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // A role set through setHeaderData wins; otherwise only the display role answers, with the
    // column's title.
    const auto set = headers_[section].constFind(role);
    if (set != headers_[section].constEnd()) return *set;
    return role == Qt::DisplayRole ? QVariant(columns_[section].title) : QVariant();
}

bool ShortListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return false;
    // An invalid value removes the role, which returns the title to its default.
    if (value.isValid())
        headers_[section][role] = value;
    else
        headers_[section].remove(role);
    emit headerDataChanged(orientation, section, section);
    return true;
}

void SetUpListGrid(QTableView* grid, const char* name, QAbstractItemModel* model, const QList<ListColumn>& columns)
{
    grid->setObjectName(QString::fromLatin1(name));
    model->setParent(grid);
    auto* proxy = new QSortFilterProxyModel(grid);
    proxy->setSourceModel(model);
    proxy->setSortRole(ListQueryModel::SortRole);
    // With dynamic sorting off, the proxy reorders only when asked, on a title click, and not on
    // each reset.
    proxy->setDynamicSortFilter(false);
    grid->setModel(proxy);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row height is the font height plus 6, so a 16 px font gives 22 px rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    for (int c = 0; c < columns.size(); ++c) grid->setColumnWidth(c, columns[c].width);
    SortOnTitleClick(grid);
    WheelToArrows(grid);
}

ListQueryModel* SetUpListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns)
{
    auto* model = new ListQueryModel(columns);
    SetUpListGrid(grid, name, model, columns);
    return model;
}

ShortListModel* SetUpShortListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns)
{
    auto* model = new ShortListModel(columns);
    SetUpListGrid(grid, name, model, columns);
    return model;
}
