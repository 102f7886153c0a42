#pragma once
// The read-only grids of the account views: a grid over a ListQueryModel through a sort proxy,
// whole-row selection, the title click sorting the rows read so far, the wheel moving the
// current row.
#include <QList>

#include "ui/listmodel.h"

class QTableView;

// Puts `grid` (named `name`) over a new model of `columns`, owned by the grid. Returns the
// model.
ListQueryModel* SetUpListGrid(QTableView* grid, const char* name, const QList<ListColumn>& columns);
