/*
 * Builds today's deposit list as a RecordListForm showing seven of the deposit grid columns, with
 * Excel, print and close buttons. The form reads its rows on the first show only. Its overrides
 * supply the deposit totals statement, turn the totals row into the status text and keep the
 * parsed totals in totals_. Report later copies totals_ into the printed summary band, so the band
 * shows whatever totals KeepTotals last stored, or zeros if it has not run.
 */
#include "reports/datezjkmx.h"

#include <QLabel>
#include <QPushButton>

#include "core/clock.h"
#include "core/funcpub.h"
#include "ui/formhelpers.h"

FormSlot<Tfrm_Datezjkmx> frm_Datezjkmx;

namespace {

QList<ListColumn> GridColumns()
{
    // The grid follows the order of this field list. The list leaves out ExecCnt, xfje and rfye,
    // although DepositReportFields still prints them in the report.
    return OnlyFields(DepositGridColumns(), {QStringLiteral("xfsj"), QStringLiteral("ryxm"), QStringLiteral("rfkh"),
                                             QStringLiteral("bmmc"), QStringLiteral("xffs"), QStringLiteral("xfzl"), QStringLiteral("sky")});
}

} // namespace

Tfrm_Datezjkmx::Tfrm_Datezjkmx(QWidget* owner)
    : RecordListForm(owner, QStringLiteral("frm_Datezjkmx"), QStringLiteral("今日增减款明细表"), GridColumns(),
                     Placement::OwnWindow)
{
    lbl->setObjectName(QStringLiteral("stat1"));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral(" EXCEL "));
    btnprint = AddButton("btnprint", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    connect(btnBTNexcel, &QPushButton::clicked, this,
            Guarded([this] { ExportRows(QStringLiteral("无增减款流水可供导出")); }));
    // Report copies totals_ into the summary, and only KeepTotals sets totals_, so printing goes
    // through WhenTotalsKnown rather than straight to btnprintClick.
    connect(btnprint, &QPushButton::clicked, this, Guarded([this] { WhenTotalsKnown([this] { btnprintClick(); }); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

void Tfrm_Datezjkmx::showEvent(QShowEvent* event)
{
    RecordListForm::showEvent(event);
    // WasOpened keeps later show events, such as a restore, from reading the list again.
    if (!WasOpened()) OpenWholeToday(kDepositList);
}

BoundSql Tfrm_Datezjkmx::TotalsStatement() const
{
    return FRMfuncpub().DepositTotalsSQL;
}

QString Tfrm_Datezjkmx::KeepTotals(const QVariantList& row)
{
    totals_ = DepositTotalsOf(row);
    // The status text shows withdrawals as a positive amount.
    return DepositTotalsText(totals_);
}

QString Tfrm_Datezjkmx::StatusLine(const QString& totals) const
{
    return QStringLiteral("今日增减合计：  ") + totals;
}

std::optional<TableReport> Tfrm_Datezjkmx::Report()
{
    // With no row, PrintOrWarn receives nothing instead of an empty report.
    if (!HasRows()) return std::nullopt;
    TableReport report = RowsReport(QStringLiteral("增减款明细表"), QStringLiteral("列印时间："), DepositReportFields());
    report.summary = DepositReportSummary(totals_);
    return report;
}

void Tfrm_Datezjkmx::btnprintClick()
{
    // The day the list covers, to the day before the end it excludes: today 至 today.
    PrintOrWarn(Report(), QStringLiteral("增减时间："), DateText(PeriodFrom().date()),
                DateText(PeriodTo().addDays(-1).date()));
}

void OpenTodayDepositList(QWidget* owner)
{
    OpenForm(frm_Datezjkmx, owner, Showing::Modal);
}
