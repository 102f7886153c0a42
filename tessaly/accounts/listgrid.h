#pragma once
// The read-only grids of the account views: a grid over a list model through a sort proxy,
// whole-row selection, the title click sorting the rows read, the wheel moving the current
// row.
#include <QAbstractTableModel>
#include <QList>
#include <vector>

#include "ui/listmodel.h"

class QTableView;

// The rows of a short statement (one account's records), read at once on the program's own
// connection: no connection of its own to open, unlike ListQueryModel, whose lists may run to
// millions of rows.
class ShortListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ShortListModel(const QList<ListColumn>& columns, QObject* parent = nullptr);

    // Reads every row of the statement. A database error passes to the caller (the model is
    // then empty).
    void Open(const BoundSql& statement);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

private:
    QList<ListColumn> columns_;
    QList<QHash<int, QVariant>> headers_;  // roles set on the titles (sort marks)
    std::vector<std::vector<QVariant>> rows_;  // the columns' values
};

// Puts `grid` (named `name`) over `model` through a sort proxy, both owned by the grid, with
// the columns' widths.
void SetUpListGrid(QTableView* grid, const char* name, QAbstractItemModel* model, const QList<ListColumn>& columns);
// The same over a new ListQueryModel of `columns`, which it returns.
ListQueryModel* SetUpListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns);
// The same over a new ShortListModel of `columns`, which it returns.
ShortListModel* SetUpShortListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns);
