/*
 * TMyGrid is a QTableView with a second view, frozen_, laid over its left edge to keep the first N
 * shown columns pinned. Both views share one model and one selection model. The frozen view
 * follows the grid's column order, widths, row heights and vertical scroll through header and
 * scroll bar signals, and ApplyFixedCols syncs it again after model changes. The cell cursor is
 * kept out of frozen columns by moveCursor, currentChanged, edit, scrollTo and an event filter
 * that swallows mouse input on the frozen cells. Title clicks can re-sort a TMacroQuery through
 * its order-by parameter, and multi-select mode inverts Ctrl on mouse events.
 */
#include "controls/mygrid.h"

#include "controls/mygridset.h"
#include "core/macroquery.h"
#include "core/query.h"
#include "ui/formhelpers.h"
#include "ui/formrunner.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <qdrawutil.h>

// The title row of the grid and of its frozen view: tells the grid about clicks (with the
// keys held at the click) and about the end of a mouse gesture on the titles; the frozen
// view's titles are painted by the grid.
class TMyGrid::TitleHeader : public QHeaderView {
 public:
  // The frozen flag selects the grid-drawn title look; sectionClicked hands the grid the modifiers
  // saved at the last press or release.
  TitleHeader(TMyGrid* grid, bool frozen) : QHeaderView(Qt::Horizontal), grid_(grid), frozen_(frozen) {
    setSectionsClickable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionClicked, grid, [this](int column) {
      grid_->OnTitleClicked(column, modifiers_);
    });
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    modifiers_ = event->modifiers();
    // Marks a mouse gesture on the titles, so a sectionMoved during it counts as a drag by the
    // user.
    grid_->titleMouseDown_ = true;
    QHeaderView::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    modifiers_ = event->modifiers();
    QHeaderView::mouseReleaseEvent(event);
    // sectionClicked fires inside the base release handler, so OnTitleClicked still sees
    // columnMoved_ before this resets it.
    grid_->OnTitleMouseReleased();
  }
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (!frozen_) {
      QHeaderView::paintSection(painter, rect, logicalIndex);
      return;
    }
    // save/restore keeps the font and pen set by DrawFixedTitle from reaching the next section.
    painter->save();
    grid_->DrawFixedTitle(painter, logicalIndex, rect);
    painter->restore();
  }

 private:
  TMyGrid* grid_;
  bool frozen_;
  Qt::KeyboardModifiers modifiers_;
};

// Paints data cells in their column's text colour; in the frozen view also with the look
// of fixed cells (button face, no selection).
class TMyGrid::ColumnDelegate : public QStyledItemDelegate {
 public:
  ColumnDelegate(TMyGrid* grid, bool frozen) : QStyledItemDelegate(grid), grid_(grid), frozen_(frozen) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Colours are keyed by model column. HighlightedText gets the same colour, so selected cells
    // keep their column colour.
    const auto color = grid_->columnColors_.constFind(index.column());
    if (color != grid_->columnColors_.constEnd()) {
      option->palette.setColor(QPalette::Text, *color);
      option->palette.setColor(QPalette::HighlightedText, *color);
    }
    if (frozen_) {
      // The frozen view shares the selection model, so its cells are drawn without the selection
      // or focus look.
      option->state &= ~QStyle::State_Selected;
      option->state &= ~QStyle::State_HasFocus;
      option->backgroundBrush = option->palette.button();
    }
  }

 private:
  TMyGrid* grid_;
  bool frozen_;
};

