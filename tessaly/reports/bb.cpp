/*
 * Builds the report centre, a fixed-size widget of clickable text labels, each wired in the
 * constructor to a handler. A handler opens another form, clicks a main-window menu item, or
 * builds a report here. ReportLink is a QLabel that emits clicked on a left-button release inside
 * itself; a hover link turns red under the mouse and black again on leaving. The centre builds
 * three reports itself: the cancelled-card report from b3, and today's deposit and consumption
 * summaries. DepositReport and ConsumptionReport assemble those summaries on NewCentreReport's
 * common layout before StampAndPreview passes them to ReportStamp. Key handling closes the centre
 * on Ctrl+F4 and shows or hides the two hidden links, and OpenReportCentre creates the instance
 * held in frmbb or brings it forward.
 */
#include "reports/datexfmx.h"
#include "reports/datezjkmx.h"
#include "reports/printhk.h"
#include "reports/ycth_select.h"
#include "reports/bb.h"


#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/clock.h"
#include "core/funcpub.h"
#include "core/todaysummary.h"
#include "reports/selectxfls.h"
#include "reports/selectzjk.h"
#include "reports/yczmfx.h"
#include "reports/zxreport.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "ui/reportstamp.h"

// OpenReportCentre tests this slot before creating a centre, so while it holds one, opening again
// only brings that one forward.
FormSlot<tfrmbb> frmbb;

namespace {

QString Count(qint64 count)
{
    // Counts print as plain decimal digits with no grouping, e.g. 1234 as "1234".
    return QString::number(count);
}

// A report of the centre: A4, the print date and the page number in the header.
TableReport NewCentreReport(const char* name, const QString& title)
{
    TableReport report;
    report.name = QString::fromLatin1(name);
    report.title = title;
    report.pageLabel = QStringLiteral("页    码：");
    report.pageNumber = QStringLiteral("第%1页");
    report.companyBold = true;
    // The header's date comes from now() when the report is built.
    report.header = {{QStringLiteral("列印时间："), DateText(now().date())}};
    return report;
}

void StampAndPreview(TableReport& report)
{
    // Today is both ends of the stamped period, because DepositReport and ConsumptionReport read
    // only today's records.
    const QString day = DateText(now().date());
    ReportStamp(report, QStringLiteral("增减时间："), day, day);
}

} // namespace

