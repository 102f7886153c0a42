#pragma once
// The program's own data grid: a table view with frozen columns on the left that the cell
// cursor never enters, a popup menu with the column-settings dialog, Ctrl+C copying the
// current cell, inverted Ctrl for mouse clicks in multi-select grids, and a sort on title
// click for TMacroQuery models (a plain click sorts by the column, a Ctrl-click adds it as a
// further key or turns its direction).
#include <QColor>
#include <QHash>
#include <QTableView>
#include <functional>

class QAction;
class TMacroQuery;

class TMyGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TMyGrid(QWidget* parent = nullptr);
  ~TMyGrid() override;

  void setModel(QAbstractItemModel* model) override;

  // The number of frozen columns, counted from the left among the shown columns. It may be
  // set before the model is set or opened; it takes effect once there are columns. It never
  // reaches the number of shown columns.
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int count);
  // True when the model column lies in the frozen part.
  bool IsFrozenColumn(int column) const;

  // A multi-select grid selects whole rows; a plain click toggles the clicked row and keeps
  // the others, a Ctrl-click selects the clicked row alone.
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool multiSelect);

  // The text colour of a column's data cells (frozen ones included).
  void SetColumnFontColor(int column, const QColor& color);
  QColor ColumnFontColor(int column) const;

  // A column's field name: the TMacroQuery's or QSqlQueryModel's field (through proxy
  // models); empty when the column has none.
  QString FieldName(int column) const;

  // The popup menu's item "网格栏目设置" and its dialog: which columns are shown and how many are
  // frozen. The settings live as long as the grid.
  QAction* ColumnSettingsAction() const { return settingsAction_; }
  void ShowColumnSettings();

  // The view that paints the frozen columns over the left of the grid.
  QTableView* FrozenView() const { return frozen_; }

 signals:
  // A click on a column's title (before the grid's own sort).
  void TitleClick(int column);

 protected:
  // Paints the title of a frozen column.
  virtual void DrawFixedTitle(QPainter* painter, int column, const QRect& rect);
  // Lays the frozen view over the frozen columns.
  virtual void ApplyFixedCols();

  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TitleHeader;
  class ColumnDelegate;
  friend class TitleHeader;
  friend class ColumnDelegate;

  void OnTitleClicked(int column, Qt::KeyboardModifiers modifiers);
  void OnTitleMouseReleased();
  void SortByMacroTitle(TMacroQuery& query, int column, bool ctrl);
  void CopyCurrentCell();
  void SyncFrozenColumns();
  void PlaceFrozenView();
  int EffectiveFixedCols() const;
  int FrozenWidth() const;
  bool IsCopyable() const;
  int FirstUnfrozenColumn() const;
  // Hands a mouse event on, in a multi-select grid with the Ctrl key turned over.
  void PassMouse(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle);
  bool titleMouseDown_ = false;

  QTableView* frozen_;
  QAction* settingsAction_;
  int fixedCols_ = 0;
  bool multiSelect_ = false;
  bool columnMoved_ = false;
  QHash<int, QColor> columnColors_;
};
