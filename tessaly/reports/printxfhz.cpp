#include "reports/printxfhz.h"

#include <QPushButton>

#include "core/mealcount.h"
#include "core/reportsql.h"
#include "reports/selectxfhz.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tfrmprintxfhz> frmprintxfhz;

namespace {

struct ModeReport {
    const char* name;
    const char* title;
    const char* category;
};

const ModeReport kReports[] = {
    {"prprtRQ", "消费流水汇总表(按日期)", "按日期"},   {"prprtDepart", "消费流水汇总表(按部门)", "按部门"},
    {"prprtDevNo", "消费流水汇总表(按机号)", "按机号"}, {"prprtEmp", "消费流水汇总表(按个人)", "按个人"},
    {"prprtYF", "消费流水汇总表(按月份)", "按月份"},    {"prprtSD", "消费流水汇总表(按时段)", "按时段"},
};

const ModeReport& ReportOf(int mode)
{
    return kReports[qBound(0, mode, 5)];
}

// The widest keys of one column (20 GBK bytes, as the result table holds them): ten CJK
// characters, and a card with six of a name; a name (a person's or a department's) may also
// be twenty Latin characters.
QStringList WidestKeys(int mode)
{
    QStringList widest = {QString(10, QChar(0x4E2D)), QStringLiteral("000000(") + QString(6, QChar(0x4E2D)) + ')'};
    if (mode == kMealByPerson || mode == kMealByDepartment) widest << WidestLatin(20);
    return widest;
}

// Column widths in millimetres, the least they take: amounts and the key are widened to print
// whole, the counts give up the room they need; 正常消费, 补贴消费 and 计时消费 are money
// columns that hold counts. The report by period is printed across the page (landscape) to
// take its ten measures.
bool HoldsAmounts(const ScratchColumn& column)
{
    static const QStringList counts = {QStringLiteral("正常消费"), QStringLiteral("补贴消费"), QStringLiteral("计时消费")};
    return column.type == QLatin1String("money") && !counts.contains(column.name);
}

QList<ReportColumn> ReportColumns(const QList<ScratchColumn>& columns, int mode)
{
    const bool byPeriod = mode == kMealByPeriod;
    const int keys = mode == kMealByTerminal || byPeriod ? 2 : 1;
    QList<ReportColumn> result;
    for (int c = 0; c < columns.size(); ++c) {
        double width = 16;
        if (c == 0)
            width = byPeriod ? 22 : 26;
        else if (c < keys)
            width = byPeriod ? 16 : 18;
        else if (HoldsAmounts(columns[c]))
            width = 22;
        else if (columns[c].type == QLatin1String("money"))
            width = 18;
        else if (byPeriod)
            width = 12;
        result.append({columns[c].name, width, c < keys ? Qt::AlignLeft : Qt::AlignRight});
        if (HoldsAmounts(columns[c])) result.last().widest = kWidestAmounts;
    }
    if (keys == 1)
        result.first().widest = WidestKeys(mode);
    else if (byPeriod)
        result.first().widest = {QStringLiteral("0000-00-00")};
    return result;
}

} // namespace

tfrmprintxfhz::tfrmprintxfhz(QWidget* owner)
    : SummaryPrintForm(owner, QStringLiteral("frmprintxfhz"), QStringLiteral("消费汇总列印"))
{
    btn1 = AddButton("btn1", QStringLiteral(" 查 找 "));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral("EXCEL"));
    btnPrint = AddButton("btnPrint", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &tfrmprintxfhz::btn1Click));
    connect(btnBTNexcel, &QPushButton::clicked, this, Guarded([this] { ExportRows(); }));
    connect(btnPrint, &QPushButton::clicked, this, Guarded(this, &tfrmprintxfhz::btnPrintClick));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

QList<ScratchColumn> tfrmprintxfhz::Columns(const SummaryRun& run) const
{
    return MealCountColumns(run.sumKind);
}

QString tfrmprintxfhz::StatusText(const SummaryRun& run) const
{
    return QStringLiteral("统计日期：") + PeriodText(run.from) + QStringLiteral(" 至 ") + PeriodText(run.to)
        + QStringLiteral("              汇总类别:") + QString::fromUtf8(ReportOf(run.sumKind).category);
}

std::optional<TableReport> tfrmprintxfhz::Report() const
{
    if (Rows().rows.isEmpty())
        return std::nullopt;
    const int mode = Run().sumKind;
    const ModeReport& which = ReportOf(mode);
    TableReport report = NewReport(QString::fromLatin1(which.name), QString::fromUtf8(which.title));
    report.companyPointSize = 16;
    report.titlePointSize = 14;
    report.columns = ReportColumns(Columns(Run()), mode);
    if (mode == kMealByPeriod)
        report.layout.setOrientation(QPageLayout::Landscape);
    if (mode == kMealByPeriod) {
        // Two-line heads: 日期 and 消费合计 over both lines, each period over its 人次 and 金额.
        report.headGroups = {{QStringLiteral("日期"), 1}, {QString(), 1}};
        for (const QString& period : {QStringLiteral("早餐"), QStringLiteral("中餐"), QStringLiteral("晚餐"),
                                      QStringLiteral("夜宵")})
            report.headGroups.append({period, 2});
        report.headGroups.append({QStringLiteral("消费合计"), 1});
        report.columns[0].title.clear();
        for (int c = 2; c < 10; ++c)
            report.columns[c].title = c % 2 == 0 ? QStringLiteral("人次") : QStringLiteral("金额");
        report.columns[10].title.clear();
    }
    report.rows = ReportRows();
    return report;
}

void tfrmprintxfhz::btn1Click()
{
    // The condition form belongs to the main window, so that closing this form never takes
    // a running search with it.
    QWidget* owner = frmmain ? static_cast<QWidget*>(frmmain.data()) : this;
    OpenForm(FRmselectxfhz, owner, Showing::Modeless);
}

void tfrmprintxfhz::btnPrintClick()
{
    std::optional<TableReport> report = Report();
    if (!report) {
        ShowWarning(QStringLiteral("无流水可供列印"));
        return;
    }
    PrintReport(*report);
}

void ShowMealCountPrintForm(QWidget* owner, const SummaryRun& run)
{
    if (!frmprintxfhz) {
        frmprintxfhz = new tfrmprintxfhz(owner);
        frmprintxfhz->ShowRun(run);
        frmprintxfhz->showMaximized();
        return;
    }
    frmprintxfhz->ShowRun(run);
    frmprintxfhz->show();
}
