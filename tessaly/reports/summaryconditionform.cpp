/*
 * Builds the shared condition dialog of the summaries. The constructor creates the date pickers on
 * the current month, the progress bar and both buttons, and puts an empty form layout at the top
 * of a vertical layout. A subclass adds its rows with AddRow and then calls AddButtons, which
 * places the bar and the buttons below those rows. "查 找" calls the subclass's Search only when the
 * runner is idle, and closing or rejecting the dialog cancels the runner before the dialog's own
 * handling.
 */
#include "reports/summaryconditionform.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

namespace {

// Makes a picker named `name` and set to `date`, showing yyyy-MM-dd with a calendar popup.
QDateEdit* NewDatePicker(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

SummaryConditionForm::SummaryConditionForm(QWidget* owner, const QString& name, const QString& caption)
    : QDialog(owner)
    , dtp1(NewDatePicker(this, "dtp1", MonthStart(now().date())))
    , dtp2(NewDatePicker(this, "dtp2", MonthEnd(now().date())))
    , pb(new QProgressBar(this))
    , btnsearch(NewButton(this, "btnsearch", QStringLiteral("  查 找  ")))
    , btnclose(NewButton(this, "btnclose", QStringLiteral(" 离 开")))
    , rows_(new QFormLayout)
    , runner_(pb, btnsearch)
{
    setObjectName(name);
    setWindowTitle(caption);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows_);
    // The click is ignored while a search runs, so a second click cannot start a search over a
    // running one.
    connect(btnsearch, &QPushButton::clicked, this, Guarded([this] {
        if (!Running())
            Search();
    }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

void SummaryConditionForm::AddRow(const QString& caption, QWidget* field)
{
    rows_->addRow(caption, field);
}

void SummaryConditionForm::AddRow(const QString& caption, QLayout* field)
{
    rows_->addRow(caption, field);
}

void SummaryConditionForm::AddButtons()
{
    // The cast relies on the constructor's QVBoxLayout being the dialog's layout. AddButtons must
    // follow every AddRow so that the bar and the buttons end up at the bottom.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(pb);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsearch);
    buttons->addWidget(btnclose);
    layout->addLayout(buttons);
}

QWidget* SummaryConditionForm::PrintFormOwner() const
{
    // Falls back to the dialog's parent when there is no main window.
    return frmmain ? static_cast<QWidget*>(frmmain.data()) : parentWidget();
}

void SummaryConditionForm::closeEvent(QCloseEvent* event)
{
    runner_.Cancel();  // a run stops at its next slice
    QDialog::closeEvent(event);
}

void SummaryConditionForm::reject()
{
    // Escape or any other rejection cancels the run the same way closing does.
    runner_.Cancel();
    QDialog::reject();
}

QDate MonthStart(const QDate& day)
{
    return QDate(day.year(), day.month(), 1);
}

QDate MonthEnd(const QDate& day)
{
    // For a day in February of a leap year, the month start is the 1st, one month later is March
    // 1st, and one day back gives February 29th. Months of 30 or 31 days work the same way.
    return MonthStart(day).addMonths(1).addDays(-1);
}
