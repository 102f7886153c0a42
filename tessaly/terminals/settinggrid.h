#pragma once
// A read-only grid over rows the form holds (the discounts, the menu, the fee rates): filled
// again after every change, keeping the current row where it was.
#include <QList>
#include <QObject>
#include <QStringList>

class QStandardItemModel;
class QTableView;
class QWidget;

class SettingGrid : public QObject {
    Q_OBJECT
public:
    SettingGrid(QWidget* parent, const char* name, const QStringList& titles);

    QTableView* view() const { return view_; }
    // Replaces the rows (one text per column); the current row stays, or moves to the last
    // one when fewer rows remain.
    void Fill(const QList<QStringList>& rows);
    // Makes the row current and gives the grid the focus (a refused row is shown so).
    void ShowRow(int row);
    // The current row, or -1 when there is none.
    int CurrentRow() const;

private:
    QStandardItemModel* model_;
    QTableView* view_;
};