ReportLink::ReportLink(QWidget* parent, const char* name, const QString& caption, bool hover)
    : QLabel(caption, parent)
    , hover_(hover)
{
    setObjectName(QString::fromLatin1(name));
    setCursor(Qt::PointingHandCursor);
    QFont look = font();
    // Hover links (the eight report links b1 to b8) are 13 px, the others 12 px.
    look.setPixelSize(hover ? 13 : 12);
    // 仿宋_GB2312 for the eight report links, 宋体 for the others; where the Windows faces
    // are missing, a CJK face of the system in their place.
    const QStringList fallbacks = {QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC"),
                                   QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")};
    // setFamilies tries the faces in order, so the first two named faces win when installed and
    // the fallbacks apply only otherwise.
    look.setFamilies((hover ? QStringList{QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong")}
                            : QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun")}) +
                     fallbacks);
    setFont(look);
    // Hover links start black, which leaveEvent restores. The others start navy (0, 0, 128) and
    // keep that colour, since enter and leave recolour only hover links.
    SetColour(hover ? Qt::black : QColor(0, 0, 128));
}

void ReportLink::SetColour(const QColor& colour)
{
    // palette() returns a copy, so the changed copy must be set back for the text colour to
    // change.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void ReportLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only when the left button is released inside the label, so pressing and
    // dragging off the label before releasing emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ReportLink::enterEvent(QEnterEvent* event)
{
    if (hover_)
        SetColour(Qt::red);
    QLabel::enterEvent(event);
}

void ReportLink::leaveEvent(QEvent* event)
{
    if (hover_)
        SetColour(Qt::black);
    QLabel::leaveEvent(event);
}

tfrmbb::tfrmbb(QWidget* owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("FRMbb"));
    setWindowTitle(QStringLiteral("报表列印中心"));
    // The size is fixed because every link below is placed at absolute coordinates rather than by
    // a layout.
    setFixedSize(464, 288);
    setFocusPolicy(Qt::StrongFocus);
    // Each link is a child of the centre, so it is deleted with the centre.
    auto link = [this](const char* name, const QString& caption, int left, int top, bool hover) {
        auto* label = new ReportLink(this, name, caption, hover);
        label->move(left, top);
        return label;
    };
    // b3 sits at x 148 and b2 at x 255, so the member numbers do not follow the on-screen order.
    b1 = link("b1", QStringLiteral("帐户信息表"), 44, 73, true);
    b3 = link("b3", QStringLiteral("销卡情况表"), 148, 73, true);
    b2 = link("b2", QStringLiteral("换卡情况表"), 255, 73, true);
    b4 = link("b4", QStringLiteral("增减款明细表"), 352, 73, true);
    b5 = link("b5", QStringLiteral("增减款汇总表"), 38, 170, true);
    b6 = link("b6", QStringLiteral("消费明细表"), 148, 170, true);
    b7 = link("b7", QStringLiteral("消费汇总表"), 256, 170, true);
    b8 = link("b8", QStringLiteral("因错退还表"), 359, 170, true);
    lbl1 = link("lbl1", QStringLiteral("今日增减款明细表"), 48, 227, false);
    lbl3 = link("lbl3", QStringLiteral("今日消费明细表"), 216, 227, false);
    lbl5 = link("lbl5", QStringLiteral("因错退还表"), 384, 227, false);
    lbl2 = link("lbl2", QStringLiteral("今日增减款汇总表"), 48, 259, false);
    lbl4 = link("lbl4", QStringLiteral("今日消费汇总表"), 216, 259, false);
    lbl6 = link("lbl6", QStringLiteral("帐户余额表"), 384, 259, false);
    lbl = link("lbl", QStringLiteral("异常帐目分析"), 43, 26, false);
    lblBlkRec = link("lblBlkRec", QStringLiteral("灰记录处理"), 258, 18, false);
    // lbl and lblBlkRec are non-hover links, which the constructor makes navy; they are recoloured
    // black here, and without hover they stay black.
    for (ReportLink* black : {lbl, lblBlkRec}) {
        QPalette palette = black->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        black->setPalette(palette);
    }
    QFont underlined = lblBlkRec->font();
    underlined.setUnderline(true);
    lblBlkRec->setFont(underlined);
    // Both stay hidden until F3 or F7 shows them.
    lbl->hide();
    lblBlkRec->hide();

    connect(b1, &ReportLink::clicked, this, &tfrmbb::OpenAccountBalances);
    // b1 and lbl6 lead to the same balance query, as do b8 and lbl5 to the refund list below.
    connect(lbl6, &ReportLink::clicked, this, &tfrmbb::OpenAccountBalances);
    connect(b2, &ReportLink::clicked, this, &tfrmbb::OpenReplacementList);
    // The cancelled-card report reads the database, so its errors are handled by ShowingDbErrors,
    // as for lbl2 and lbl4.
    connect(b3, &ReportLink::clicked, this, [this] { ShowingDbErrors([this] { b3Click(); }); });
    connect(b4, &ReportLink::clicked, this, [this] {
        // The selection form is opened only while FRMselectzjk is empty, so a second click does
        // not open another one.
        if (!FRMselectzjk)
            OpenForm(FRMselectzjk, this, Showing::Modal);
    });
    // b5 and b7 go through the main window's menu items N47 and N46 by way of ClickMenuItem,
    // rather than opening a form here.
    connect(b5, &ReportLink::clicked, this, [this] { ClickMenuItem("N47"); });
    connect(b6, &ReportLink::clicked, this, [this] { OpenForm(FRMselectxfls, this, Showing::Modal); });
    connect(b7, &ReportLink::clicked, this, [this] { ClickMenuItem("N46"); });
    connect(b8, &ReportLink::clicked, this, &tfrmbb::OpenRefundList);
    connect(lbl5, &ReportLink::clicked, this, &tfrmbb::OpenRefundList);
    connect(lbl1, &ReportLink::clicked, this, &tfrmbb::OpenTodayDepositList);
    connect(lbl3, &ReportLink::clicked, this, &tfrmbb::OpenTodayConsumptionList);
    connect(lbl2, &ReportLink::clicked, this, [this] { ShowingDbErrors([this] { lbl2Click(); }); });
    connect(lbl4, &ReportLink::clicked, this, [this] { ShowingDbErrors([this] { lbl4Click(); }); });
    connect(lbl, &ReportLink::clicked, this, &tfrmbb::OpenReconciliation);
    connect(lblBlkRec, &ReportLink::clicked, this, &tfrmbb::OpenGreyRecords);

    // Closing deletes the centre together with all its links.
    setAttribute(Qt::WA_DeleteOnClose);
}

namespace {

// Ctrl+F4, the key that closes an MDI child window on every desktop.
bool IsCloseKey(const QKeyEvent& key)
{
    // The keypad flag is masked out, so Ctrl+F4 matches with or without it, while any other
    // modifier added to Ctrl stops the match.
    return key.key() == Qt::Key_F4 && (key.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

bool tfrmbb::event(QEvent* event)
{
    // Ctrl+F4 comes here as a key, before the MDI window's own shortcut takes it (which does
    // nothing for a window without a frame).
    if (event->type() == QEvent::ShortcutOverride && IsCloseKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver Ctrl+F4 to keyPressEvent as an ordinary key
        // press instead of treating it as a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void tfrmbb::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+F4 closes it, as every MDI child window (it has no frame to close it by).
    if (IsCloseKey(*event)) {
        close();
        return;
    }
    // Handled keys fall through to the accept below; any other key goes to QWidget and returns
    // before that accept.
    switch (event->key()) {
    case Qt::Key_F3: lbl->show(); break;
    case Qt::Key_F2: lbl->hide(); break;
    case Qt::Key_F7: lblBlkRec->show(); break;
    case Qt::Key_F8: lblBlkRec->hide(); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void tfrmbb::ClickMenuItem(const char* name)
{
    // Without a main window the click does nothing.
    if (frmmain)
        ClickItem(frmmain->item(QString::fromLatin1(name)));
}

void tfrmbb::b3Click()
{
    // The rows of zx as they are now: a card cancelled since the last click shows.
    const TFRMfuncpub& shared = FRMfuncpub();
    auto report = CancelledCardReport(shared.OperatorName, shared.CompanyName, now().date());
    // An empty result gives a warning rather than an empty preview.
    if (!report) {
        ShowWarning(QStringLiteral("无注销人员信息！"));
        return;
    }
    // The footer is stamped before the report goes to the preview of reportOutput.
    StampFooter(*report);
    reportOutput().preview(*report);
}

TableReport tfrmbb::DepositReport() const
{
    // The summary is read once from DM_main().acn for today, and every row below comes from it.
    const TodayDepositSummary s = BuildTodayDepositSummary(DM_main().acn, now().date());
    TableReport report = NewCentreReport("prprt1", QStringLiteral("增减款汇总表"));
    report.columns = {{QStringLiteral("操作类型"), 25, Qt::AlignHCenter},
                      {QStringLiteral("操作方式"), 35},
                      {QStringLiteral("操作次数"), 30, Qt::AlignRight},
                      {QStringLiteral("操作金额"), 40, Qt::AlignRight, kWidestAmounts},
                      {QStringLiteral("小    计"), 40, Qt::AlignRight, kWidestAmounts}};
    // Adds one row per figure, and only the first row of a group carries the type and the
    // subtotal. For example, deposits with two kinds give two rows, with the type and the subtotal
    // on the first only. A group with no figures adds no rows, and its subtotal does not appear.
    auto group = [&report](const QString& type, const QList<KindFigure>& figures, const Money& subtotal) {
        for (int i = 0; i < figures.size(); ++i)
            report.rows.append({i == 0 ? type : QString(), figures[i].kind, Count(figures[i].count),
                                ReportAmount(figures[i].amount), i == 0 ? ReportAmount(subtotal) : QString()});
    };
    group(QStringLiteral("增 款"), s.deposits, s.depositSubtotal);
    group(QStringLiteral("减 款"), s.withdrawals, s.withdrawalSubtotal);
    // The summary holds the top-up count, the day's subsidy total (on a line with no caption) and
    // the cash to hand in.
    report.summary = {{QStringLiteral("合计充值次数"), QStringLiteral("%1 次").arg(s.topUpCount), true},
                      {QString(), QStringLiteral("今日单位补贴汇总金额：") + ReportAmount(s.subsidyTotal) + QStringLiteral("元"),
                       true},
                      {QStringLiteral("合计金额"),
                       QStringLiteral("今日应上交金额：") + ReportAmount(s.cashToHandIn) + QStringLiteral(" 元"), true}};
    return report;
}

TableReport tfrmbb::ConsumptionReport() const
{
    const TodayConsumptionSummary s = BuildTodayConsumptionSummary(DM_main().acn, now().date());
    TableReport report = NewCentreReport("prprt2", QStringLiteral("消费汇总表"));
    report.columns = {{QStringLiteral("操作方式"), 50},
                      {QStringLiteral("操作次数(次)"), 40, Qt::AlignRight},
                      {QStringLiteral("操作金额(元)"), 50, Qt::AlignRight, kWidestAmounts}};
    // One row per kind, in the order of s.kinds, with no subtotal column.
    for (const KindFigure& f : s.kinds)
        report.rows.append({f.kind, Count(f.count), ReportAmount(f.amount)});
    report.summary = {
        {QStringLiteral("合  计"), QStringLiteral("今日共消费总额：") + ReportAmount(s.total) + QStringLiteral(" 元"), true}};
    return report;
}

void tfrmbb::lbl2Click()
{
    // Builds the report fresh on each click, so the figures are those at the moment of the click.
    TableReport report = DepositReport();
    StampAndPreview(report);
}

void tfrmbb::lbl4Click()
{
    TableReport report = ConsumptionReport();
    StampAndPreview(report);
}

void tfrmbb::OpenAccountBalances()
{
    // The hook may be unset, and then the click does nothing; OpenGreyRecords below behaves the
    // same.
    if (mainWindowHooks().openBalanceQuery) mainWindowHooks().openBalanceQuery(this);
}

void tfrmbb::OpenReplacementList()
{
    ::OpenReplacementList(this, Showing::Modal);
}

void tfrmbb::OpenRefundList()
{
    ::OpenRefundList(this);
}

void tfrmbb::OpenTodayDepositList()
{
    ::OpenTodayDepositList(this);
}

void tfrmbb::OpenTodayConsumptionList()
{
    ::OpenTodayConsumptionList(this);
}

void tfrmbb::OpenReconciliation()
{
    OpenAccountReconciliation(this);
}

void tfrmbb::OpenGreyRecords()
{
    if (mainWindowHooks().openGreyRecords) mainWindowHooks().openGreyRecords(this);
}

void OpenReportCentre(QWidget* owner)
{
    // A centre is created only while the slot is empty. It is created without a parent, then
    // placed with its owner by PlaceBorderlessMdiChild at (100, 124).
    if (!frmbb) {
        frmbb = new tfrmbb(nullptr);
        PlaceBorderlessMdiChild(frmbb, owner, QPoint(100, 124));
    }
    frmbb->show();
    // The window around the centre, the centre itself, activation and focus are all brought
    // forward, so an already open centre comes to the front and its keys reach keyPressEvent.
    if (QWidget* window = frmbb->parentWidget()) window->raise();  // its MDI window
    frmbb->raise();
    frmbb->activateWindow();
    frmbb->setFocus();
}
