/*
 * Builds and runs the main window: its menus and tool bar of named actions, its status bars, the
 * MDI area with a background picture, and the real-time collection panel under it. Actions are
 * found by object name through item. That lookup ties them to rightItems and kAdministratorItems
 * in ApplyRights, to tool-bar buttons that click menu items, and to other modules that connect
 * their own handlers. mainWindowHooks carries the parts other modules supply, such as the
 * collection, which showEvent creates on the first show and StopCollection ends before exit. A
 * one-second timer drives the clock and ReleaseLeftHolds.
 */
#include "app/mainwindow.h"

#include "accounts/cardoperation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/appdir.h"
#include "core/clock.h"
#include "core/filecopy.h"
#include "ui/formhelpers.h"
#include "ui/formprompter.h"
#include "core/funcpub.h"
#include "core/hostinfo.h"
#include "ui/inputpassword.h"
#include "admin/backup.h"
#include "admin/log.h"
#include "admin/login.h"
#include "admin/modipassword.h"
#include "admin/sdpm.h"
#include "admin/systeminit.h"
#include "admin/systemset.h"
#include "admin/userinfo.h"
#include "core/query.h"
#include "core/records.h"
#include "core/rights.h"
#include "core/sysparam.h"
#include "admin/usergl.h"
#include "admin/bmxx.h"
#include "admin/selectbmmc.h"
#include "admin/zhiwu.h"
#include "admin/ckjfz.h"
#include "admin/ycsd.h"
#include "accounts/zxmd.h"
#include "accounts/ryxx.h"
#include "accounts/hmd.h"
#include "accounts/importexcel.h"
#include "accounts/ql.h"
#include "accounts/searchryxx.h"
#include "reports/bb.h"
#include "reports/bb_end.h"
#include "reports/printhk.h"
#include "reports/selectxfhz.h"
#include "reports/selectzjk.h"
#include "reports/selectzjkhz.h"
#include "reports/subemprep.h"
#include "reports/xfls.h"
#include "reports/zjk.h"
#include "reports/zxreport.h"

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kWallPaper = QStringLiteral("WallPaper.jpg");
const QString kHelpDocument = QStringLiteral("HalvaryV14.07.doc");
// Shown by StopCollection while the collection thread winds down.
const QString kCollectionStopping = QStringLiteral("正在停止实时采集，请稍候……");

// The main-window items each right enables, by position (Part of the operator form).
struct RightItems {
    // The right's position, passed to HasRight together with the operator's rights.
    int position;
    QStringList items;
};

const QList<RightItems>& rightItems()
{
    // Built once, on first use. Several names (mni1, N28, N13, M1) are menu actions, so their
    // right enables or disables a whole menu.
    static const QList<RightItems> table = {
        {1, {QStringLiteral("mni1")}},
        {2, {QStringLiteral("N29")}},
        {3, {QStringLiteral("N7"), QStringLiteral("btnt6")}},
        {4, {QStringLiteral("N48")}},
        {5, {QStringLiteral("N28")}},
        {6, {QStringLiteral("Mnryxx"), QStringLiteral("btnt1")}},
        {7, {QStringLiteral("N25")}},
        {8, {QStringLiteral("IC1"), QStringLiteral("btnt5")}},
        {9, {QStringLiteral("N39")}},
        {10, {QStringLiteral("N19"), QStringLiteral("btnt2")}},
        {11, {QStringLiteral("N9"), QStringLiteral("btnt3")}},
        {12, {QStringLiteral("btnt4"), QStringLiteral("N47"), QStringLiteral("N46"), QStringLiteral("N13")}},
        {13, {QStringLiteral("M1")}},
    };
    return table;
}

// These items are enabled only for an administrator, whatever the rights say.
const QStringList kAdministratorItems = {QStringLiteral("N101"), QStringLiteral("N100"), QStringLiteral("N102")};

}  // namespace

// ---- PanelBar ---------------------------------------------------------------------

