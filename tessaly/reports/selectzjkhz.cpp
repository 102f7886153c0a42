/*
 * Runs the condition form of the deposit summary. The form offers a period with times, filters,
 * and a choice of grouping. The constructor adds the time edits, filter controls and a radio group
 * beside the base form's date pickers. Search hands Run to the form's SliceRunner. Run checks the
 * conditions and refuses an empty snapshot of the period. It reads the whole snapshot in a worker
 * into a DepositSummaryBuilder, then writes the rows to a new scratch table. It also publishes the
 * run, records the table in the shared FRMfuncpub state and shows it on the print form. A run that
 * returns false leaves the form open and writes nothing.
 */
#include "reports/selectzjkhz.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QToolButton>

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "reports/printzjkhz.h"
#include "ui/cardreader.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"

FormSlot<tFRmselectzjkhz> FRmselectzjkhz;

namespace {

QTimeEdit* NewTimeEdit(QWidget* parent, const char* name, QTime time)
{
    auto* edit = new QTimeEdit(time, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QString::fromLatin1(kTimeFormat));
    return edit;
}

} // namespace

tFRmselectzjkhz::tFRmselectzjkhz(QWidget* owner)
    : SummaryConditionForm(owner, QStringLiteral("FRmselectzjkhz"), QStringLiteral("选择条件(增减款汇总)"))
{
    dtp3 = NewTimeEdit(this, "dtp3", QTime(0, 0));
    dtp4 = NewTimeEdit(this, "dtp4", QTime(23, 59, 59));
    cbbmmc = new QComboBox(this);
    cbbmmc->setObjectName(QStringLiteral("cbbmmc"));
    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    edtrfkh = new QLineEdit(this);
    edtrfkh->setObjectName(QStringLiteral("edtrfkh"));
    // A card number is at most 6 characters.
    edtrfkh->setMaxLength(6);
    btn3 = new QToolButton(this);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn3->setText(QStringLiteral("读卡"));
    cbbjf = new QComboBox(this);
    cbbjf->setObjectName(QStringLiteral("cbbjf"));
    // The comparison operators come from FRMfuncpub, and index -1 leaves none chosen at first.
    cbbjf->addItems(FRMfuncpub().CompareOps);
    cbbjf->setCurrentIndex(-1);
    edtxfje = new QLineEdit(this);
    edtxfje->setObjectName(QStringLiteral("edtxfje"));
    // The validator lets only digits and dots be typed, so "12.5" is accepted while "-3" cannot be
    // entered.
    edtxfje->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtxfje));
    rg = new QGroupBox(QStringLiteral("汇总类别"), this);
    rg->setObjectName(QStringLiteral("rg"));
    auto* items = new QGridLayout(rg);
    const QStringList captions = {QStringLiteral("增减款汇总(按日期)"), QStringLiteral("增减款汇总(按个人)"),
                                  QStringLiteral("增减款汇总(按月份)")};
    // Mode casts the index of the checked button to DepositSumMode, so these captions must stay in
    // the enum's order. The grid puts two buttons per row: item 0 goes to (0,0), item 1 to (0,1)
    // and item 2 to (1,0).
    for (int i = 0; i < captions.size(); ++i) {
        auto* item = new QRadioButton(captions[i], rg);
        item->setObjectName(QStringLiteral("rgItem%1").arg(i));
        items->addWidget(item, i / 2, i % 2);
        rgItems << item;
    }
    // One button is checked from the start, so Mode normally finds a checked one.
    rgItems.first()->setChecked(true);

    auto* period = new QGridLayout;
    period->addWidget(dtp1, 0, 0);
    period->addWidget(new QLabel(QStringLiteral("至"), this), 0, 1);
    period->addWidget(dtp2, 0, 2);
    period->addWidget(dtp3, 1, 0);
    period->addWidget(dtp4, 1, 2);
    AddRow(QStringLiteral("增减时间"), period);
    AddRow(QStringLiteral("部门名称"), cbbmmc);
    AddRow(QStringLiteral("操 作 员"), cbb1);
    auto* card = new QHBoxLayout;
    card->addWidget(edtrfkh, 1);
    card->addWidget(btn3);
    AddRow(QStringLiteral("卡    号"), card);
    auto* amount = new QHBoxLayout;
    amount->addWidget(cbbjf);
    amount->addWidget(edtxfje, 1);
    AddRow(QStringLiteral("增减金额"), amount);
    AddRow(QString(), rg);
    AddButtons();

    // The read-card button fills edtrfkh through PickCardNo, and Guarded wraps the handler.
    connect(btn3, &QToolButton::clicked, this, Guarded([this] { PickCardNo(edtrfkh); }));
    ShowingDbErrors([this] {
        cbbmmc->addItems(FRMfuncpub().DeptNames);
        cbbmmc->setCurrentIndex(-1);
        FillOperatorNames(cbb1);
    });
    ReleaseOnClose(this, FRmselectzjkhz, OnClose::EmptySlot);
}

