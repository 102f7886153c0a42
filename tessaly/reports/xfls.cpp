/*
 * Sets up the consumption record list window, whose toolbar buttons refresh today's rows, open the
 * search dialog, start the terminals' batch download, export and print. The rows come from the
 * shared ListSQL: refresh rebuilds it for today and opens it. TotalsStatement and KeepTotals
 * supply the totals that the base list shows, and the kept totals become the printed report's
 * summary. The form is kept in the slot FRmxfls and opened modelessly by OpenConsumptionList.
 */
#include "reports/xfls.h"

#include <QPushButton>
#include <QSqlQuery>

#include "core/clock.h"
#include "core/funcpub.h"
#include "reports/selectxfls.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tFRmxfls> FRmxfls;

tFRmxfls::tFRmxfls(QWidget* owner)
    : RecordListForm(owner, QStringLiteral("FRmxfls"), QStringLiteral("消费流水"), ConsumeGridColumns())
{
    btnhz = AddButton("btnhz", QStringLiteral("采集流水"));
    btnsearch = AddButton("btnsearch", QStringLiteral("查 找"));
    btnrefresh = AddButton("btnrefresh", QStringLiteral("刷 新"));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral("EXCEL"));
    btn5 = AddButton("btn5", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    // The batch download belongs to the terminals; without it the button stays disabled.
    btnhz->setEnabled(bool(mainWindowHooks().openBatchDownload));

    connect(btnhz, &QPushButton::clicked, this, Guarded(this, &tFRmxfls::btnhzClick));
    connect(btnsearch, &QPushButton::clicked, this, Guarded(this, &tFRmxfls::btnsearchClick));
    connect(btnrefresh, &QPushButton::clicked, this, Guarded(this, &tFRmxfls::btnrefreshClick));
    connect(btnBTNexcel, &QPushButton::clicked, this, Guarded([this] { ExportRows(QStringLiteral("无数据可导出")); }));
    // Printing waits until the totals are known, so the report's summary reflects the current
    // list.
    connect(btn5, &QPushButton::clicked, this, Guarded([this] { WhenTotalsKnown([this] { btn5Click(); }); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

void tFRmxfls::showEvent(QShowEvent* event)
{
    RecordListForm::showEvent(event);
    // The first showing opens today's rows, unless a search has filled the list already.
    if (!WasOpened())
        btnrefreshClick();
}

BoundSql tFRmxfls::TotalsStatement() const
{
    // This is the shared statement the consumption conditions are appended to, so the totals match
    // the listed rows.
    return FRMfuncpub().ConsumeTotalsSQL;
}

QString tFRmxfls::KeepTotals(const QVariantList& row)
{
    // The totals are kept because Report builds the printed summary from them.
    totals_ = ConsumeTotalsOf(row);
    return ConsumeTotalsText(totals_);
}

void tFRmxfls::btnrefreshClick()
{
    ShowingDbErrors([this] {
        // Lists from today's start up to tomorrow's start, with the end excluded, so rows at
        // tomorrow's midnight are left out. A database error is shown rather than raised.
        BuildReportSQL(kConsumptionList, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
        OpenList(FRMfuncpub().ListSQL);
    });
}

void tFRmxfls::btnhzClick()
{
    // Without the hook nothing happens; the button is also disabled in that case.
    if (!mainWindowHooks().openBatchDownload)
        return;
    mainWindowHooks().openBatchDownload(this);
    // The download has stored what it collected: back to today's rows.
    if (FRmxfls)
        FRmxfls->btnrefreshClick();
}

void tFRmxfls::btnsearchClick()
{
    OpenForm(FRMselectxfls, this, Showing::Modal);
}

std::optional<TableReport> tFRmxfls::Report()
{
    // With no rows there is no report, and btn5Click warns instead.
    if (!HasRows())
        return std::nullopt;
    // The numbers are report column widths. xfjh and ExecCnt print as integers, and the amount and
    // balance columns print in the report money format.
    const QList<ListColumn> fields = {
        {QStringLiteral("消费时间"), QStringLiteral("xfsj"), 30, Qt::AlignLeft, ListFormat::ReportTime},
        {QStringLiteral("部门名称"), QStringLiteral("bmmc"), 26},
        {QStringLiteral("姓  名"), QStringLiteral("ryxm"), 20},
        {QStringLiteral("卡  号"), QStringLiteral("rfkh"), 15},
        {QStringLiteral("机  号"), QStringLiteral("xfjh"), 13, Qt::AlignHCenter, ListFormat::Integer},
        {QStringLiteral("消费次数"), QStringLiteral("ExecCnt"), 16, Qt::AlignRight, ListFormat::Integer},
        {QStringLiteral("消费金额"), QStringLiteral("xfje"), 20, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("卡内余额/次数"), QStringLiteral("rfye"), 24, Qt::AlignRight, ListFormat::ReportMoney},
        {QStringLiteral("消费方式"), QStringLiteral("xffs"), 22},
    };
    TableReport report = RowsReport(QStringLiteral("消费流水表"), QStringLiteral("列印日期："), fields);
    report.summary = ConsumeReportSummary(totals_);
    return report;
}

void tFRmxfls::btn5Click()
{
    std::optional<TableReport> report = Report();
    if (!report) {
        ShowWarning(QStringLiteral("无流水可供列印"));
        return;
    }
    PrintReport(*report, QStringLiteral("增减时间："));
}

tFRmxfls* OpenConsumptionList(QWidget* owner)
{
    // Returns the form the slot holds after opening it.
    OpenForm(FRmxfls, owner, Showing::Modeless);
    return FRmxfls.data();
}