TMyGrid::TMyGrid(QWidget* parent)
    : QTableView(parent),
      frozen_(new QTableView(this)),
      settingsAction_(new QAction(QStringLiteral("网格栏目设置"), this)) {
  // Sets TitleHeader as the grid's horizontal header, so title clicks reach OnTitleClicked with
  // their modifiers.
  setHorizontalHeader(new TitleHeader(this, false));
  // A title click sorts; it selects no column.
  disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
  disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
  setItemDelegate(new ColumnDelegate(this, false));
  // Scroll bar values become pixels, which lets scrollTo shift by exactly the width hidden under
  // the frozen view.
  setHorizontalScrollMode(ScrollPerPixel);
  settingsAction_->setObjectName(QStringLiteral("mnuGridSet"));
  connect(settingsAction_, &QAction::triggered, this, Guarded(this, &TMyGrid::ShowColumnSettings));
  addAction(settingsAction_);
  // A right click shows the settings action; the frozen view offers the same action below.
  setContextMenuPolicy(Qt::ActionsContextMenu);

  frozen_->setObjectName(QStringLiteral("frozenColumns"));
  frozen_->setHorizontalHeader(new TitleHeader(this, true));
  frozen_->setItemDelegate(new ColumnDelegate(this, true));
  // Keyboard focus always stays with the main grid.
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->verticalHeader()->hide();
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without its own scroll bars, the frozen view moves only through the links made at the end of
  // the constructor.
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setEditTriggers(NoEditTriggers);
  frozen_->setSelectionMode(NoSelection);
  frozen_->addAction(settingsAction_);
  frozen_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The grid filters the frozen cells' mouse events in eventFilter.
  frozen_->viewport()->installEventFilter(this);
  frozen_->hide();
  // Keeps the main viewport below the overlay, so the frozen columns are drawn over the scrolled
  // cells.
  viewport()->stackUnder(frozen_);

  // A width change from or to 0 means a column was shown or hidden, which changes which columns
  // are frozen, so everything is synced again. Any other resize only copies the width.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int oldSize, int size) {
    if (oldSize == 0 || size == 0) return ApplyFixedCols();  // a column shown or hidden
    frozen_->setColumnWidth(column, size);
    PlaceFrozenView();
  });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
    // Only a move during a mouse gesture on the titles is remembered, so the click ending a drag
    // does not sort.
    if (titleMouseDown_) columnMoved_ = true;
    ApplyFixedCols();
  });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
  // The two scroll bars are linked both ways. setValue emits nothing when the value is unchanged,
  // so the links do not loop.
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(), &QAbstractSlider::setValue);
}

TMyGrid::~TMyGrid() = default;

void TMyGrid::setModel(QAbstractItemModel* model) {
  // Drops the old model's connections to the grid before the switch.
  if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
  QTableView::setModel(model);
  frozen_->setModel(model);
  if (model) {
    // Set after QTableView::setModel has created the new selection model, so both views share it.
    frozen_->setSelectionModel(selectionModel());
    connect(model, &QAbstractItemModel::modelReset, this, &TMyGrid::ApplyFixedCols);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TMyGrid::ApplyFixedCols);
    connect(model, &QAbstractItemModel::columnsInserted, this, &TMyGrid::ApplyFixedCols);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &TMyGrid::ApplyFixedCols);
  }
  ApplyFixedCols();
}

void TMyGrid::SetFixedCols(int count) {
  fixedCols_ = std::max(count, 0);
  ApplyFixedCols();
}

int TMyGrid::EffectiveFixedCols() const {
  if (!model()) return 0;
  int shown = 0;
  for (int c = 0; c < model()->columnCount(); ++c) shown += isColumnHidden(c) ? 0 : 1;
  // At least one shown column always stays scrollable: 5 fixed columns with 3 shown gives 2, and
  // no shown columns gives 0.
  return std::clamp(fixedCols_, 0, std::max(shown - 1, 0));
}

bool TMyGrid::IsFrozenColumn(int column) const {
  const int frozen = EffectiveFixedCols();
  if (frozen == 0 || column < 0 || isColumnHidden(column)) return false;
  // Counts the shown columns before this one in screen order. With N = 2 and screen order [3, 0,
  // 1], columns 3 and 0 are frozen and 1 is not.
  const int visual = horizontalHeader()->visualIndex(column);
  int shownBefore = 0;
  for (int v = 0; v < visual; ++v) shownBefore += isColumnHidden(horizontalHeader()->logicalIndex(v)) ? 0 : 1;
  return shownBefore < frozen;
}

