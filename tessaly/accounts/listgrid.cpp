#include "accounts/listgrid.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "ui/formhelpers.h"

ListQueryModel* SetUpListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns)
{
    grid->setObjectName(QString::fromLatin1(name));
    auto* model = new ListQueryModel(columns, grid);
    auto* proxy = new QSortFilterProxyModel(grid);
    proxy->setSourceModel(model);
    proxy->setSortRole(ListQueryModel::SortRole);
    proxy->setDynamicSortFilter(false);
    grid->setModel(proxy);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    for (int c = 0; c < columns.size(); ++c) grid->setColumnWidth(c, columns[c].width);
    SortOnTitleClick(grid);
    WheelToArrows(grid);
    return model;
}