DepositSummaryConditions tFRmselectzjkhz::Conditions() const
{
    // The fields are given in the order department, card, operator, comparison, amount, as plain
    // texts that are empty when nothing was chosen.
    return {cbbmmc->currentText(), edtrfkh->text(), cbb1->currentText(), cbbjf->currentText(), edtxfje->text()};
}

DepositSumMode tFRmselectzjkhz::Mode() const
{
    // The first checked button decides the mode, and ByDay is the fallback when none is checked.
    for (int i = 0; i < rgItems.size(); ++i)
        if (rgItems[i]->isChecked()) return DepositSumMode(i);
    return DepositSumMode::ByDay;
}

void tFRmselectzjkhz::Search()
{
    // finished stays false when ShowingDbErrors catches an error or the run is refused or stopped,
    // so the form closes only after a run that returned true.
    bool finished = false;
    ShowingDbErrors([this, &finished] { finished = Runner().Run([this](const SliceStep& step) { return Run(step); }); });
    if (finished) close();
}

bool tFRmselectzjkhz::Run(const SliceStep& /*step: the summary is read whole*/)
{
    const DepositSummaryConditions conditions = Conditions();
    BoundSql filter;
    try {
        // BuildDepositFilter refuses bad conditions by throwing BadCondition. Its text is shown,
        // and the run ends before any database read.
        filter = BuildDepositFilter(conditions);
    } catch (const BadCondition& refusal) {
        ShowWarning(refusal.Text());
        return false;
    }
    // The period ends join each date with its time, just as the deposit list does.
    const QDateTime from(dtp1->date(), dtp3->time());
    const QDateTime to(dtp2->date(), dtp4->time());
    const DepositSumMode mode = Mode();
    const QSqlDatabase connection = ReportConnection();
    const SummarySnapshot snapshot(SnapshotKind::Deposit, from, to, filter);
    // An empty period is refused before the kinds, the persons or the worker are touched.
    if (snapshot.IsEmpty(connection)) {
        ShowWarning(QStringLiteral("条件下无可用消费记录"));
        return false;
    }
    // The kinds are read once, and the same list feeds the builder's columns, the table's columns
    // and the print form.
    const QList<DepositKind> kinds = DepositKinds(connection);
    std::optional<DepositSummaryBuilder> builder;
    // By person, the builder is given the persons matching the conditions, and an empty list stops
    // the run. The other modes are given the mode and the date range instead.
    if (mode == DepositSumMode::ByPerson) {
        const QList<DepositPerson> persons = DepositPersons(connection, DepositPersonList(conditions));
        if (persons.isEmpty()) {
            ShowWarning(QStringLiteral("条件下无可供汇总人员"));
            return false;
        }
        builder.emplace(kinds, persons);
    } else {
        builder.emplace(mode, kinds, from.date(), to.date());
    }
    // One grouped statement over the period, on a connection of its own.
    if (!Runner().Read([&](const QSqlDatabase& own, const SliceStep&) { builder->ReadSlice(own, snapshot, snapshot.Whole()); }))
        return false;

    // This point is reached only after the read completed, so a stopped run creates no table and
    // changes no shared state.
    const QString table = NewDepositSumTable(connection, mode);
    WriteScratchTable(connection, table, DepositSumColumns(mode, kinds), builder->TableRows());
    const SummaryRun run{int(mode), from, to, table};
    PublishSummaryRun(run);
    TFRMfuncpub& shared = FRMfuncpub();
    // DepositSumKind stores the checked button's index plus one: the first button stores 1 and the
    // third stores 3. The table goes into DepositPersonTable by person, and into DepositSumTable
    // otherwise.
    shared.DepositSumKind = int(mode) + 1;
    (mode == DepositSumMode::ByPerson ? shared.DepositPersonTable : shared.DepositSumTable) = table;
    // The print form is created on first use and reused by later runs.
    if (!FRMprintzjkhz) FRMprintzjkhz = new tFRMprintzjkhz(PrintFormOwner());
    FRMprintzjkhz->ShowDepositRun(run, kinds);
    return true;
}

void OpenDepositSummary(QWidget* owner)
{
    OpenForm(FRmselectzjkhz, owner, Showing::Modal);
}