PanelBar::PanelBar(const QString& name, const QList<Panel>& panels, QWidget* parent) : QStatusBar(parent)
{
    // Each panel becomes a sunken label. A width above 0 fixes the label's width, and a width of 0
    // lets it stretch over the room left. Labels are named after the bar and their index, so the
    // third panel of sb is sbPanel2.
    setObjectName(name);
    setSizeGripEnabled(false);
    for (const Panel& panel : panels) {
        auto* label = new QLabel(panel.text, this);
        label->setObjectName(QStringLiteral("%1Panel%2").arg(name).arg(panels_.size()));
        label->setAlignment(panel.align | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (panel.width > 0) label->setFixedWidth(panel.width);
        addWidget(label, panel.width > 0 ? 0 : 1);
        panels_.append(label);
    }
}

void PanelBar::setPanelText(int index, const QString& text)
{
    // Indexes outside the panels are ignored.
    if (index >= 0 && index < panels_.size()) panels_[index]->setText(text);
}

QString PanelBar::panelText(int index) const
{
    // Returns an empty string for an index outside the panels.
    return index >= 0 && index < panels_.size() ? panels_[index]->text() : QString();
}

// ---- PictureArea ------------------------------------------------------------------

PictureArea::PictureArea(QWidget* parent) : QMdiArea(parent), picture_(builtInPicture())
{
    setObjectName(QStringLiteral("img1"));
}

void PictureArea::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    // The viewport is repainted, since paintEvent draws the picture there.
    viewport()->update();
}

QPixmap PictureArea::builtInPicture()
{
    // Used until a wallpaper loads: an 800 by 600 gradient with a title, stretched like any
    // picture by paintEvent.
    QPixmap picture(800, 600);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, 600);
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    gradient.setColorAt(1, QColor(0xbd, 0xd7, 0xee));
    painter.fillRect(picture.rect(), gradient);
    QFont font;
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Halvary"));
    return picture;
}

void PictureArea::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The picture is stretched to the viewport's rectangle without keeping its proportions;
    // subwindows are drawn over it.
    painter.drawPixmap(viewport()->rect(), picture_);
}

// ---- Tfrmmain --------------------------------------------------------------------

Tfrmmain::Tfrmmain(QWidget* parent) : MainFrame(parent)
{
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(QStringLiteral("HalvaryV14.07"));
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    // The timer ticks each second but starts only on the first show.
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, GuardedTimer(this, &Tfrmmain::tmr1Timer));

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    img1 = new PictureArea(client);
    layout->addWidget(img1, 1);
    // The central widget is set before buildPanels, which parents its panel to centralWidget().
    setCentralWidget(client);
    buildPanels();
    // The collection panel sits under the picture area, hidden until btn1Click shows it.
    layout->addWidget(rzszpnlRealDown);
    buildMenus();
    buildToolBar();
    // Runs after the menus and tool bar exist, because ApplyRights finds their actions by name.
    // Until OperatorLoggedIn runs, an empty rights string and an empty operator name apply.
    ApplyRights(QString(), QString());
    GetHostInfo();
    // These hooks capture the window; closeEvent calls openBackup, as does the 数据库备份 item.
    mainWindowHooks().openBackup = [this] { OpenForm(frm_BackUp, this, Showing::Modal); };
    mainWindowHooks().openSystemInit = [this] { OpenForm(frmsysteminit, this, Showing::Modal); };
}

Tfrmmain::~Tfrmmain() = default;

// A recursive search by object name over the window's children; returns null when no action has
// the name.
QAction* Tfrmmain::item(const QString& name) const { return findChild<QAction*>(name); }

