/*
 * Deposit list form built on RecordListForm with six buttons. The constructor builds today's list
 * SQL once and keeps it in today_; the first showing opens it unless a search already opened the
 * list, while 刷 新 rebuilds the SQL for the current day. TotalsStatement supplies DepositTotalsSQL,
 * KeepTotals stores each totals row for Report, and printing waits until the totals are known.
 * 个人增减 goes through the main window hook, and the button is enabled only when that hook is set.
 */
#include "reports/zjk.h"

#include <QPushButton>
#include <QSqlQuery>

#include "core/clock.h"
#include "core/funcpub.h"
#include "reports/selectzjk.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tFRMzjk> FRMzjk;

tFRMzjk::tFRMzjk(QWidget* owner)
    : RecordListForm(owner, QStringLiteral("FRMzjk"), QStringLiteral("增减款"), DepositGridColumns())
{
    btn1 = AddButton("btn1", QStringLiteral("个人增减"));
    btnsearch = AddButton("btnsearch", QStringLiteral("查 找"));
    btnsx = AddButton("btnsx", QStringLiteral("刷 新"));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral("EXCEL"));
    btnprint = AddButton("btnprint", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    // The entry form belongs to the accounts; without it the button stays disabled.
    btn1->setEnabled(bool(mainWindowHooks().openPersonalDeposit));

    connect(btn1, &QPushButton::clicked, this, Guarded(this, &tFRMzjk::btn1Click));
    connect(btnsearch, &QPushButton::clicked, this, Guarded(this, &tFRMzjk::btnsearchClick));
    connect(btnsx, &QPushButton::clicked, this, Guarded(this, &tFRMzjk::btnsxClick));
    connect(btnBTNexcel, &QPushButton::clicked, this,
            Guarded([this] { ExportRows(QStringLiteral("无增减款流水可供导出")); }));
    // WhenTotalsKnown delays printing so the summary uses the totals of the list being shown.
    connect(btnprint, &QPushButton::clicked, this, Guarded([this] { WhenTotalsKnown([this] { btnprintClick(); }); }));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));

    // BuildReportSQL leaves its result in FRMfuncpub().ListSQL, which must be copied right after,
    // before another build replaces it.
    BuildReportSQL(kDepositList, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
    today_ = FRMfuncpub().ListSQL;
}

void tFRMzjk::showEvent(QShowEvent* event)
{
    RecordListForm::showEvent(event);
    // The first showing opens today's rows, unless a search has filled the list already.
    if (!WasOpened())
        ShowingDbErrors([this] { OpenList(today_); });
}

BoundSql tFRMzjk::TotalsStatement() const
{
    return FRMfuncpub().DepositTotalsSQL;
}

QString tFRMzjk::KeepTotals(const QVariantList& row)
{
    // totals_ is replaced by each totals row; the returned text is their display form.
    totals_ = DepositTotalsOf(row);
    return DepositTotalsText(totals_);
}

void tFRMzjk::btnsxClick()
{
    ShowingDbErrors([this] {
        // Rebuilt at click time, so a list left open past midnight refreshes to the new day;
        // today_ is not updated.
        BuildReportSQL(kDepositList, false, TodayStart(), TomorrowStart(), PeriodEnd::Excluded);
        OpenList(FRMfuncpub().ListSQL);
    });
}

void tFRMzjk::btn1Click()
{
    // Checked again because the hook may be unset even though the button is disabled then.
    if (mainWindowHooks().openPersonalDeposit)
        mainWindowHooks().openPersonalDeposit(this);
}

void tFRMzjk::btnsearchClick()
{
    OpenForm(FRMselectzjk, this, Showing::Modal);
}

std::optional<TableReport> tFRMzjk::Report()
{
    // With no rows there is no report, and btnprintClick warns instead of printing.
    if (!HasRows())
        return std::nullopt;
    TableReport report = RowsReport(QStringLiteral("增减款明细表"), QStringLiteral("列印时间："), DepositReportFields());
    report.summary = DepositReportSummary(totals_);
    return report;
}

void tFRMzjk::btnprintClick()
{
    std::optional<TableReport> report = Report();
    if (!report) {
        ShowWarning(QStringLiteral("无流水可供列印"));
        return;
    }
    PrintReport(*report, QStringLiteral("增减时间："));
}

tFRMzjk* OpenDepositList(QWidget* owner)
{
    // Modeless; the form in the slot is returned, newly created or already open.
    OpenForm(FRMzjk, owner, Showing::Modeless);
    return FRMzjk.data();
}
