/*
 * Builds the condition dialog of the meal-count summary and runs its search. The search checks
 * both typed times and builds the consumption filter, where a refused condition only warns. On the
 * report connection it then checks whether the period's snapshot holds any record. The count
 * itself is built through the runner on a connection of its own. The result is written into the
 * scratch table, the run is published and the print form opens; the dialog closes only after a
 * count was built.
 */
#include "reports/selectxfhz.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include "core/funcpub.h"
#include "core/mealcount.h"
#include "core/reportconnection.h"
#include "reports/conditionform.h"
#include "reports/printxfhz.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"

FormSlot<tFRmselectxfhz> FRmselectxfhz;

namespace {

// Six modes: a mode's index is its button id in rgRepTypeItems, which Mode returns and
// BuildMealCount receives.
const QStringList kModeItems = {QStringLiteral("就餐人数汇总(按日期)"), QStringLiteral("就餐人数汇总(按部门)"),
                                QStringLiteral("就餐人数汇总(按机号)"), QStringLiteral("就餐人数汇总(按个人)"),
                                QStringLiteral("就餐人数汇总(按月份)"), QStringLiteral("就餐人数汇总(按时段)")};

MealPeriods SummaryPeriods()
{
    const auto& all = FRMfuncpub().MealPeriods;
    // Only the first four meal periods of the shared module are used, so that list must hold at
    // least four entries.
    return {all[0], all[1], all[2], all[3]};
}

} // namespace

tFRmselectxfhz::tFRmselectxfhz(QWidget* owner)
    : SummaryConditionForm(owner, QStringLiteral("FRmselectxfhz"), QStringLiteral("选择条件(消费流水汇总)"))
{
    // The mask takes hours, minutes and seconds; the hour's first digit may be left blank, and "_"
    // marks a blank position.
    auto timeBox = [this](const char* name, const QString& text) {
        QLineEdit* edit = NewEdit(this, name);
        edit->setInputMask(QStringLiteral("90:00:00;_"));
        edit->setText(text);
        return edit;
    };
    me1 = timeBox("me1", QStringLiteral("00:00:00"));
    me2 = timeBox("me2", QStringLiteral("23:59:59"));
    cbbmmc = NewDropDown(this, "cbbmmc");
    cbfz = NewDropDown(this, "cbfz");
    edtjh = NewEdit(this, "edtjh");
    edtjh->setPlaceholderText(QStringLiteral("多机以逗号分开(1,2)"));
    edtjh->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edtjh));
    edtrfkh = NewEdit(this, "edtrfkh");
    edtrfkh->setMaxLength(6);
    cbbjf = NewDropDown(this, "cbbjf");
    edtxfje = NewEdit(this, "edtxfje");
    edtxfje->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtxfje));

    rgRepType = new QGroupBox(QStringLiteral("汇总类别"), this);
    rgRepType->setObjectName(QStringLiteral("rgRepType"));
    rgRepTypeItems = new QButtonGroup(this);
    auto* items = new QGridLayout(rgRepType);
    for (int i = 0; i < kModeItems.size(); ++i) {
        auto* item = new QRadioButton(kModeItems[i], rgRepType);
        item->setObjectName(QStringLiteral("rgRepType%1").arg(i));
        rgRepTypeItems->addButton(item, i);
        // Two buttons a row: mode i sits at row i / 2, column i % 2, so mode 5 lands at row 2,
        // column 1.
        items->addWidget(item, i / 2, i % 2);
    }
    SetMode(kMealByDay);

    auto* period = new QGridLayout;
    period->addWidget(dtp1, 0, 0);
    period->addWidget(me1, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("至"), this), 0, 2);
    period->addWidget(dtp2, 0, 3);
    period->addWidget(me2, 0, 4);
    auto* amount = new QHBoxLayout;
    amount->addWidget(cbbjf);
    amount->addWidget(edtxfje, 1);
    AddRow(QStringLiteral("消费时间："), period);
    AddRow(QStringLiteral("部门名称："), cbbmmc);
    AddRow(QStringLiteral("组    名："), cbfz);
    AddRow(QStringLiteral("机    号："), edtjh);
    AddRow(QStringLiteral("卡    号："), edtrfkh);
    AddRow(QStringLiteral("消费金额："), amount);
    AddRow(QString(), rgRepType);
    AddButtons();
    EnterMovesFocus(this);

    // A database error while filling is shown to the operator and the constructor goes on.
    ShowingDbErrors([this] {
        QStringList departments;
        FillDepartments(departments, true);
        cbbmmc->addItems(departments);
        cbbmmc->setCurrentIndex(0);
        FillCombo(cbfz, QStringLiteral("select zm from fz"), true);
    });
    cbbjf->addItems(FRMfuncpub().CompareOps);
    // Index -1 leaves no operator chosen, so currentText is empty until the operator picks one.
    cbbjf->setCurrentIndex(-1);
    ReleaseOnClose(this, FRmselectxfhz, OnClose::EmptySlot);
}