QMenu* Tfrmmain::addMenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    // The menu's own action carries the name too, so item finds it and a right can disable the
    // whole menu.
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* Tfrmmain::addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    // The action is reparented to the window, so it is owned by the window rather than by the
    // menu.
    action->setParent(this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void Tfrmmain::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("mm"));
    QMenu* system = addMenu(nullptr, "mni1", QStringLiteral("&A【系统管理】"));
    connect(addItem(system, "N20", QStringLiteral("用户登陆")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmlogin, this, Showing::Modal); }));
    connect(addItem(system, "N101", QStringLiteral("用户管理")), &QAction::triggered, this,
            Guarded([this] { OpenForm(FRMusergl, this, Showing::Modal); }));
    connect(addItem(system, "N100", QStringLiteral("修改口令")), &QAction::triggered, this,
            Guarded([this] { OpenForm(FRMmodipassword, this, Showing::Modal); }));
    system->addSeparator();
    connect(addItem(system, "N29", QStringLiteral("系统参数设置")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmsystemset, this, Showing::Modal); }));
    // The forms of the other items belong to their own modules, which connect to the items.
    QMenu* basic = addMenu(system, "N28", QStringLiteral("基本资料定义"));
    connect(addItem(basic, "N31", QStringLiteral("用户信息管理")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmuserinfo, this, Showing::Modal); }));
    connect(addItem(basic, "N32", QStringLiteral("部门信息管理")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmbmxx, this, Showing::Modal); }));
    const std::pair<const char*, const char*> codeTables[] = {
        {"N33", "职务信息管理"}, {"N38", "民族信息管理"}, {"N11", "籍贯信息管理"}};
    // The three code-table items share one handler; they are told apart by the item's name, which
    // OpenCodeTable maps to a table.
    for (const auto& [name, caption] : codeTables)
        connect(addItem(basic, name, QString::fromUtf8(caption)), &QAction::triggered, this,
                Guarded([this, name = QByteArray(name)] { OpenCodeTable(name); }));
    basic->addSeparator();
    // No handler here: ConnectTerminalItems connects 窗口机设置 and 设备基本设置 once the window exists.
    addItem(basic, "N3", QStringLiteral("窗口机设置"));
    connect(addItem(basic, "N37", QStringLiteral("窗口机分组")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmckjfz, this, Showing::Modal); }));
    connect(addItem(basic, "N36", QStringLiteral("用餐时段")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmycsd, this, Showing::Modal); }));
    addItem(system, "N48", QStringLiteral("设备基本设置"));
    connect(addItem(system, "N7", QStringLiteral("操作日志")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmlog, this, Showing::Modal); }));
    // Goes through the hook, so the item does nothing while openBackup is empty.
    connect(addItem(system, "N49", QStringLiteral("数据库备份")), &QAction::triggered, this, Guarded([] {
        if (mainWindowHooks().openBackup) mainWindowHooks().openBackup();
    }));
    connect(addItem(system, "N102", QStringLiteral("系统初始化")), &QAction::triggered, this, Guarded(this, &Tfrmmain::N102Click));
    connect(addItem(system, "N40", QStringLiteral("锁定屏幕")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmsdpm, this, Showing::Modal); }));
    system->addSeparator();
    connect(addItem(system, "N30", QStringLiteral("退出系统")), &QAction::triggered, this, Guarded(this, &QWidget::close));

    QMenu* accounts = addMenu(nullptr, "b", QStringLiteral("&B【帐户管理】"));
    connect(addItem(accounts, "Mnryxx", QStringLiteral("帐户管理")), &QAction::triggered, this,
            Guarded([this] { OpenAccountList(this); }));
    connect(addItem(accounts, "N25", QStringLiteral("已销卡回收")), &QAction::triggered, this,
            Guarded([this] { OpenCancelledCardList(this); }));
    connect(addItem(accounts, "IC1", QStringLiteral("读卡信息")), &QAction::triggered, this,
            Guarded([this] { OpenCardInformation(this); }));
    connect(addItem(accounts, "N39", QStringLiteral("人事资料导入")), &QAction::triggered, this,
            Guarded([this] { OpenPersonnelImport(this); }));

    QMenu* deposits = addMenu(nullptr, "c", QStringLiteral("&C【增减款管理】"));
    connect(addItem(deposits, "N19", QStringLiteral("增减款操作")), &QAction::triggered, this,
            Guarded([this] { OpenDepositList(this); }));
    connect(addItem(deposits, "N47", QStringLiteral("增减款汇总")), &QAction::triggered, this,
            Guarded([this] { OpenDepositSummary(this); }));

    QMenu* consumption = addMenu(nullptr, "d", QStringLiteral("&D【消费管理】"));
    connect(addItem(consumption, "N9", QStringLiteral("消费流水操作")), &QAction::triggered, this,
            Guarded([this] { OpenConsumptionList(this); }));
    connect(addItem(consumption, "N46", QStringLiteral("消费流水汇总")), &QAction::triggered, this,
            Guarded([this] { OpenMealCountSummary(this); }));

    QMenu* reports = addMenu(nullptr, "N13", QStringLiteral("&E【报表中心】"));
    connect(addItem(reports, "N16", QStringLiteral("帐户信息表")), &QAction::triggered, this,
            Guarded([this] { OpenBalanceQuery(this); }));  // nothing while a search form exists
    connect(addItem(reports, "N17", QStringLiteral("换卡情况表")), &QAction::triggered, this,
            Guarded([this] { OpenReplacementList(this, Showing::Modeless); }));
    // N41Click queries the database, so it runs inside ShowingDbErrors.
    connect(addItem(reports, "N41", QStringLiteral("销卡情况表")), &QAction::triggered, this,
            [this] { ShowingDbErrors([this] { N41Click(); }); });
    connect(addItem(reports, "N21", QStringLiteral("增减款明细表")), &QAction::triggered, this, Guarded([this] {
        if (!FRMselectzjk) OpenForm(FRMselectzjk, this, Showing::Modal);  // nothing while one exists
    }));
    // The report items N22, N23 and N24 click the menu items N47, N9 and N46, so they follow those
    // items' rights.
    connect(addItem(reports, "N22", QStringLiteral("增减款汇总表")), &QAction::triggered, this,
            Guarded([this] { ClickItem(item(QStringLiteral("N47"))); }));
    connect(addItem(reports, "N23", QStringLiteral("消费明细表")), &QAction::triggered, this,
            Guarded([this] { ClickItem(item(QStringLiteral("N9"))); }));
    connect(addItem(reports, "N24", QStringLiteral("消费汇总表")), &QAction::triggered, this,
            Guarded([this] { ClickItem(item(QStringLiteral("N46"))); }));
    connect(addItem(reports, "mniN2", QStringLiteral("补贴领取信息表")), &QAction::triggered, this,
            Guarded([this] { OpenSubsidyStatement(this); }));
    connect(addItem(reports, "mniN3", QStringLiteral("交易信息表")), &QAction::triggered, this,
            Guarded([this] { OpenTransactionStatement(this); }));

    QMenu* tools = addMenu(nullptr, "M1", QStringLiteral("&F【其他工具】"));
    connect(addItem(tools, "N5", QStringLiteral("关于我们")), &QAction::triggered, this,
            Guarded([this] { OpenForm(frmabout, this, Showing::Modal); }));
    connect(addItem(tools, "N2", QStringLiteral("更换背景图片")), &QAction::triggered, this, Guarded(this, &Tfrmmain::N2Click));
    connect(addItem(tools, "N8", QStringLiteral("计算器")), &QAction::triggered, this, Guarded(this, &Tfrmmain::N8Click));
}