int TMyGrid::FirstUnfrozenColumn() const {
  if (!model()) return -1;
  for (int v = 0; v < horizontalHeader()->count(); ++v) {
    const int column = horizontalHeader()->logicalIndex(v);
    // Returns the first shown column in screen order that is not frozen, or -1.
    if (!isColumnHidden(column) && !IsFrozenColumn(column)) return column;
  }
  return -1;
}

void TMyGrid::ApplyFixedCols() {
  SyncFrozenColumns();
  // Syncing comes first, so visibility and placement use the current column layout.
  const bool show = EffectiveFixedCols() > 0;
  frozen_->setVisible(show);
  if (show) PlaceFrozenView();
  const QModelIndex current = currentIndex();
  if (current.isValid() && IsFrozenColumn(current.column()))
    setCurrentIndex(model()->index(current.row(), FirstUnfrozenColumn()));
}

void TMyGrid::SyncFrozenColumns() {
  if (!model()) return;
  QHeaderView* own = horizontalHeader();
  QHeaderView* theirs = frozen_->horizontalHeader();
  for (int v = 0; v < own->count(); ++v) {
    const int column = own->logicalIndex(v);
    // Moves sections until the frozen header's screen order matches the grid's.
    if (theirs->visualIndex(column) != v) theirs->moveSection(theirs->visualIndex(column), v);
    // The frozen view shows only the frozen columns; the rest of its area is left to the grid.
    frozen_->setColumnHidden(column, !IsFrozenColumn(column));
    frozen_->setColumnWidth(column, columnWidth(column));
  }
}

int TMyGrid::FrozenWidth() const {
  int width = 0;
  if (!model()) return 0;
  for (int c = 0; c < model()->columnCount(); ++c)
    if (IsFrozenColumn(c)) width += columnWidth(c);
  return width;
}

void TMyGrid::PlaceFrozenView() {
  // Placement is skipped only while the view is hidden and no column is frozen.
  if (!frozen_->isVisible() && EffectiveFixedCols() == 0) return;
  // Starts right of the row header and spans the title row plus the viewport, so the frozen titles
  // line up with the grid's.
  frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), FrozenWidth(),
                       viewport()->height() + horizontalHeader()->height());
}

void TMyGrid::updateGeometries() {
  QTableView::updateGeometries();
  // Header or scroll bar layout changes move the viewport, so the overlay follows.
  PlaceFrozenView();
}

void TMyGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  PlaceFrozenView();
}

QModelIndex TMyGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
  // The base result is redirected when it lands in a frozen column. Left or Previous from an
  // unfrozen cell stays put, so with columns 0 and 1 frozen, Left from column 2 stays at 2. Other
  // moves, such as Home to column 0, go to the first unfrozen column.
  if (next.isValid() && IsFrozenColumn(next.column())) {
    const QModelIndex current = currentIndex();
    const int column = current.isValid() && !IsFrozenColumn(current.column()) &&
                               (cursorAction == MoveLeft || cursorAction == MovePrevious)
                           ? current.column()
                           : FirstUnfrozenColumn();
    // Gives an invalid index when no unfrozen column exists.
    next = column < 0 ? QModelIndex() : model()->index(next.row(), column);
  }
  return next;
}

void TMyGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  QTableView::scrollTo(index, hint);
  if (!index.isValid() || IsFrozenColumn(index.column()) || EffectiveFixedCols() == 0) return;
  // The base scroll can leave the cell under the overlay. With a frozen width of 150 and the
  // cell's left edge at 100, 50 pixels are hidden and the view scrolls 50 pixels left.
  const int hidden = FrozenWidth() - visualRect(index).left();
  if (hidden > 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

void TMyGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid() && IsFrozenColumn(current.column())) {
    const int column = FirstUnfrozenColumn();
    // NoUpdate moves only the current cell and leaves the selection untouched.
    if (column >= 0) selectionModel()->setCurrentIndex(model()->index(current.row(), column), QItemSelectionModel::NoUpdate);
  }
}

bool TMyGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Frozen cells never open an editor.
  if (index.isValid() && IsFrozenColumn(index.column())) return false;
  return QTableView::edit(index, trigger, event);
}

