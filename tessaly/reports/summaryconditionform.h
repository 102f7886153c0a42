#pragma once
// What the condition forms of the summaries share: a dialog of labelled rows, the date
// pickers dtp1 and dtp2 (the current month by default), the progress bar pb and the buttons
// "查 找" and "离 开". A search runs in slices through `Runner()`: "查 找" is disabled while
// it runs, and "离 开" or closing the form stops it at the next slice, before anything is
// written.
#include <QDate>
#include <QDialog>

#include "reports/slicerunner.h"

class QDateEdit;
class QFormLayout;
class QLayout;
class QProgressBar;
class QPushButton;

class SummaryConditionForm : public QDialog {
    Q_OBJECT
public:
    QDateEdit* dtp1;  // first day, the first of the current month
    QDateEdit* dtp2;  // last day, the last of the current month
    QProgressBar* pb;
    QPushButton* btnsearch;  // "  查 找  "
    QPushButton* btnclose;   // " 离 开"

    // True while a search runs.
    bool Running() const { return runner_.Running(); }

protected:
    SummaryConditionForm(QWidget* owner, const QString& name, const QString& caption);

    // Adds a row "caption field" to the form, in order from the top.
    void AddRow(const QString& caption, QWidget* field);
    void AddRow(const QString& caption, QLayout* field);
    // The progress bar and the buttons at the bottom; call last.
    void AddButtons();

    // The search of "查 找".
    virtual void Search() = 0;

    SliceRunner& Runner() { return runner_; }
    // The owner of the print form: the main window when there is one.
    QWidget* PrintFormOwner() const;

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QFormLayout* rows_;
    SliceRunner runner_;
};

// The first and the last day of the month of `day`.
QDate MonthStart(const QDate& day);
QDate MonthEnd(const QDate& day);
