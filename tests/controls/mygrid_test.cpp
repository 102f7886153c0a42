/*
 * Exercises TMyGrid in two settings. On a QStandardItemModel of "r,c" texts it checks frozen
 * columns, Ctrl+C and multi-select; on the gridrows table through TMacroQuery it checks
 * title-click sorting and the column settings dialog. Sorting is observed through the query's
 * sOrderBy parameter, which the title clicks are expected to rewrite. RecordingGrid notes which
 * titles are painted as frozen. CellCentre gives points in a view's viewport, so clicks are sent
 * to viewports. Dialog tests register a handler with runner.onModal before triggering the action,
 * because the modal dialog blocks until it closes.
 */
#include "controls/mygrid.h"

#include "controls/mygridset.h"
#include "grid_fixture.h"
#include "ui/formhelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTest>

namespace {

// A grid that notes which titles it paints as frozen ones.
class RecordingGrid : public TMyGrid {
 public:
  // Columns in the order of their first frozen paint, each listed once.
  QList<int> fixedTitles;
  // state() is protected in QAbstractItemView; this exposes it so a test can see whether an editor
  // opened.
  bool Editing() const { return state() == EditingState; }

 protected:
  void DrawFixedTitle(QPainter* painter, int column, const QRect& rect) override {
    if (!fixedTitles.contains(column)) fixedTitles.append(column);
    TMyGrid::DrawFixedTitle(painter, column, rect);
  }
};

// Rows x columns of texts "r,c" with titles "T0", "T1", ...
void Fill(QStandardItemModel& model, int rows, int columns) {
  model.setRowCount(rows);
  model.setColumnCount(columns);
  for (int c = 0; c < columns; ++c) model.setHeaderData(c, Qt::Horizontal, QStringLiteral("T%1").arg(c));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) model.setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
}

QPoint CellCentre(QTableView& view, int row, int column) {
  // The rectangle is in the view's viewport coordinates, so the point is only valid for clicks
  // sent to that viewport.
  return view.visualRect(view.model()->index(row, column)).center();
}

}  // namespace

class GridTest : public FormTest {};

TEST_F(GridTest, FrozenColumnsStayOutOfTheCellCursorsWay) {
  QStandardItemModel model;
  Fill(model, 4, 6);
  RecordingGrid grid;
  grid.SetFixedCols(2);  // before the grid has columns: applied once it has them
  grid.setModel(&model);
  ShowGrid(grid);

  QTableView* frozen = grid.FrozenView();
  ASSERT_TRUE(frozen->isVisible());
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(grid.IsFrozenColumn(c), c < 2) << c;
    EXPECT_EQ(frozen->isColumnHidden(c), c >= 2) << c;
  }
  // Forces a paint, which is when DrawFixedTitle runs and fills fixedTitles.
  grid.grab();
  EXPECT_EQ(grid.fixedTitles, QList<int>({0, 1}));

  // Neither code, keys nor clicks put the cursor into a frozen column.
  grid.setCurrentIndex(model.index(1, 0));
  // A current cell in a frozen column is moved to the first free column of the same row.
  EXPECT_EQ(grid.currentIndex(), model.index(1, 2));
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Left);
  EXPECT_EQ(grid.currentIndex(), model.index(1, 2));
  grid.setCurrentIndex(model.index(2, 4));
  QTest::keyClick(&grid, Qt::Key_Home);
  EXPECT_EQ(grid.currentIndex().column(), 2);
  // A click on the frozen view at row 3 changes neither the row nor the column of the current
  // cell, which stays at row 2, column 2.
  QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, CellCentre(*frozen, 3, 1));
  EXPECT_EQ(grid.currentIndex().column(), 2);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, 3));
  EXPECT_EQ(grid.currentIndex(), model.index(3, 3));

  // A frozen cell is never edited, another one is.
  grid.setEditTriggers(QAbstractItemView::AllEditTriggers);
  // With every edit trigger on, only the frozen rule can refuse this edit.
  grid.QAbstractItemView::edit(model.index(0, 1));
  EXPECT_FALSE(grid.Editing());
  grid.QAbstractItemView::edit(model.index(0, 3));
  EXPECT_TRUE(grid.Editing());

  // Frozen columns are counted among the shown ones, and one always stays free.
  grid.setColumnHidden(0, true);
  // With column 0 hidden, the two frozen columns are the first two shown, 1 and 2.
  EXPECT_TRUE(grid.IsFrozenColumn(1));
  EXPECT_TRUE(grid.IsFrozenColumn(2));
  EXPECT_FALSE(grid.IsFrozenColumn(3));
  grid.SetFixedCols(10);
  // Of the shown columns 1 to 5, column 4 is frozen, and column 5, the last shown, stays free.
  EXPECT_FALSE(grid.IsFrozenColumn(5));
  EXPECT_TRUE(grid.IsFrozenColumn(4));
  grid.SetFixedCols(0);
  EXPECT_FALSE(frozen->isVisible());
}