int tFRmselectxfhz::Mode() const
{
    return rgRepTypeItems->checkedId();
}

void tFRmselectxfhz::SetMode(int mode)
{
    if (QAbstractButton* item = rgRepTypeItems->button(mode))
        item->setChecked(true);
}

SummaryConditions tFRmselectxfhz::Conditions() const
{
    SummaryConditions c;
    // The first entry, the all-departments item, gives an empty department.
    c.department = cbbmmc->currentIndex() > 0 ? cbbmmc->currentText() : QString();
    c.group = cbfz->currentText();
    c.cardNo = edtrfkh->text();
    c.terminals = edtjh->text();
    c.compareOp = cbbjf->currentText();
    c.amount = edtxfje->text();
    return c;
}

void tFRmselectxfhz::Search()
{
    // A time that TypedTime refuses ends the search before any query runs.
    const std::optional<QTime> fromTime = TypedTime(me1->text());
    if (!fromTime)
        return;
    const std::optional<QTime> toTime = TypedTime(me2->text());
    if (!toTime)
        return;
    const QDate first = dtp1->date();
    const QDate last = dtp2->date();
    // Each end joins its date and typed time; the defaults give the first day at 00:00:00 through
    // the last day at 23:59:59.
    const QDateTime from(first, *fromTime);
    const QDateTime to(last, *toTime);
    BoundSql tail;
    try {
        // A BadCondition only warns; nothing has touched the database yet.
        tail = BuildConsumptionFilter(Conditions());
    } catch (const BadCondition& refusal) {
        ShowWarning(refusal.Text());
        return;
    }
    const int mode = Mode();
    const SummarySnapshot snapshot(SnapshotKind::Consumption, from, to, tail);
    MealCountBuild build;
    const bool ran = ShowingDbErrors([&] {
        const QSqlDatabase connection = ReportConnection();
        // An empty snapshot warns and sets Stopped, so the dialog stays open.
        if (snapshot.IsEmpty(connection)) {
            build.outcome = MealCountOutcome::Stopped;
            ShowWarning(QStringLiteral("该条件下无查询消费记录"));
            return;
        }
        const MealPeriods periods = SummaryPeriods();
        // The runner's step reports success only once the count is Built; a read that did not
        // complete sets Stopped.
        Runner().Run([&](const SliceStep&) {
            // The statement runs on a connection of its own; the window stays live.
            if (!Runner().Read([&](const QSqlDatabase& own, const SliceStep& step) {
                    build = BuildMealCount(own, snapshot, mode, first, last, periods, step);
                }))
                build.outcome = MealCountOutcome::Stopped;
            return build.outcome == MealCountOutcome::Built;
        });
        // Each refusal warns and returns with the dialog still open; Stopped returns without any
        // further warning.
        switch (build.outcome) {
        case MealCountOutcome::NoDepartments: ShowWarning(QStringLiteral("无部门信息可统计")); return;
        case MealCountOutcome::NoTerminals: ShowWarning(QStringLiteral("无机号信息可统计")); return;
        case MealCountOutcome::NoPersons: ShowWarning(QStringLiteral("无人员信息可统计")); return;
        case MealCountOutcome::Stopped: return;
        case MealCountOutcome::Built: break;
        }
        const QString table = QString::fromLatin1(kMealCountTable);
        // The scratch table is written on the report connection that checked the snapshot, not on
        // the runner's own connection.
        WriteScratchTable(connection, table, build.table.columns, build.table.rows);
        const SummaryRun run{mode, from, to, table};
        PublishSummaryRun(run);
        ShowMealCountPrintForm(PrintFormOwner(), run);
    });
    // The dialog closes only when no database error was shown and the count was built.
    if (ran && build.outcome == MealCountOutcome::Built)
        close();
}

void OpenMealCountSummary(QWidget* owner)
{
    OpenForm(FRmselectxfhz, owner, Showing::Modal);
}
