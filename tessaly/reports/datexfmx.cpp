/*
 * Runs today's consumption list, a RecordListForm with a chosen subset of the consumption columns.
 * It opens the whole of today's list the first time it is shown. TotalsStatement, KeepTotals and
 * StatusLine supply the totals query, keep the totals row in totals_ and word the status line.
 * Printing waits until the totals are known, then builds a report from the rows with a summary
 * from totals_.
 */
#include "reports/datexfmx.h"

#include <QLabel>
#include <QPushButton>

#include "core/clock.h"
#include "core/funcpub.h"
#include "ui/formhelpers.h"

FormSlot<Tfrm_Datexfmx> frm_Datexfmx;

namespace {

QList<ListColumn> GridColumns()
{
    // Keeps only these six fields of the shared consumption grid columns.
    return OnlyFields(ConsumeGridColumns(), {QStringLiteral("xfsj"), QStringLiteral("ryxm"), QStringLiteral("rfkh"),
                                             QStringLiteral("bmmc"), QStringLiteral("xffs"), QStringLiteral("xfzl")});
}

QList<ListColumn> ReportFields()
{
    // The printed columns differ from the grid: they add terminal, count, amount and card balance,
    // and leave out card number and kind.
    return {
        {QStringLiteral("消费时间"), QStringLiteral("xfsj"), 30, Qt::AlignLeft, ListFormat::ReportTime},
        {QStringLiteral("部门名称"), QStringLiteral("bmmc"), 30},
        {QStringLiteral("姓  名"), QStringLiteral("ryxm"), 22},
        {QStringLiteral("机  号"), QStringLiteral("xfjh"), 14, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("消费次数"), QStringLiteral("ExecCnt"), 18, Qt::AlignRight, ListFormat::Integer},
        {QStringLiteral("消费金额"), QStringLiteral("xfje"), 22, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("卡内余额/次数"), QStringLiteral("rfye"), 26, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("消费方式"), QStringLiteral("xffs"), 24},
    };
}

} // namespace

Tfrm_Datexfmx::Tfrm_Datexfmx(QWidget* owner)
    : RecordListForm(owner, QStringLiteral("frm_Datexfmx"), QStringLiteral("今日消费明细表"), GridColumns(),
                     Placement::OwnWindow)
{
    // The base class's status label is renamed stat1.
    lbl->setObjectName(QStringLiteral("stat1"));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral(" EXCEL "));
    btn5 = AddButton("btn5", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    connect(btnBTNexcel, &QPushButton::clicked, this, Guarded([this] { ExportRows(QStringLiteral("无流水可供导出")); }));
    // Printing waits through WhenTotalsKnown, so the summary uses totals_ from the current list.
    connect(btn5, &QPushButton::clicked, this, Guarded([this] { WhenTotalsKnown([this] { btn5Click(); }); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

void Tfrm_Datexfmx::showEvent(QShowEvent* event)
{
    RecordListForm::showEvent(event);
    // Only the first showing opens today's list, so later showings keep the rows already loaded.
    if (!WasOpened()) OpenWholeToday(kConsumptionList);
}

BoundSql Tfrm_Datexfmx::TotalsStatement() const
{
    return FRMfuncpub().ConsumeTotalsSQL;
}

QString Tfrm_Datexfmx::KeepTotals(const QVariantList& row)
{
    // totals_ is kept for the summary that Report adds.
    totals_ = ConsumeTotalsOf(row);
    return ConsumeTotalsText(totals_);
}

QString Tfrm_Datexfmx::StatusLine(const QString& totals) const
{
    return QStringLiteral("今日消费统计：  ") + totals;
}

std::optional<TableReport> Tfrm_Datexfmx::Report()
{
    // No report is built while the list has no rows.
    if (!HasRows()) return std::nullopt;
    TableReport report = RowsReport(QStringLiteral("消费流水表"), QStringLiteral("列印日期："), ReportFields());
    report.summary = ConsumeReportSummary(totals_);
    return report;
}

void Tfrm_Datexfmx::btn5Click()
{
    // The two midnights of the period: today 至 tomorrow.
    PrintOrWarn(Report(), QStringLiteral("增减时间："), DateText(PeriodFrom().date()), DateText(PeriodTo().date()));
}

void OpenTodayConsumptionList(QWidget* owner)
{
    // The list opens modally over its owner.
    OpenForm(frm_Datexfmx, owner, Showing::Modal);
}