void Tfrmmain::buildToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(28, 28));
    QStyle* look = style();
    // Tool-bar actions are named and owned by the window like menu items, so rightItems can reach
    // btnt1 to btnt6. Each button is at least 55 by 51 pixels.
    auto button = [this, look](const char* name, const QString& caption, QStyle::StandardPixmap icon) {
        QAction* action = ToolBar1->addAction(look->standardIcon(icon), caption);
        action->setParent(this);
        action->setObjectName(QString::fromLatin1(name));
        if (QWidget* widget = ToolBar1->widgetForAction(action)) widget->setMinimumSize(55, 51);
        return action;
    };
    // A button that clicks a menu item: nothing happens while that item is disabled.
    auto clicks = [this](QAction* button, const char* target) {
        connect(button, &QAction::triggered, this, Guarded([this, target] { ClickItem(item(QString::fromLatin1(target))); }));
    };
    clicks(button("btnt1", QStringLiteral("帐户管理"), QStyle::SP_FileDialogDetailedView), "Mnryxx");
    clicks(button("btnt2", QStringLiteral("增减操作"), QStyle::SP_ArrowUp), "N19");
    clicks(button("btnt3", QStringLiteral("采集数据"), QStyle::SP_FileDialogListView), "N9");
    // 实时采集 has its own handler, which queries the database, hence ShowingDbErrors.
    connect(button("btn1", QStringLiteral("实时采集"), QStyle::SP_MediaPlay), &QAction::triggered, this,
            [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(button("btnt4", QStringLiteral("报表中心"), QStyle::SP_FileDialogContentsView), &QAction::triggered, this,
            Guarded([this] { OpenReportCentre(this); }));
    clicks(button("btnt5", QStringLiteral("读卡信息"), QStyle::SP_DriveHDIcon), "IC1");
    connect(button("ToolButton11", QStringLiteral("设备连线"), QStyle::SP_DriveNetIcon), &QAction::triggered, this,
            Guarded(this, &Tfrmmain::ToolButton11Click));
    clicks(button("btnt6", QStringLiteral("日志操作"), QStyle::SP_FileIcon), "N7");
    connect(button("t7", QStringLiteral("黑名单"), QStyle::SP_MessageBoxCritical), &QAction::triggered, this,
            Guarded([this] { OpenBlacklist(this); }));
    connect(button("btnHelp", QStringLiteral("帮 助"), QStyle::SP_DialogHelpButton), &QAction::triggered, this,
            Guarded(this, &Tfrmmain::btnHelpClick));
    connect(button("ToolButton1", QStringLiteral("离 开"), QStyle::SP_DialogCloseButton), &QAction::triggered,
            this, Guarded(this, &QWidget::close));
}

void Tfrmmain::buildPanels()
{
    // Panel 1 shows the clock from tmr1Timer, panel 2 the operator from OperatorLoggedIn, and
    // panel 3 the text of ShowActivity; panel 0 keeps its greeting.
    sb = new PanelBar(QStringLiteral("sb"),
                      {{QStringLiteral("欢迎使用Halvary"), 180},
                       {QString(), 200, Qt::AlignHCenter},
                       {QString(), 200, Qt::AlignHCenter},
                       {QString(), 50}},
                      this);
    setStatusBar(sb);

    rzszpnlRealDown = new QWidget(centralWidget());
    rzszpnlRealDown->setObjectName(QStringLiteral("rzszpnlRealDown"));
    auto* layout = new QVBoxLayout(rzszpnlRealDown);
    layout->setContentsMargins(0, 0, 0, 0);
    lv1 = new QTreeWidget(rzszpnlRealDown);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setRootIsDecorated(false);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setHeaderLabels({QStringLiteral("卡号"), QStringLiteral("姓名"), QStringLiteral("内容"), QStringLiteral("时间日期")});
    lv1->setColumnWidth(0, 100);
    lv1->setColumnWidth(1, 150);
    lv1->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    lv1->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(lv1);
    QList<PanelBar::Panel> counters;
    // Nine fixed panels of 90 pixels, with captions at even indexes 0 to 8 and counters at 1, 3, 5
    // and 7. They are followed by one stretching panel, index 9, where ShowMonitoredTerminal
    // writes.
    for (const char* text : {"本次消费次数", "0", "本次消费金额", "0", "本次增款次数", "0", "本次增款金额", "0", "监控机号"})
        counters.append({QString::fromUtf8(text), 90});
    counters.append({QString(), 0});
    statRealDownInfo = new PanelBar(QStringLiteral("statRealDownInfo"), counters, rzszpnlRealDown);
    layout->addWidget(statRealDownInfo);
    rzszpnlRealDown->setFixedHeight(200);
    // Hidden at start; btn1Click shows it when collection starts and hides it when collection
    // pauses.
    rzszpnlRealDown->hide();
}

void Tfrmmain::ApplyRights(const QString& rights, const QString& operatorName)
{
    // Names in rightItems with no action are skipped; each action found takes the answer of
    // HasRight for its entry's position.
    for (const RightItems& entry : rightItems())
        for (const QString& name : entry.items)
            if (QAction* action = item(name)) action->setEnabled(HasRight(rights, entry.position));
    // These are looked up without a null check, so the three names must stay among the actions
    // buildMenus creates.
    for (const QString& name : kAdministratorItems) item(name)->setEnabled(IsAdministrator(operatorName));
}

void Tfrmmain::OperatorLoggedIn(const QString& rights, const QString& operatorName)
{
    // The previous operator's forms close before the new rights apply, so none stays open under
    // rights the new operator may lack.
    CloseOperatorForms();
    ApplyRights(rights, operatorName);
    sb->setPanelText(2, QStringLiteral("当前操作员：[") + operatorName + QStringLiteral("]"));
    showMaximized();
}

// For example, a 900-pixel window with 40-pixel tool bars leaves 900 - 3 × 40 = 780 pixels.
int Tfrmmain::MdiChildHeight() const { return height() - 3 * ToolBar1->height(); }

namespace {

// Closes the MDI window whose form closed itself (its 离开 button): the form leaves with its
// frame rather than an empty frame that needs its X as well.
class ClosesWithForm : public QObject {
public:
    // Parented to the form, so the filter is deleted along with it.
    ClosesWithForm(QMdiSubWindow* window, QWidget* form) : QObject(form), window_(window), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == form_ && event->type() == QEvent::Close) {
            // The form may still refuse to close: look once it has answered.
            QTimer::singleShot(0, window_.data(), [window = window_, form = form_] {
                // The frame closes only if the form is gone or hidden; window is null if the frame
                // was deleted meanwhile, and then nothing happens.
                if (window && (!form || !form->isVisible())) window->close();
            });
        }
        // Returning false lets the form still receive its own close event.
        return false;
    }

private:
    QPointer<QMdiSubWindow> window_;
    QPointer<QWidget> form_;
};

}  // namespace

