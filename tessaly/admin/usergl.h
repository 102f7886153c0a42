#pragma once
// The operator form "用户管理": adds, edits and deletes operators and their rights.
// Stored passwords are never shown; a new password is stored as a hash.
#include <QDialog>
#include <QList>

#include "ui/formrunner.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

class tFRMusergl : public QDialog {
    Q_OBJECT
public:
    explicit tFRMusergl(QWidget* owner);

    // 0 view, 1 edit.
    void SetEditMode(int mode);

    QTableView* dg1;
    QLineEdit* edtusername;
    QLineEdit* edtpassword;
    QLineEdit* edtmemo;
    QGroupBox* grp1;
    QPushButton* btnadd;
    QPushButton* btnmodi;
    QPushButton* btnsave;
    QPushButton* btncancel;
    QPushButton* btndel;
    QPushButton* btnclose;
    QCheckBox* chk16;  // "全  选"

    // The check box of each right, by position 1 to 15 (index 0 is position 1).
    const QList<QCheckBox*>& rightBoxes() const { return rights_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        int userno = 0;
        QString username;
        QString memo;
        QString rights;
    };
    bool currentRow(Row& row) const;
    // Reloads the grid and makes current the operator named `currentName`, else the row
    // that took the previous current row's place; the details then show that row.
    void reload(const QString& currentName = {});
    // View mode with every field and right empty.
    void clearDetails();
    // View mode showing the grid's current row (empty fields when there is none).
    void loadRow();
    void applyDependents();
    void setDependents(QCheckBox* parent, const QList<QCheckBox*>& dependents);

    void btnaddClick();
    void btnmodiClick();
    void btnsaveClick();
    void btncancelClick();
    void btndelClick();

    QSqlQueryModel* qry1;
    QList<QCheckBox*> rights_;
    bool editing_ = false;    // edit mode: adding or modifying
    bool modifying_ = false;
    Row modified_;  // the operator that "修 改" chose; a save changes this row
};

extern FormSlot<tFRMusergl> FRMusergl;
