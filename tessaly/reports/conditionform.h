#pragma once
// What the condition forms of the record lists share: the controls both have (department,
// card with its "读卡" button, amount with its comparison, terminals, sort column and
// "降序"), and the sequence of "查 找": open or create the list and show it, read the
// period, build the list's texts for it, add the form's conditions, open the list and
// close. A search that cannot run tells the operator why, empties the list and leaves the
// form open.
#include <QDateTime>
#include <QDialog>

#include <optional>

#include "reports/wheretail.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class RecordListForm;

class ConditionForm : public QDialog {
    Q_OBJECT
public:
    QComboBox* cbbmmc;     // department
    QLineEdit* edtrfkh;    // card number, at most 6 characters
    QToolButton* SpeedButton1;  // "读卡"
    QComboBox* cbbjf;      // comparison operator
    QLineEdit* edtxfje;    // amount: digits and "." only
    QLineEdit* edtjh;      // terminals, "1,2"
    QComboBox* cbpx1;      // sort column
    QCheckBox* ck2;        // "降序"
    QPushButton* btnsearch;  // "查 找"
    QPushButton* btnclose;   // "关 闭"

protected:
    ConditionForm(QWidget* owner, const QString& name, const QList<SortItem>& sortItems);

    // Adds a row "caption field" to the form, in order from the top.
    void AddRow(const QString& caption, QWidget* field);
    void AddRow(const QString& caption, QLayout* field);
    // The card, amount, terminal and sort rows with the hint under the terminals.
    void AddCommonRows(const QString& cardCaption, const QString& amountCaption, const QString& terminalCaption,
                       const QString& sortCaption);
    // The buttons at the bottom; call last.
    void AddButtons();

    // The list this form fills: created and shown when it is not open.
    virtual RecordListForm* ShowList() = 0;
    // The period of the controls, or nothing after telling the operator what is wrong.
    virtual std::optional<std::pair<QDateTime, QDateTime>> Period() = 0;
    virtual int Kind() const = 0;
    // The form's conditions (BuildDepositWhere / BuildConsumeWhere).
    virtual WhereTail BuildTail() = 0;

    // The texts of the controls both forms have.
    void ReadCommon(CommonConditions& conditions) const;
    // The owner of a list the form creates: the main window's client area when there is one.
    QWidget* ListOwner() const;
    // A date picker showing today, "yyyy-MM-dd".
    QDateEdit* NewDateEdit(const char* name);

private:
    void btnsearchClick();

    QFormLayout* rows_;
};

// A time typed as "HH:mm:ss"; nothing after the conversion error message when it is not
// a time of day.
std::optional<QTime> TypedTime(const QString& text);