void Tfrmmain::AddMdiChild(QWidget* child)
{
    QMdiSubWindow* window = img1->addSubWindow(child);
    // Closing the frame deletes it, and the form inside it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    child->installEventFilter(new ClosesWithForm(window, child));
    window->move(0, 0);
    // As wide as the form made itself (its columns), never narrower than its layout needs.
    const int width = qMax(child->width(), child->sizeHint().width()) + window->sizeHint().width() - child->sizeHint().width();
    // The frame's extra width over the form's hint is added. For example, a form 600 wide with a
    // size hint of 500, in a frame whose hint is 520, gives 600 + 520 - 500 = 620.
    window->resize(width, MdiChildHeight());
}

void Tfrmmain::AddBorderlessMdiChild(QWidget* child, const QPoint& topLeft)
{
    // No title bar or border; the frame takes the form's size and the given position.
    QMdiSubWindow* window = img1->addSubWindow(child, Qt::SubWindow | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    child->installEventFilter(new ClosesWithForm(window, child));
    window->resize(child->size());
    window->move(topLeft);
}

void Tfrmmain::CloseOperatorForms(const QWidget* keep)
{
    // MDI forms close first. Then every visible top-level window closes except this one, keep, and
    // the log-in dialog, which is found by its object name frmlogin.
    img1->closeAllSubWindows();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || window == keep || !window->isVisible() || window->objectName() == QLatin1String("frmlogin"))
            continue;
        window->close();
    }
}