TEST_F(GridTest, CtrlCCopiesTheCurrentCell) {
  QStandardItemModel model;
  Fill(model, 3, 3);
  TMyGrid grid;
  grid.setModel(&model);
  ShowGrid(grid);
  grid.setCurrentIndex(model.index(2, 1));

  QApplication::clipboard()->setText("before");
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  // The clipboard now holds the display text of cell (2, 1), replacing the earlier text.
  EXPECT_EQ(QApplication::clipboard()->text(), "2,1");
}

TEST_F(GridTest, MultiSelectGridsTurnTheCtrlKeyOver) {
  QStandardItemModel model;
  Fill(model, 5, 2);
  TMyGrid grid;
  grid.setModel(&model);
  grid.SetMultiSelect(true);
  ShowGrid(grid);

  const auto selectedRows = [&] {
    QList<int> rows;
    for (const QModelIndex& index : grid.selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 3, 1));
  EXPECT_EQ(selectedRows(), QList<int>({1, 3}));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 1, 1));  // toggles off
  EXPECT_EQ(selectedRows(), QList<int>({3}));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(grid, 4, 0));
  // A Ctrl+click does what a plain click does in an ordinary grid: it selects row 4 alone.
  EXPECT_EQ(selectedRows(), QList<int>({4}));
}

class GridDbTest : public GridRowsTest {};