bool TMyGrid::eventFilter(QObject* watched, QEvent* event) {
  // The frozen cells take no clicks: the cell cursor never enters them.
  if (watched == frozen_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return true;
      default:
        break;
    }
  }
  return QTableView::eventFilter(watched, event);
}

void TMyGrid::SetMultiSelect(bool multiSelect) {
  multiSelect_ = multiSelect;
  // Multi-select selects whole rows with extended selection; otherwise single cells.
  setSelectionBehavior(multiSelect ? SelectRows : SelectItems);
  setSelectionMode(multiSelect ? ExtendedSelection : SingleSelection);
}

namespace {
// The same mouse event with the Ctrl key's state turned over.
QMouseEvent CtrlInverted(const QMouseEvent& event) {
  // The XOR flips Ctrl: a plain click acts as a Ctrl-click that toggles a row, and a Ctrl-click
  // acts as a plain click.
  return QMouseEvent(event.type(), event.position(), event.scenePosition(), event.globalPosition(), event.button(),
                     event.buttons(), event.modifiers() ^ Qt::ControlModifier, event.pointingDevice());
}
}  // namespace

void TMyGrid::PassMouse(QMouseEvent* event, const std::function<void(QMouseEvent*)>& handle) {
  // Without multi-select, the event passes through unchanged.
  if (!multiSelect_) return handle(event);
  QMouseEvent inverted = CtrlInverted(*event);
  handle(&inverted);
  // The copy was handled, so its accepted state is copied back to the original event.
  event->setAccepted(inverted.isAccepted());
}

void TMyGrid::mousePressEvent(QMouseEvent* event) {
  PassMouse(event, [this](QMouseEvent* e) { QTableView::mousePressEvent(e); });
}

void TMyGrid::mouseMoveEvent(QMouseEvent* event) {
  PassMouse(event, [this](QMouseEvent* e) { QTableView::mouseMoveEvent(e); });
}

void TMyGrid::mouseReleaseEvent(QMouseEvent* event) {
  PassMouse(event, [this](QMouseEvent* e) { QTableView::mouseReleaseEvent(e); });
}

void TMyGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  PassMouse(event, [this](QMouseEvent* e) { QTableView::mouseDoubleClickEvent(e); });
}

// Only a grid without edit triggers takes Ctrl+C itself; an editable grid leaves the key to the
// base view.
bool TMyGrid::IsCopyable() const { return model() && editTriggers() == NoEditTriggers; }

void TMyGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && IsCopyable()) {
    CopyCurrentCell();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TMyGrid::CopyCurrentCell() {
  const QModelIndex current = currentIndex();
  // Copies the display text of the current cell; without a current cell, the clipboard is
  // untouched.
  if (current.isValid()) QApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
}

void TMyGrid::SetColumnFontColor(int column, const QColor& color) {
  columnColors_.insert(column, color);
  // Both views paint with the delegate's colours, so both are repainted.
  viewport()->update();
  frozen_->viewport()->update();
}

QColor TMyGrid::ColumnFontColor(int column) const {
  // Columns without their own colour use the palette's text colour.
  return columnColors_.value(column, palette().color(QPalette::Text));
}

QString TMyGrid::FieldName(int column) const {
  const QAbstractItemModel* source = model();
  // An empty name for a missing model or a column out of range.
  if (!source || column < 0 || column >= source->columnCount()) return {};
  const QVariant named = source->headerData(column, Qt::Horizontal, TMacroQuery::FieldNameRole);
  if (named.isValid()) return named.toString();
  // Proxies over a query keep its columns in place.
  while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source)) source = proxy->sourceModel();
  if (const auto* query = qobject_cast<const QSqlQueryModel*>(source)) return query->record().fieldName(column);
  return {};
}