void Tfrmmain::ShowActivity(const QString& text)
{
    sb->setPanelText(3, text);
}

void Tfrmmain::ShowMonitoredTerminal(int terminal)
{
    // At least three digits, zero-padded: terminal 7 shows as 007.
    statRealDownInfo->setPanelText(9, QString::asprintf("%.3d", terminal));
}

// ---- showing, clock, collection ----------------------------------------------------

void Tfrmmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as a restore after minimizing, skip all the work below.
    if (shown_) return;
    shown_ = true;
    const QString wallPaper = AppDir() + kWallPaper;
    QPixmap picture;
    // The wallpaper beside the program is used when it exists and loads; otherwise the built-in
    // picture stays.
    if (QFile::exists(wallPaper) && picture.load(wallPaper)) img1->setPicture(picture);
    // The collection is created only when a module has set the hook, and only here, on the first
    // show.
    if (mainWindowHooks().createCollection)
        collection_ = mainWindowHooks().createCollection([this](int terminal) { ShowMonitoredTerminal(terminal); });
    // Called once right away, so the clock shows before the first tick a second later.
    tmr1Timer();
    tmr1->start();
}

void Tfrmmain::tmr1Timer()
{
    // Uses the Chinese locale, so the weekday shows in Chinese between the date and the time.
    sb->setPanelText(1, QLocale(QLocale::Chinese, QLocale::China).toString(now(), QStringLiteral("yyyy-MM-dd ddd HH:mm:ss")));
    // A card write's hold on its account that the database kept when the write ended.
    ReleaseLeftHolds();
}