TEST_P(GridDbTest, TitleClicksSortAMacroQueryAndKeepTheCurrentRow) {
  TMacroQuery query;
  Prepare(query);
  // With id as the key field, each re-sort is expected to leave the row with id 5 current.
  query.SetKeyField("id");
  query.Open();
  TMyGrid grid;
  grid.setModel(&query);
  ShowGrid(grid);
  QSignalSpy titleClicks(&grid, &TMyGrid::TitleClick);
  grid.setCurrentIndex(query.index(4, 2));  // id 5

  QHeaderView* header = grid.horizontalHeader();
  struct Click {
    int column;
    Qt::KeyboardModifiers modifiers;
    const char* sort;
  };
  // columns: 0 id, 1 rfkh, 2 name, 3 amount
  const Click clicks[] = {
      {1, {}, "Q.rfkh"},
      {1, {}, "Q.rfkh DESC"},
      {3, Qt::ControlModifier, "Q.rfkh DESC,Q.amount"},
      {3, Qt::ControlModifier, "Q.rfkh DESC,Q.amount DESC"},
      {1, Qt::ControlModifier, "Q.rfkh,Q.amount DESC"},
      {0, {}, "Q.id"},
  };
  // Trace: a plain click on a new column sorts by it alone, ascending, and a second click reverses
  // it. A Ctrl+click appends a column, or reverses one already listed while keeping its place. The
  // plain click on id replaces the whole list.
  for (const Click& click : clicks) {
    ClickTitle(header, click.column, click.modifiers);
    EXPECT_EQ(query.ParamValue("sOrderBy").toString(), click.sort);
    EXPECT_EQ(query.Value(grid.currentIndex().row(), "id").toInt(), 5) << click.sort;
    EXPECT_EQ(grid.currentIndex().column(), 2);
  }
  // Every click, sorting or not, raises TitleClick.
  EXPECT_EQ(titleClicks.size(), 6);
  ClickTitle(header, 1, {});
  ClickTitle(header, 1, {});
  // From "Q.id", the first click sorts by rfkh and the second reverses it. Row 0 then holds the
  // largest card number: 300 × 7 = 2100, padded to "002100".
  EXPECT_EQ(query.Value(0, "rfkh").toString(), QStringLiteral("%1").arg(rows * 7, 6, 10, QChar('0')));

  // The click that ends a column drag does not sort.
  header->setSectionsMovable(true);
  const QString before = query.ParamValue("sOrderBy").toString();
  const QPoint from(header->sectionViewportPosition(0) + 5, header->height() / 2);
  const QPoint to(header->sectionViewportPosition(3) + header->sectionSize(3) - 5, header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
  // Moves in 10-pixel steps so the header sees a drag rather than a click.
  for (int x = from.x(); x <= to.x(); x += 10) QTest::mouseMove(header->viewport(), QPoint(x, from.y()));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
  EXPECT_NE(header->visualIndex(0), 0);  // moved
  EXPECT_EQ(query.ParamValue("sOrderBy").toString(), before);
  ClickTitle(header, 2);  // the next click sorts again
  EXPECT_EQ(query.ParamValue("sOrderBy").toString(), "Q.name");
}

TEST_P(GridDbTest, TitleClicksOnOtherModelsOnlyTellTheForm) {
  // An empty macro query.
  TMacroQuery empty;
  // grp is only ever 0 or 1, so group 7 gives no rows; a click then leaves sOrderBy at its
  // default.
  Prepare(empty, 7);
  empty.Open();
  TMyGrid grid;
  grid.setModel(&empty);
  ShowGrid(grid);
  QSignalSpy titleClicks(&grid, &TMyGrid::TitleClick);
  ClickTitle(grid.horizontalHeader(), 1);
  EXPECT_EQ(empty.ParamValue("sOrderBy").toString(), "Q.id");

  // A macro query without a sort parameter.
  TMacroQuery unsorted;
  unsorted.SetSQL("SELECT id, name FROM gridrows Q WHERE grp = :grp");
  unsorted.SetParamValue("grp", 1);
  unsorted.Open();
  grid.setModel(&unsorted);
  ClickTitle(grid.horizontalHeader(), 1);
  EXPECT_FALSE(unsorted.HasParam("sOrderBy"));

  // A plain query model.
  QSqlQueryModel plain;
  QSqlQuery select = NewQuery(db());
  select.exec("SELECT id, name FROM gridrows");
  plain.setQuery(std::move(select));
  grid.setModel(&plain);
  EXPECT_EQ(grid.FieldName(1), "name");
  ClickTitle(grid.horizontalHeader(), 1);
  // None of the three models is sorted, yet each click still reaches the form through TitleClick.
  EXPECT_EQ(titleClicks.size(), 3);
}

TEST_P(GridDbTest, ColumnSettingsShowAndFreezeColumns) {
  TMacroQuery query;
  Prepare(query);
  query.Open();
  TMyGrid grid;
  grid.setModel(&query);
  ShowGrid(grid);

  QStringList items;
  // Registered before the action fires, because the dialog is modal and the test resumes only once
  // it closes.
  runner.onModal("frmMyGridSet", [&](QDialog& dialog) {
    auto* list = Find<QListWidget>(&dialog, "chkList");
    for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
    // Four columns give a maximum of 3, leaving at least one column free.
    EXPECT_EQ(Find<QSpinBox>(&dialog, "upFixedCols")->maximum(), 3);
    EXPECT_EQ(Find<QLabel>(&dialog, "lbledFixedCols")->text(), "0");
    EXPECT_TRUE(Find<QLabel>(&dialog, "lblFixedCols")->isVisible());
    // Ctrl+C on an item copies its field name.
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "name");
    list->item(1)->setCheckState(Qt::Unchecked);
    Find<QSpinBox>(&dialog, "upFixedCols")->setValue(2);
    EXPECT_EQ(Find<QLabel>(&dialog, "lbledFixedCols")->text(), "2");
    Find<QPushButton>(&dialog, "cmdOK")->click();
  });
  ASSERT_TRUE(ClickItem(grid.ColumnSettingsAction()));
  // Items read "caption (field)"; id has no caption and shows its field name.
  EXPECT_EQ(items, QStringList({"id (id)", "卡号 (rfkh)", "姓名 (name)", "金额 (amount)"}));
  EXPECT_TRUE(grid.isColumnHidden(1));
  EXPECT_EQ(grid.FixedCols(), 2);
  EXPECT_TRUE(grid.IsFrozenColumn(0));
  // rfkh (column 1) is hidden, so the two frozen shown columns are 0 and 2.
  EXPECT_TRUE(grid.IsFrozenColumn(2));
  EXPECT_FALSE(grid.IsFrozenColumn(3));

  // Cancel changes nothing.
  runner.onModal("frmMyGridSet", [&](QDialog& dialog) {
    Find<QListWidget>(&dialog, "chkList")->item(3)->setCheckState(Qt::Unchecked);
    Find<QSpinBox>(&dialog, "upFixedCols")->setValue(0);
    Find<QPushButton>(&dialog, "cmdCancel")->click();
  });
  ASSERT_TRUE(ClickItem(grid.ColumnSettingsAction()));
  EXPECT_FALSE(grid.isColumnHidden(3));
  EXPECT_EQ(grid.FixedCols(), 2);
}

TEST(GridSetDialog, FieldNameOfAnItem) {
  EXPECT_EQ(TfrmMyGridSet::FieldNameOfItem("卡号 (rfkh)"), "rfkh");
  EXPECT_EQ(TfrmMyGridSet::FieldNameOfItem("金额(元) (xfje)"), "元 (xfje)");  // as the rule says: first "(" and the next ")"
}

TESSALY_DB_TEST_SUITE(GridDbTest);