void TMyGrid::DrawFixedTitle(QPainter* painter, int column, const QRect& rect) {
  const QAbstractItemModel* source = model();
  const QString caption = source ? source->headerData(column, Qt::Horizontal).toString() : QString();
  const QVariant alignment = source ? source->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole) : QVariant();
  // Alignment comes from the model's header data, or left when the model gives none.
  const Qt::Alignment horizontal =
      alignment.isValid() ? Qt::Alignment(alignment.toInt()) & Qt::AlignHorizontal_Mask : Qt::AlignLeft;

  painter->setFont(horizontalHeader()->font());
  painter->fillRect(rect, palette().button());
  qDrawShadePanel(painter, rect, palette(), false, 1);
  QRect text = rect;
  // Right-aligned text is inset 2 pixels on both sides, centred text 2 pixels on the left and
  // left-aligned text 3 pixels on the left.
  if (horizontal & Qt::AlignRight)
    text.adjust(2, 0, -2, 0);
  else if (horizontal & Qt::AlignHCenter)
    text.adjust(2, 0, 0, 0);
  else
    text.adjust(3, 0, 0, 0);
  painter->setPen(palette().color(QPalette::ButtonText));
  painter->drawText(text, int(horizontal) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, caption);
}

void TMyGrid::OnTitleMouseReleased() {
  // Clears both flags at the end of every title gesture, whether or not a click was emitted.
  titleMouseDown_ = false;
  columnMoved_ = false;
}

void TMyGrid::OnTitleClicked(int column, Qt::KeyboardModifiers modifiers) {
  // TitleClick is emitted for every click, including the one that ends a drag.
  emit TitleClick(column);
  // Reads and clears the flag in one step, so a drag suppresses exactly one sort.
  if (std::exchange(columnMoved_, false)) return;
  auto* query = qobject_cast<TMacroQuery*>(model());
  // Sorting needs an open, non-empty TMacroQuery with the order-by parameter.
  if (!query || !query->IsOpen() || query->IsEmpty() || !query->HasParam(QLatin1String(TMacroQuery::kOrderByParam)))
    return;
  SortByMacroTitle(*query, column, modifiers.testFlag(Qt::ControlModifier));
}

void TMyGrid::SortByMacroTitle(TMacroQuery& query, int column, bool ctrl) {
  const QString field = FieldName(column);
  // Only names passing IsPlainIdentifier reach the order-by parameter; for other columns a click
  // does nothing.
  if (!IsPlainIdentifier(field)) return;
  const QString param = QLatin1String(TMacroQuery::kOrderByParam);
  const QString sort = NextSortList(query.ParamValue(param).toString(), field, ctrl);
  const QModelIndex current = currentIndex();
  // Remembers the column, so the cursor can return to it on the row RefreshKeepPos reports.
  const int currentColumn = current.isValid() ? current.column() : FirstUnfrozenColumn();
  ShowingDbErrors([&] {
    query.SetParamValue(param, sort);
    const int row = query.RefreshKeepPos(current.isValid() ? current.row() : -1);
    // The cursor is placed again only when the refresh reports a row and a column is known.
    if (row >= 0 && currentColumn >= 0) setCurrentIndex(query.index(row, currentColumn));
  });
}

void TMyGrid::ShowColumnSettings() {
  if (!model()) return;
  auto* dialog = new TfrmMyGridSet(this);
  QList<int> columns;
  // The dialog lists columns in screen order; entry i describes columns[i], ticked when shown.
  for (int v = 0; v < horizontalHeader()->count(); ++v) {
    const int column = horizontalHeader()->logicalIndex(v);
    columns.append(column);
    dialog->AddColumn(model()->headerData(column, Qt::Horizontal).toString(), FieldName(column),
                      !isColumnHidden(column));
  }
  // The dialog's limit allows one column fewer than the model has, matching EffectiveFixedCols'
  // rule.
  dialog->upFixedCols->setMaximum(std::max(int(columns.size()) - 1, 0));
  dialog->upFixedCols->setValue(fixedCols_);
  if (formRunner().runModal(*dialog) == QDialog::Accepted) {
    for (int i = int(columns.size()) - 1; i >= 0; --i) setColumnHidden(columns[i], !dialog->IsTicked(i));
    // SetFixedCols syncs the frozen view after the visibility changes.
    SetFixedCols(dialog->upFixedCols->value());
  }
  // The dialog is deleted whether it was accepted or cancelled.
  delete dialog;
}