void Tfrmmain::btn1Click()
{
    // Without a collection this counts as paused, so the click goes on to the device check.
    const bool paused = !collection_ || collection_->GetPaused();
    if (!paused) {
        collection_->SetPaused(true);
        rzszpnlRealDown->hide();
        return;
    }
    // The query lists the terminals that can collect in real time: 主机设备, or 手持设备 over TCP通信,
    // leaving out 无线通信.
    const bool none = IsQueryEmpty(
        QStringLiteral("select jh from jhsz where (lx=? or (lx = ? AND NetType = ?)) AND NetType <> ? order by jh"),
        {QStringLiteral("主机设备"), QStringLiteral("手持设备"), QStringLiteral("TCP通信"), QStringLiteral("无线通信")});
    if (none) {
        ShowWarning(QStringLiteral("无有效实时设备信息，请先添加设备机号信息！"), kCaption);
        return;
    }
    rzszpnlRealDown->show();
    if (collection_) collection_->SetPaused(false);
}

void Tfrmmain::ToolButton11Click()
{
    // The link test runs only while the collection is paused or absent.
    if (collection_ && !collection_->GetPaused()) {
        ShowWarning(QStringLiteral("请关闭实时采集后，再进行操作"), kCaption);
        return;
    }
    if (mainWindowHooks().openLinkTest) mainWindowHooks().openLinkTest();
}

// ---- menu handlers ----------------------------------------------------------------

void Tfrmmain::N102Click()
{
    // The administrator's password guards system initialization; a refusal ends here.
    if (!AdminPasswordGate(this)) {
        ShowError(QStringLiteral("密码错误！"), kCaption);
        return;
    }
    if (mainWindowHooks().openSystemInit) mainWindowHooks().openSystemInit();
}

void Tfrmmain::N41Click()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    // The report is built for today's date with the operator and company names; no report means
    // there are no cancelled cards to show.
    const auto report = CancelledCardReport(shared.OperatorName, shared.CompanyName, now().date());
    if (!report) {
        ShowWarning(QStringLiteral("无注销人员信息！"), kCaption);
        return;
    }
    reportOutput().preview(*report);
}

void Tfrmmain::OpenCodeTable(const QByteArray& item)
{
    // N33 maps to zhiwu, N38 to mz and any other item to jg. CodeTable is set before OpenForm
    // because tfrmzhiwu reads it in its constructor.
    FRMfuncpub().CodeTable = item == "N33" ? QStringLiteral("zhiwu") : item == "N38" ? QStringLiteral("mz")
                                                                                      : QStringLiteral("jg");
    OpenForm(frmzhiwu, this, Showing::Modal);
}

