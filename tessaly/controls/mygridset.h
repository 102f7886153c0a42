#pragma once
// The column-settings dialog "网格栏目设置" of the program's grid: which columns are shown
// (chkList) and how many are frozen (upFixedCols, shown in lbledFixedCols).
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

class TfrmMyGridSet : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMyGridSet(QWidget* parent = nullptr);

  QListWidget* chkList;
  QLabel* lblFixedCols;
  QLabel* lbledFixedCols;
  QSpinBox* upFixedCols;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

  // One item per column: caption + " (" + field name + ")", ticked when shown.
  void AddColumn(const QString& caption, const QString& fieldName, bool visible);
  bool IsTicked(int column) const;

  // The field name of an item's text: what stands between the first "(" and the next ")".
  static QString FieldNameOfItem(const QString& itemText);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void upFixedColsClick();
  void CopySelectedFieldName();
};
