/*
 * Builds the grid's column-settings dialog: a checkable list with one item per grid column, a spin
 * box that only steps the frozen-column count, and OK and Cancel buttons. The caller fills the
 * list with AddColumn in column order and, after the dialog closes, reads IsTicked per column and
 * the spin box's value. Every change of the spin box is echoed into lbledFixedCols. Each showing
 * hides or shows that row's labels along with the spin box. Ctrl+C in the list copies the selected
 * item's field name.
 */
#include "controls/mygridset.h"
#include "ui/formhelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

TfrmMyGridSet::TfrmMyGridSet(QWidget* parent)
    : QDialog(parent),
      chkList(new QListWidget(this)),
      lblFixedCols(new QLabel(QStringLiteral("固定列数:"), this)),
      lbledFixedCols(new QLabel(this)),
      upFixedCols(new QSpinBox(this)),
      cmdOK(new QPushButton(QStringLiteral("确定(&O)"), this)),
      cmdCancel(new QPushButton(QStringLiteral("取消(&C)"), this)) {
  setObjectName(QStringLiteral("frmMyGridSet"));
  setWindowTitle(QStringLiteral("网格栏目设置"));
  setModal(true);
  chkList->setObjectName(QStringLiteral("chkList"));
  lblFixedCols->setObjectName(QStringLiteral("lblFixedCols"));
  lbledFixedCols->setObjectName(QStringLiteral("lbledFixedCols"));
  upFixedCols->setObjectName(QStringLiteral("upFixedCols"));
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

  // The up-down control only steps; the number stands in lbledFixedCols.
  upFixedCols->setMinimum(0);
  upFixedCols->setWrapping(false);
  upFixedCols->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Setting the width to the control's own height makes it roughly square, so only the arrows show
  // and the number does not appear twice.
  upFixedCols->setFixedWidth(upFixedCols->sizeHint().height());

  auto* label = new QLabel(QStringLiteral("显示栏目:"), this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(label, 0, 0, 1, 4);
  layout->addWidget(chkList, 1, 0, 1, 4);
  layout->addWidget(lblFixedCols, 2, 0);
  layout->addWidget(lbledFixedCols, 2, 1);
  layout->addWidget(upFixedCols, 2, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons, 3, 0, 1, 4);

  connect(cmdOK, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
  connect(cmdCancel, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
  // Connected to every value change, not just arrow clicks, so the label follows programmatic
  // changes as well.
  connect(upFixedCols, &QSpinBox::valueChanged, this, &TfrmMyGridSet::upFixedColsClick);
  // The filter catches the copy shortcut before the list handles it; see eventFilter.
  chkList->installEventFilter(this);
}

void TfrmMyGridSet::AddColumn(const QString& caption, const QString& fieldName, bool visible) {
  auto* item = new QListWidgetItem(caption + QStringLiteral(" (") + fieldName + QStringLiteral(")"), chkList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
}

bool TfrmMyGridSet::IsTicked(int column) const {
  // Item index equals column index only because AddColumn appends one item per column in order; an
  // index past the end has no item and counts as unticked.
  const QListWidgetItem* item = chkList->item(column);
  return item && item->checkState() == Qt::Checked;
}

// Reverses the text built by AddColumn: for "Amount (amt)" the part after the first "(" is "amt)",
// and dropping the ")" leaves "amt".
QString TfrmMyGridSet::FieldNameOfItem(const QString& itemText) {
  const qsizetype open = itemText.indexOf(u'(');
  QString rest = open < 0 ? itemText : itemText.mid(open + 1);
  const qsizetype close = rest.indexOf(u')');
  if (close >= 0) rest.remove(close, 1);
  return rest;
}

void TfrmMyGridSet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmMyGridSet::FormShow() {
  // isHidden reflects an explicit hide by the caller even while the dialog is being shown, so
  // hiding upFixedCols before showing also hides both labels of that row.
  const bool shown = !upFixedCols->isHidden();
  lblFixedCols->setVisible(shown);
  lbledFixedCols->setVisible(shown);
  upFixedColsClick();
}

void TfrmMyGridSet::upFixedColsClick() { lbledFixedCols->setText(QString::number(upFixedCols->value())); }

bool TfrmMyGridSet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chkList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopySelectedFieldName();
    // Returning true keeps the list from also handling the shortcut.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmMyGridSet::CopySelectedFieldName() {
  const QListWidgetItem* item = chkList->currentItem();
  // The current item may exist without being selected; nothing is copied then.
  if (item && item->isSelected()) QApplication::clipboard()->setText(FieldNameOfItem(item->text()));
}