void Tfrmmain::N2Click()
{
    const QString chosen = ChooseOpenFile(QStringLiteral("更换背景图片"),
                                          QStringLiteral("JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"));
    if (chosen.isEmpty()) return;
    QPixmap picture;
    // A file that does not load as a picture changes nothing.
    if (!picture.load(chosen)) return;
    img1->setPicture(picture);
    const QString wallPaper = AppDir() + kWallPaper;
    QString why;
    // Copying is skipped when the chosen file already is the wallpaper, compared by canonical
    // path. A missing wallpaper has an empty canonical path, so the chosen file is copied over it.
    if (QFileInfo(chosen).canonicalFilePath() != QFileInfo(wallPaper).canonicalFilePath() &&
        !CopyOver(chosen, wallPaper, &why))
        ShowWarning(QStringLiteral("背景图片保存失败：") + why, kCaption);  // the old picture stays
    // The picture area redraws itself at full size; minimizing first to force that left the
    // window minimized under some window managers.
    showMaximized();
}

void Tfrmmain::N8Click()
{
    // The calculators are tried in this order; a program that is found but does not start passes
    // on to the next.
    for (const char* calculator : {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(calculator));
        if (!program.isEmpty()) {
            if (QProcess::startDetached(program, {})) return;
        }
    }
    ShowWarning(QStringLiteral("未找到计算器程序"), kCaption);
}

void Tfrmmain::btnHelpClick()
{
    QAction* help = item(QStringLiteral("btnHelp"));
    // The help action stays disabled until the document has been handed to the desktop or the
    // warning has closed.
    help->setEnabled(false);
    const QString document = AppDir() + kHelpDocument;
    // The document opens in the desktop's default application for its type.
    if (QFile::exists(document))
        QDesktopServices::openUrl(QUrl::fromLocalFile(document));
    else
        ShowWarning(QStringLiteral("无帮助文档"), kCaption);
    help->setEnabled(true);
}

// ---- exit ---------------------------------------------------------------------------

void Tfrmmain::StopCollection()
{
    // With no collection there is nothing to stop, and no notice shows.
    if (!collection_) return;
    // A pass may be waiting on a terminal that does not answer: the window keeps painting,
    // a box in its middle says why it waits, and no window takes input until it has stopped.
    QDialog notice(this, Qt::Dialog | Qt::FramelessWindowHint);
    // The notice is a local dialog; it disappears when the function returns, after the collection
    // has gone.
    notice.setObjectName(QStringLiteral("frmstopping"));
    notice.setWindowModality(Qt::ApplicationModal);
    notice.setStyleSheet(QStringLiteral("QDialog { border: 2px solid #1f4e79; }"));
    auto* layout = new QVBoxLayout(&notice);
    layout->setContentsMargins(32, 20, 32, 20);
    layout->addWidget(new QLabel(kCollectionStopping, &notice));
    notice.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    collection_.reset();  // stops the collection and waits for it, serving the windows meanwhile
    // The wait cursor is restored only once the reset has returned.
    QApplication::restoreOverrideCursor();
}

void Tfrmmain::closeEvent(QCloseEvent* event)
{
    // The screen lock holds the program: nothing ends it but the administrator's password.
    if (ScreenLocked()) return event->ignore();
    // The clock stops while the question is open and restarts if the answer is no.
    tmr1->stop();
    if (!AskYesNo(QStringLiteral("是否退出Halvary？"), kCaption)) {
        event->ignore();
        tmr1->start();
        return;
    }
    // The collection ends before the backup and the log entry.
    StopCollection();
    // Backup runs only when BackupOnExit is set and a backup hook exists.
    if (FRMfuncpub().BackupOnExit && mainWindowHooks().openBackup) mainWindowHooks().openBackup();
    try {
        // A failed log entry is shown but does not stop the exit.
        WriteLog(FRMfuncpub().OperatorName + QStringLiteral(":退出系统"), QStringLiteral("系统"));
    } catch (const DbError& error) {
        ShowError(error.Message(), kCaption);
    }
    // FreeSysParam runs last, just before the close is accepted.
    FreeSysParam();
    event->accept();
}


void InstallFormHooks()
{
    // Installs the department picker hook; main calls this before StartTessaly.
    mainWindowHooks().openDepartmentPicker = [](QWidget* owner) { SelectDepartment(owner); };
}
