/*
 * Keeps a read-only table view over a QStandardItemModel whose columns and headers come from the
 * titles. Fill rebuilds every row and puts back the row that was current, and ShowRow moves the
 * current row and the focus for the form.
 */
#include "terminals/settinggrid.h"

#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

#include "ui/formhelpers.h"

SettingGrid::SettingGrid(QWidget* parent, const char* name, const QStringList& titles)
    : QObject(parent)
    , model_(new QStandardItemModel(0, int(titles.size()), this))
    , view_(NewReadOnlyGrid(parent, name, model_))
{
    model_->setHorizontalHeaderLabels(titles);
}

void SettingGrid::Fill(const QList<QStringList>& rows)
{
    const int current = CurrentRow();
    model_->setRowCount(0);
    for (const QStringList& row : rows) {
        QList<QStandardItem*> items;
        for (const QString& text : row) items << new QStandardItem(text);
        model_->appendRow(items);
    }
    if (rows.isEmpty()) return;
    // A current of -1 means the grid was empty, so the first row is taken. With row 4 current and
    // 3 rows refilled, row 2 becomes current.
    const int row = current < 0 ? 0 : std::min(current, int(rows.size()) - 1);
    view_->setCurrentIndex(model_->index(row, 0));
}

int SettingGrid::CurrentRow() const
{
    if (model_->rowCount() == 0) return -1;
    const int row = view_->currentIndex().row();
    // Rows with no current index still give 0, so -1 only ever means an empty model.
    return row < 0 ? 0 : row;
}

void SettingGrid::ShowRow(int row)
{
    view_->setCurrentIndex(model_->index(row, 0));
    view_->setFocus();
}
