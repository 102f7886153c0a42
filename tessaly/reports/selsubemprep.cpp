/*
 * Runs the condition dialog of the subsidy receipt statement. showEvent resets and refills the
 * controls whenever the program shows the dialog. btnsearchClick reads the controls into
 * SubsidyConditions, where an empty value means no condition, and runs the build through
 * SliceDialog. The statement is built in a worker on its own connection, written to the scratch
 * table, and shown on the report form passed to the constructor. The dialog accepts only when all
 * of that happened.
 */
#include "reports/selsubemprep.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/reportconnection.h"
#include "core/subsidystatement.h"
#include "reports/queryreport.h"
#include "reports/subemprep.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"

namespace {

// The text of a list box, or nothing while it shows its first ("all") entry.
QString Chosen(const QComboBox* box)
{
    // Index 0 is the "all" entry and gives no value. An empty box, at index -1, gives none either.
    return box->currentIndex() > 0 ? box->currentText() : QString();
}

} // namespace

TfrmSelSubEmpRep::TfrmSelSubEmpRep(QWidget* owner, TfrmSubEmpRep* report)
    : SliceDialog(owner)
    , report_(report)
{
    setObjectName(QStringLiteral("frmSelSubEmpRep"));
    setWindowTitle(QStringLiteral("查找"));
    dtpSDate = NewDayPicker(this, "dtpSDate");
    dtpEDate = NewDayPicker(this, "dtpEDate");
    cbbmmc = NewDropDown(this, "cbbmmc");
    cbbCardType = NewDropDown(this, "cbbCardType");
    edtNum = NewEdit(this, "edtNum");
    edtrfkh = NewCardEdit(this);
    btn3 = NewReadCardButton(this, "btn3", edtrfkh);
    cbbSubState = NewDropDown(this, "cbbSubState");
    btnsearch = NewButton(this, "btnsearch", QStringLiteral("  查 找  "));
    btnclose = NewButton(this, "btnclose", QStringLiteral(" 离 开"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setValue(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(btnsearch);
    toolbar->addWidget(btnclose);
    toolbar->addStretch();
    auto* rows = new QFormLayout;
    rows->addRow(QStringLiteral("统计日期："), DayRange(this, dtpSDate, dtpEDate));
    rows->addRow(QStringLiteral("部门名称："), cbbmmc);
    rows->addRow(QStringLiteral("卡 类 型："), cbbCardType);
    rows->addRow(QStringLiteral("人员编号："), edtNum);
    rows->addRow(QStringLiteral("卡    号："), WithButton(edtrfkh, btn3));
    rows->addRow(QStringLiteral("领取状态："), cbbSubState);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addLayout(rows);
    layout->addWidget(pb1);

    // SetProgress replaces the runner, so runs drive pb1 and disable btnsearch while they last. It
    // must be called before any run.
    SetProgress(pb1, btnsearch);
    connect(btnsearch, &QPushButton::clicked, this, Guarded(this, &TfrmSelSubEmpRep::btnsearchClick));
    // Leaving goes through reject, which SliceDialog overrides to stop a running build first.
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

void TfrmSelSubEmpRep::showEvent(QShowEvent* event)
{
    SliceDialog::showEvent(event);
    // Show events from the window system, such as restoring a minimised window, keep the inputs.
    // Only a show by the program resets them.
    if (event->spontaneous()) return;
    ClearInputs(this);
    const QDate today = now().date();
    // The default period is the current month: the last day is the next month's first day minus
    // one, so in February of a leap year the range runs from the 1st to the 29th.
    const QDate monthStart(today.year(), today.month(), 1);
    dtpSDate->setDate(monthStart);
    dtpEDate->setDate(monthStart.addMonths(1).addDays(-1));
    QStringList entries;
    // Each list gets its leading "all" entry, which is index 0 and which Chosen maps to no
    // condition.
    FillDepartments(entries, true);
    cbbmmc->addItems(entries);
    cbbmmc->setCurrentIndex(0);
    FillCardKinds(entries, true);
    cbbCardType->addItems(entries);
    cbbCardType->setCurrentIndex(0);
    cbbSubState->addItems({QStringLiteral("<所有状态>"), kSubsidyReceived, kSubsidyNotReceived});
    cbbSubState->setCurrentIndex(0);
    edtrfkh->setFocus();
}

void TfrmSelSubEmpRep::btnsearchClick()
{
    const QDate first = dtpSDate->date();
    const QDate last = dtpEDate->date();
    SubsidyConditions conditions;
    conditions.department = Chosen(cbbmmc);
    conditions.cardType = Chosen(cbbCardType);
    // Input made only of spaces counts as empty; any other input is passed on untrimmed.
    conditions.personNo = edtNum->text().trimmed().isEmpty() ? QString() : edtNum->text();
    conditions.card = edtrfkh->text().trimmed().isEmpty() ? QString() : edtrfkh->text();
    conditions.state = Chosen(cbbSubState);
    // Both flags are set inside the run and acted on after it, so the warning and accept come once
    // the run has ended.
    bool noPerson = false;
    bool built = false;
    ShowingDbErrors([&] {
        built = RunInSlices([&](const SliceStep&) {
            std::optional<SubsidyStatement> statement;
            // When ReadInWorker returns false the run was stopped, and nothing is written.
            if (!ReadInWorker([&](const QSqlDatabase& own, const SliceStep& step) {
                    statement = BuildSubsidyStatement(own, conditions, first, last, step);
                }))
                return false;
            if (!statement) return false;
            const QSqlDatabase connection = ReportConnection();
            noPerson = !statement->anyPerson;
            // With no person found nothing is written, so the scratch table and the report form
            // keep the earlier statement.
            if (noPerson) return false;
            WriteScratchTable(connection, QString::fromLatin1(kSubsidyStatementTable), SubsidyStatementColumns(),
                              statement->rows);
            report_->ShowStatement(first, last);
            return true;
        });
    });
    if (noPerson) ShowWarning(QStringLiteral("无人员可统计"));
    // A database error caught by ShowingDbErrors leaves built false, and the dialog stays open.
    if (built) accept();
}
