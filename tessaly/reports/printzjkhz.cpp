#include "reports/printzjkhz.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTableView>

#include "core/clock.h"
#include "core/query.h"
#include "core/reportconnection.h"
#include "reports/selectzjkhz.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

FormSlot<tFRMprintzjkhz> FRMprintzjkhz;

namespace {

struct ModeTexts {
    const char* report;
    const char* title;
    const char* keyHead;
    const char* status;
};

ModeTexts TextsOf(DepositSumMode mode)
{
    switch (mode) {
    case DepositSumMode::ByPerson: return {"prprtgr", "增减款汇总表(按个人)", "人员姓名卡号", "按个人"};
    case DepositSumMode::ByMonth: return {"prprtYF", "增减款汇总表(按月份)", "月份", "按月份"};
    case DepositSumMode::ByDay: break;
    }
    return {"prprtprprq", "增减款汇总表(按日期)", "增减日期", "按日期"};
}

// The widest keys of a mode: a day, a month, or a person's name of up to twenty characters
// (CJK or Latin) with the card's six digits.
QStringList WidestKeys(DepositSumMode mode)
{
    switch (mode) {
    case DepositSumMode::ByPerson: {
        const QString card = QStringLiteral("(000000)");
        return {QString(20, QChar(0x4E2D)) + card, WidestLatin(20) + card};
    }
    case DepositSumMode::ByMonth: return {QStringLiteral("0000-00")};
    case DepositSumMode::ByDay: break;
    }
    return {QStringLiteral("0000-00-00")};
}

// One detail column of the page: 101.6 mm.
constexpr double kDetailWidthMm = 101.6;

} // namespace

tFRMprintzjkhz::tFRMprintzjkhz(QWidget* owner)
    : SummaryPrintForm(owner, QStringLiteral("FRMprintzjkhz"), QStringLiteral("增减款汇总表"))
{
    btn4 = AddButton("btn4", QStringLiteral(" 查 找 "));
    btnBTNexcel = AddButton("btnBTNexcel", QStringLiteral("EXCEL"));
    btn1 = AddButton("btn1", QStringLiteral("列 印"));
    btnclose = AddButton("btnclose", QStringLiteral("离 开"));
    connect(btn4, &QPushButton::clicked, this, Guarded(this, &tFRMprintzjkhz::btn4Click));
    connect(btnBTNexcel, &QPushButton::clicked, this, Guarded([this] { ExportRows(); }));
    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
}

tFRMprintzjkhz::~tFRMprintzjkhz()
{
    DropTable(Run().table);
}

void tFRMprintzjkhz::ShowDepositRun(const SummaryRun& run, const QList<DepositKind>& kinds)
{
    const QString shown = Run().table;
    const QList<DepositKind> shownKinds = kinds_;
    kinds_ = kinds;
    try {
        ShowRun(run);
    } catch (const DbError&) {
        kinds_ = shownKinds;
        DropTable(run.table);
        throw;
    }
    if (shown != run.table) DropTable(shown);
    totals_ = DepositSumTotals::Of(Rows(), kinds_);
    // The kind columns are headed by the kinds' names.
    for (int k = 0; k < kinds_.size(); ++k) rzdbgrd1->model()->setHeaderData(1 + k, Qt::Horizontal, kinds_[k].name);
    if (!isVisible()) showMaximized();
    raise();
}

QList<ScratchColumn> tFRMprintzjkhz::Columns(const SummaryRun& run) const
{
    return DepositSumColumns(DepositSumMode(run.sumKind), kinds_);
}

QString tFRMprintzjkhz::StatusText(const SummaryRun& run) const
{
    return QStringLiteral("统计日期") + DateText(run.from.date()) + QStringLiteral(" 至 ") + DateText(run.to.date())
        + QStringLiteral("              汇总类别:") + QString::fromUtf8(TextsOf(DepositSumMode(run.sumKind)).status);
}

TableReport tFRMprintzjkhz::Report() const
{
    const ModeTexts texts = TextsOf(Mode());
    TableReport report = NewReport(QString::fromLatin1(texts.report), QString::fromUtf8(texts.title));
    report.companyPointSize = 18;
    report.titlePointSize = 16;
    report.detailColumns = 2;
    report.detailWidthMm = kDetailWidthMm;
    // The amounts and counts of up to six digits whole in the report's font, and the key where
    // the detail column holds it beside them (a person's long name wraps, and so does the
    // count's head over its narrow column).
    report.columns = {{QString::fromUtf8(texts.keyHead), 34, Qt::AlignLeft, WidestKeys(Mode())},
                      {QStringLiteral("合计充值次数"), 14, Qt::AlignRight, {QStringLiteral("999999")}},
                      {QStringLiteral("合计增款"), 22, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("合计减款"), 22, Qt::AlignRight, kWidestAmounts}};
    // The detail line: the key, 充值次数, 增款 and 减款 (the kind columns are not printed).
    const int kindCount = int(kinds_.size());
    for (const QStringList& cells : ReportRows())
        report.rows.append({cells.value(0), cells.value(1 + kindCount), cells.value(2 + kindCount),
                            cells.value(3 + kindCount)});
    report.summary = {{QStringLiteral("总充值次数："), QString::number(totals_.topUps)},
                      {QStringLiteral("总增款："), ReportAmount(totals_.deposits)},
                      {QStringLiteral("总增款-因错退还："), ReportAmount(totals_.deposits - totals_.wrongRefunds)},
                      {QStringLiteral("总减款："), ReportAmount(totals_.withdrawals)}};
    return report;
}

void tFRMprintzjkhz::btn4Click()
{
    // The condition form belongs to the main window, so that closing this form never takes
    // a running search with it.
    QWidget* owner = frmmain ? static_cast<QWidget*>(frmmain.data()) : this;
    OpenForm(FRmselectzjkhz, owner, Showing::Modeless);
}

void tFRMprintzjkhz::btn1Click()
{
    TableReport report = Report();
    PrintReport(report);
}

void tFRMprintzjkhz::closeEvent(QCloseEvent* event)
{
    SummaryPrintForm::closeEvent(event);
    if (event->isAccepted()) DropTable(Run().table);
}

void tFRMprintzjkhz::DropTable(const QString& table)
{
    if (table.isEmpty()) return;
    try {
        DropScratchTable(ReportConnection(), table);
    } catch (const DbError&) {
        // The table goes with the report connection at the latest.
    }
}
