/*
 * Builds the terminal settings dialog: eight tabs plus a hidden extension panel. It fills the
 * inputs from the systemset, ycsd, BtInfo and BtMoneyInfo tables and sends each setting, through
 * one DevicePress, to the terminals named in the target box. The constructor lays out every part,
 * hands the target box, progress bar, stop button and exit button to the press, connects the
 * handlers and runs FormCreate to load the stored values. Each push handler asks the press for its
 * targets and returns when it gets none, checks its input, for some settings writes the value to
 * the database, and only then has the press run the command on each target. Closing waits for a
 * press in flight, and F8 uncovers the extension panel.
 */
#include "terminals/macset.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "controls/ipedit.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/gbktext.h"
#include "core/money.h"
#include "core/query.h"
#include "core/records.h"
#include "core/sysparam.h"
#include "pellick/pellick.h"
#include "terminals/devicepayloads.h"
#include "terminals/discounttab.h"
#include "terminals/gbkedit.h"
#include "terminals/jhsz.h"
#include "terminals/menutab.h"
#include "terminals/selectjh.h"
#include "terminals/timefeetab.h"
#include "ui/formhelpers.h"

// Holds the open dialog: the constructor registers the form with ReleaseOnClose through this slot,
// and OpenDeviceSettings opens the form through it.
FormSlot<Tfrm_macset> frm_macset;

namespace {

// Makes a label owned by `parent`. A given name becomes its object name; otherwise the label has
// none.
QLabel* NewLabel(QWidget* parent, const QString& text, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Replaces the items of `box` by `items`, none selected.
void Refill(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
    // Index -1 leaves the box showing no text, so the handlers that check currentText (btn20,
    // btn29) refuse until the operator picks a choice again.
    box->setCurrentIndex(-1);
}

// Replaces the items of `box` by the one item `item`, selected.
void SetOnlyItem(QComboBox* box, const QString& item)
{
    box->clear();
    box->addItem(item);
    box->setCurrentIndex(0);
}

// Takes the current row of `from`, or its first row when none is current, and adds that row's text
// to the end of `to`. An empty `from` changes nothing.
void MoveItem(QListWidget* from, QListWidget* to)
{
    if (from->count() == 0) return;
    const int row = from->currentRow() >= 0 ? from->currentRow() : 0;
    to->addItem(from->takeItem(row)->text());
}

// Takes rows from the front until `from` is empty, so `to` receives them in their original order
// after its own rows.
void MoveAll(QListWidget* from, QListWidget* to)
{
    while (from->count() > 0)
        to->addItem(from->takeItem(0)->text());
}

// The pointer points into `payload`'s own data, so it is valid only while that QByteArray lives.
// The push lambdas keep their own copy of the payload, which keeps the pointer valid while a
// command runs.
const unsigned char* Bytes(const QByteArray& payload) { return reinterpret_cast<const unsigned char*>(payload.constData()); }

QStringList EnableChoices() { return {QStringLiteral("启用"), QStringLiteral("不启用")}; }
// The order makes index 0 mean 关闭 and 1 mean 打开. btn6, btn11 and btn34 send the chosen index as
// the byte, so 关闭 sends 0 and 打开 sends 1.
QStringList OffOn() { return {QStringLiteral("关闭"), QStringLiteral("打开")}; }

}  // namespace

// Order of steps: the tabs, panel and target strip are built before the layout that places them.
// The press is built next, because it needs the strip's widgets, and then the three tab classes
// that take the press. Handlers are connected only once every widget exists, and FormCreate loads
// the values last.
Tfrm_macset::Tfrm_macset(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_macset"));
    setWindowTitle(QStringLiteral("设备基本设置"));

    pgc1 = new QTabWidget(this);
    pgc1->setObjectName(QStringLiteral("pgc1"));
    pgc1->setUsesScrollButtons(false);  // all eight tabs in sight
    // Tabs are added in call order, so ts7 (计时收费费率) is the fifth tab, ahead of ts5 and ts6.
    auto page = [this](const char* name, const QString& caption) {
        auto* tab = new QWidget(pgc1);
        tab->setObjectName(QString::fromLatin1(name));
        pgc1->addTab(tab, caption);
        return tab;
    };
    ts1 = page("ts1", QStringLiteral("设备基本设置"));
    ts2 = page("ts2", QStringLiteral("设置打折信息"));
    ts3 = page("ts3", QStringLiteral("设置菜单信息"));
    ts4 = page("ts4", QStringLiteral("时段扣费金额"));
    ts7 = page("ts7", QStringLiteral("计时收费费率"));
    ts5 = page("ts5", QStringLiteral("级别限制"));
    ts6 = page("ts6", QStringLiteral("级别补贴管理"));
    ts8 = page("ts8", QStringLiteral("通信设置"));
    for (QWidget* tab : {ts2, ts3, ts7})
        new QVBoxLayout(tab);  // the tab classes place themselves in it

    buildBasicTab();
    buildPeriodTab();
    buildLevelTab();
    buildSubsidyTab();
    buildWirelessTab();
    buildExtensionPanel();
    buildTargetStrip();

    // The extension panel lies over the page control, in the same place.
    auto* pages = new QGridLayout;
    pages->addWidget(pgc1, 0, 0);
    // Added after pgc1 in the same grid cell, the panel stacks above the tabs. FormCreate hides it
    // until F8 is pressed.
    pages->addWidget(rzpnl1, 0, 0);
    auto* strip = new QHBoxLayout;
    strip->addWidget(lbl1);
    strip->addWidget(cbb5, 1);
    strip->addWidget(btn19);
    strip->addWidget(btn32);
    strip->addStretch();
    strip->addWidget(btn3);
    auto* progress = new QHBoxLayout;
    progress->addWidget(pb1, 1);
    progress->addWidget(btnStop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addLayout(strip);
    layout->addLayout(progress);

    // The press gets the target box, progress bar, stop button and exit button. Every push in this
    // file and in the three tab classes goes through this one press.
    press_ = new DevicePress(this, cbb5, pb1, btnStop, btn3);
    // The discount, menu and time-fee tabs share the press, so their runs and this form's runs
    // meet the same running check when the form is closed.
    ts2->layout()->addWidget(discountTab = new DiscountTab(press_, ts2));
    ts3->layout()->addWidget(menuTab = new MenuTab(press_, ts3));
    ts7->layout()->addWidget(timeFeeTab = new TimeFeeTab(press_, ts7));
    connectHandlers();
    ReleaseOnClose(this, frm_macset, OnClose::Free);
    FormCreate();
}

Tfrm_macset::~Tfrm_macset() = default;

// Each input is paired with the button that sends it. The rows table then places label, input,
// unit and button in four grid columns, one setting per row.
void Tfrm_macset::buildBasicTab()
{
    edt2 = NewEdit(ts1, "edt2", 3, "[0-9]*");
    btn1 = NewButton(ts1, "btn1", QStringLiteral("设置机号"));
    cbbWorkType = NewDropDown(ts1, "cbbWorkType");
    btn2 = NewButton(ts1, "btn2", QStringLiteral("设置工作模式"));
    cbb2 = NewDropDown(ts1, "cbb2");
    btn4 = NewButton(ts1, "btn4", QStringLiteral("设置语言"));
    edt3 = NewEdit(ts1, "edt3", 16);
    btn5 = NewButton(ts1, "btn5", QStringLiteral("设置屏幕显示"));
    cbb3 = NewDropDown(ts1, "cbb3");
    btn6 = NewButton(ts1, "btn6", QStringLiteral("设置密码开关"));
    cbb4 = NewDropDown(ts1, "cbb4");
    btn7 = NewButton(ts1, "btn7", QStringLiteral("设置语音开关"));
    edt4 = NewEdit(ts1, "edt4", 9, "[0-9.]*");
    btn8 = NewButton(ts1, "btn8", QStringLiteral("设置单笔限额"));
    edt6 = NewEdit(ts1, "edt6", 5, "[0-9]*");
    btn10 = NewButton(ts1, "btn10", QStringLiteral("设置间隔时间"));
    seSE1 = NewSpin(ts1, "seSE1", 1, 5);
    btn17 = NewButton(ts1, "btn17", QStringLiteral("设置打印份数"));
    edt16 = NewEdit(ts1, "edt16", 32);
    btn18 = NewButton(ts1, "btn18", QStringLiteral("设置打印标题"));
    cbb7 = NewDropDown(ts1, "cbb7");
    btn29 = NewButton(ts1, "btn29", QStringLiteral("设置波特率"));
    cbb1 = NewDropDown(ts1, "cbb1");
    btn11 = NewButton(ts1, "btn11", QStringLiteral("设置限次开关"));
    cbb11 = NewDropDown(ts1, "cbb11");
    btn34 = NewButton(ts1, "btn34", QStringLiteral("设置限额开关"));
    btn35 = NewButton(ts1, "btn35", QStringLiteral("获取版本号"));
    // These byte limits, 16 and 32, are the same widths that btn5 and btn18 pass to pushCaption
    // for centring the caption.
    LimitGbkBytes(edt3, 16);
    LimitGbkBytes(edt16, 32);

    struct Row {
        const char* label;
        QWidget* input;
        const char* unit;
        QPushButton* button;
    };
    const Row rows[] = {
        {"新设备号：", edt2, "", btn1},           {"工作模式：", cbbWorkType, "", btn2},
        {"显示语言：", cbb2, "", btn4},           {"屏幕显示：", edt3, "", btn5},
        {"密码开关：", cbb3, "", btn6},           {"语音开关：", cbb4, "", btn7},
        {"单笔消费限额：", edt4, "/元", btn8},    {"刷卡间隔时间：", edt6, "/分", btn10},
        {"打印份数：", seSE1, "", btn17},         {"打印标题：", edt16, "", btn18},
        {"波 特 率：", cbb7, "", btn29},          {"限次开关：", cbb1, "", btn11},
        {"限额开关：", cbb11, "", btn34},
    };
    auto* grid = new QGridLayout(ts1);
    int row = 0;
    for (const Row& r : rows) {
        grid->addWidget(NewLabel(ts1, QString::fromUtf8(r.label)), row, 0, Qt::AlignRight);
        grid->addWidget(r.input, row, 1);
        grid->addWidget(NewLabel(ts1, QString::fromUtf8(r.unit)), row, 2);
        grid->addWidget(r.button, row, 3);
        ++row;
    }
    // The version button has no input, so it sits alone in the button column below the last row.
    // The stretch row after it keeps the rows at the top.
    grid->addWidget(btn35, row, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row + 1, 1);
}

void Tfrm_macset::buildPeriodTab()
{
    grp2 = new QGroupBox(ts4);
    grp2->setObjectName(QStringLiteral("grp2"));
    auto* grid = new QGridLayout(grp2);
    const char* names[] = {"一时段：", "二时段：", "三时段：", "四时段："};
    const char* edits[] = {"edt8", "edt9", "edt10", "edt11", "edt12", "edt13", "edt14", "edt15"};
    std::array<QLineEdit*, 8> amounts{};
    // The eight amounts are made in name order and placed in pairs: period n (counted from 0)
    // shows amount 2n as 首次 and amount 2n+1 as 多次. So the second period, n = 1, uses edt10 and
    // edt11.
    for (int i = 0; i < 8; ++i)
        amounts[std::size_t(i)] = NewEdit(grp2, edits[i], 5, "[0-9.]*");
    edt8 = amounts[0], edt9 = amounts[1], edt10 = amounts[2], edt11 = amounts[3];
    edt12 = amounts[4], edt13 = amounts[5], edt14 = amounts[6], edt15 = amounts[7];
    for (int n = 0; n < 4; ++n) {
        // The labels lblsd1 to lblsd4 start empty; loadPeriods writes each period's start and end
        // times into them.
        lblPeriodTimes[std::size_t(n)] = NewLabel(grp2, {}, QStringLiteral("lblsd%1").arg(n + 1).toLatin1().constData());
        grid->addWidget(NewLabel(grp2, QString::fromUtf8(names[n])), n, 0);
        grid->addWidget(lblPeriodTimes[std::size_t(n)], n, 1);
        grid->addWidget(NewLabel(grp2, QStringLiteral("首次：")), n, 2);
        grid->addWidget(amounts[std::size_t(2 * n)], n, 3);
        grid->addWidget(NewLabel(grp2, QStringLiteral("多次：")), n, 4);
        grid->addWidget(amounts[std::size_t(2 * n + 1)], n, 5);
    }
    grid->setColumnStretch(1, 1);
    btn15 = NewButton(ts4, "btn15", QStringLiteral("下传时段扣费金额"));
    btn16 = NewButton(ts4, "btn16", QStringLiteral("下传时段信息"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn16);
    buttons->addWidget(btn15);
    auto* layout = new QVBoxLayout(ts4);
    layout->addWidget(grp2);
    layout->addLayout(buttons);
    layout->addStretch();
}

// lst1 holds the levels not yet allowed and lst2 the allowed ones. The four move buttons and
// double clicks shift entries between them, and btn25 sends the content of lst2.
void Tfrm_macset::buildLevelTab()
{
    cbb6 = NewDropDown(ts5, "cbb6");
    btn20 = NewButton(ts5, "btn20", QStringLiteral("设置"));
    auto* group = new QGroupBox(QStringLiteral("级别/卡类型限制设置"), ts5);
    lst1 = new QListWidget(group);
    lst1->setObjectName(QStringLiteral("lst1"));
    lst2 = new QListWidget(group);
    lst2->setObjectName(QStringLiteral("lst2"));
    btn21 = NewButton(group, "btn21", QStringLiteral("增加"));
    btn22 = NewButton(group, "btn22", QStringLiteral("删除"));
    btn23 = NewButton(group, "btn23", QStringLiteral("全选"));
    btn24 = NewButton(group, "btn24", QStringLiteral("全删"));
    btn25 = NewButton(group, "btn25", QStringLiteral("设置"));
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {btn21, btn22, btn23, btn24})
        moves->addWidget(b);
    moves->addStretch();
    auto* waiting = new QVBoxLayout;
    waiting->addWidget(NewLabel(group, QStringLiteral("待选择级别/卡类型")));
    waiting->addWidget(lst1);
    auto* allowed = new QVBoxLayout;
    allowed->addWidget(NewLabel(group, QStringLiteral("允许消费级别/卡类型")));
    allowed->addWidget(lst2);
    auto* lists = new QHBoxLayout;
    lists->addLayout(waiting);
    lists->addLayout(moves);
    lists->addLayout(allowed);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(lists, 1);
    auto* setRow = new QHBoxLayout;
    setRow->addStretch();
    setRow->addWidget(btn25);
    groupLayout->addLayout(setRow);

    auto* top = new QHBoxLayout;
    top->addWidget(NewLabel(ts5, QStringLiteral("是否启用刷卡限制：")));
    top->addWidget(cbb6, 1);
    top->addWidget(btn20);
    auto* layout = new QVBoxLayout(ts5);
    layout->addLayout(top);
    layout->addWidget(group, 1);
}

void Tfrm_macset::buildSubsidyTab()
{
    cbb8 = NewDropDown(ts6, "cbb8");
    dtp1 = new QDateEdit(ts6);
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp1->setCalendarPopup(true);
    // The minimum width is the width of a full date text plus 40 pixels, so the date never shows
    // cut off.
    dtp1->setMinimumWidth(dtp1->fontMetrics().horizontalAdvance(QStringLiteral("2000-01-01")) + 40);
    cbb9 = NewDropDown(ts6, "cbb9");
    cbb10 = NewDropDown(ts6, "cbb10");
    grp6 = new QGroupBox(QStringLiteral("级别补贴金额"), ts6);
    grp6->setObjectName(QStringLiteral("grp6"));
    auto* grid = new QGridLayout(grp6);
    grid->addWidget(NewLabel(grp6, QStringLiteral("补贴金额(/元)")), 0, 1);
    grid->addWidget(NewLabel(grp6, QStringLiteral("清0时间")), 0, 2, 1, 2);
    std::array<QLineEdit*, 10> amounts{};
    std::array<QDateEdit*, 10> dates{};
    std::array<QTimeEdit*, 10> times{};
    // Level k (A to J) gets edt(17+k) for its amount, dtp(2+k) for its clear date and dtp(12+k)
    // for its clear time, all on grid row k+1. For example, level C (k = 2) uses edt19, dtp4 and
    // dtp14.
    for (int k = 0; k < 10; ++k) {
        const std::size_t i = std::size_t(k);
        amounts[i] = NewEdit(grp6, QStringLiteral("edt%1").arg(17 + k).toLatin1().constData(), 5, "[0-9.]*");
        dates[i] = new QDateEdit(grp6);
        dates[i]->setObjectName(QStringLiteral("dtp%1").arg(2 + k));
        dates[i]->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        dates[i]->setCalendarPopup(true);
        dates[i]->setMinimumWidth(dates[i]->fontMetrics().horizontalAdvance(QStringLiteral("2000-01-01")) + 40);
        times[i] = new QTimeEdit(grp6);
        times[i]->setObjectName(QStringLiteral("dtp%1").arg(12 + k));
        times[i]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        grid->addWidget(NewLabel(grp6, QString(QChar(u'A' + k))), k + 1, 0);
        grid->addWidget(amounts[i], k + 1, 1);
        grid->addWidget(dates[i], k + 1, 2);
        grid->addWidget(times[i], k + 1, 3);
    }
    // Rows 0 to 10 hold the header and the ten levels; row 11 takes the spare height.
    grid->setRowStretch(11, 1);
    // The named members are bound to the same widgets that LevelAmountEdits, LevelClearDates and
    // LevelClearTimes return in level order.
    edt17 = amounts[0], edt18 = amounts[1], edt19 = amounts[2], edt20 = amounts[3], edt21 = amounts[4];
    edt22 = amounts[5], edt23 = amounts[6], edt24 = amounts[7], edt25 = amounts[8], edt26 = amounts[9];
    dtp2 = dates[0], dtp3 = dates[1], dtp4 = dates[2], dtp5 = dates[3], dtp6 = dates[4];
    dtp7 = dates[5], dtp8 = dates[6], dtp9 = dates[7], dtp10 = dates[8], dtp11 = dates[9];
    dtp12 = times[0], dtp13 = times[1], dtp14 = times[2], dtp15 = times[3], dtp16 = times[4];
    dtp17 = times[5], dtp18 = times[6], dtp19 = times[7], dtp20 = times[8], dtp21 = times[9];
    btn30 = NewButton(ts6, "btn30", QStringLiteral("设置级别补贴信息"));

    auto* switches = new QGridLayout;
    switches->addWidget(NewLabel(ts6, QStringLiteral("是否启用级别补贴：")), 0, 0, Qt::AlignRight);
    switches->addWidget(cbb8, 0, 1);
    switches->addWidget(NewLabel(ts6, QStringLiteral("补贴时间：")), 1, 0, Qt::AlignRight);
    switches->addWidget(dtp1, 1, 1);
    switches->addWidget(NewLabel(ts6, QStringLiteral("是否启用补贴清0：")), 2, 0, Qt::AlignRight);
    switches->addWidget(cbb9, 2, 1);
    switches->addWidget(NewLabel(ts6, QStringLiteral("剩余补贴是否延期：")), 3, 0, Qt::AlignRight);
    switches->addWidget(cbb10, 3, 1);
    switches->setRowStretch(4, 1);
    auto* button = new QHBoxLayout;
    button->addWidget(btn30);
    button->addStretch();
    switches->addLayout(button, 5, 0, 1, 2);
    auto* layout = new QHBoxLayout(ts6);
    layout->addLayout(switches);
    layout->addWidget(grp6, 1);
}

void Tfrm_macset::buildWirelessTab()
{
    auto* group = new QGroupBox(QStringLiteral("无线通信参数"), ts8);
    rbIp = new QRadioButton(QStringLiteral("固定IP通信"), group);
    rbIp->setObjectName(QStringLiteral("rbIp"));
    rbAdr = new QRadioButton(QStringLiteral("域名通信"), group);
    rbAdr->setObjectName(QStringLiteral("rbAdr"));
    ipGPRSIp = new TIPEdit(group);
    ipGPRSIp->setObjectName(QStringLiteral("ipGPRSIp"));
    edtGPRSAdr = NewEdit(group, "edtGPRSAdr", 50);
    // The port spin box covers every port number, 0 to 65535.
    seGPRSPort = NewSpin(group, "seGPRSPort", 0, 65535);
    btn36 = NewButton(group, "btn36", QStringLiteral("设置"));

    // The domain name edit takes the place of the address edit; one of them shows.
    auto* address = new QGridLayout;
    address->addWidget(ipGPRSIp, 0, 0);
    address->addWidget(edtGPRSAdr, 0, 0);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbIp);
    kinds->addWidget(rbAdr);
    kinds->addStretch();
    auto* grid = new QGridLayout(group);
    grid->addWidget(NewLabel(group, QStringLiteral("通信方式：")), 0, 0, Qt::AlignRight);
    grid->addLayout(kinds, 0, 1);
    grid->addWidget(NewLabel(group, QStringLiteral("IP 地 址：")), 1, 0, Qt::AlignRight);
    grid->addLayout(address, 1, 1);
    grid->addWidget(NewLabel(group, QStringLiteral("端    口：")), 2, 0, Qt::AlignRight);
    grid->addWidget(seGPRSPort, 2, 1);
    grid->addWidget(btn36, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(ts8);
    layout->addWidget(group);
    layout->addStretch();
}

// These widgets sit below both the tabs and the panel, so they stay in sight whichever of the two
// is shown.
void Tfrm_macset::buildTargetStrip()
{
    lbl1 = NewLabel(this, QStringLiteral("设备号："), "lbl1");
    cbb5 = NewDropDown(this, "cbb5");
    cbb5->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The box keeps room for at least twelve characters, even when it is empty.
    cbb5->setMinimumContentsLength(12);
    btn19 = NewButton(this, "btn19", QStringLiteral("设备号维护"));
    btn32 = NewButton(this, "btn32", QStringLiteral("多机号选择"));
    btn3 = NewButton(this, "btn3", QStringLiteral("退出"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setValue(0);
    btnStop = NewButton(this, "btnStop", QStringLiteral("停止"));
}

void Tfrm_macset::buildExtensionPanel()
{
    rzpnl1 = new QFrame(this);
    rzpnl1->setObjectName(QStringLiteral("rzpnl1"));
    static_cast<QFrame*>(rzpnl1)->setFrameShape(QFrame::StyledPanel);
    rzpnl1->setAutoFillBackground(true);  // it covers the tabs
    btn12 = NewButton(rzpnl1, "btn12", QStringLiteral("激活设备"));
    btn27 = NewButton(rzpnl1, "btn27", QStringLiteral("初始化黑名单"));
    btn28 = NewButton(rzpnl1, "btn28", QStringLiteral("恢复记录"));
    // Takes digits only; btn28 reads it as the number of records to restore.
    edt1 = NewEdit(rzpnl1, "edt1", 5, "[0-9]*");
    btn31 = NewButton(rzpnl1, "btn31", QStringLiteral("开始使用扇区"));
    edtSSID = NewEdit(rzpnl1, "edtSSID", 32);
    btnSetSSID = NewButton(rzpnl1, "btnSetSSID", QStringLiteral("设置SSID"));
    edtKey = NewEdit(rzpnl1, "edtKey", 63);
    edtKey->setEchoMode(QLineEdit::Password);  // the wireless key is a secret
    btnSetKey = NewButton(rzpnl1, "btnSetKey", QStringLiteral("设置Key"));
    btn33 = NewButton(rzpnl1, "btn33", QStringLiteral("清除所有记录"));
    btn26 = NewButton(rzpnl1, "btn26", QStringLiteral("返回主界面"));
    // Stays hidden and read-only. FormCreate puts the card sector number into it, and btn31 sends
    // that number.
    edt7 = NewEdit(rzpnl1, "edt7", 32767);
    edt7->setReadOnly(true);
    edt7->hide();
    lbl85 = NewLabel(rzpnl1, QStringLiteral("设备系列号："), "lbl85");
    edt47 = NewEdit(rzpnl1, "edt47", 16);
    LimitGbkBytes(edtSSID, 32);
    LimitGbkBytes(edtKey, 63);
    // The serial edit is bounded by kEquipmentSerialBytes in GBK bytes. It stays hidden, together
    // with lbl85 and btn41, until Ctrl+F8 is pressed.
    LimitGbkBytes(edt47, kEquipmentSerialBytes);
    btn41 = NewButton(rzpnl1, "btn41", QStringLiteral("设置设备版本号"));

    auto* title = NewLabel(rzpnl1, QStringLiteral("设备拓展设置，请谨慎操作以下设置！"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* grid = new QGridLayout(rzpnl1);
    grid->addWidget(title, 0, 0, 1, 4);
    int row = 1;
    // Each hint row puts a button in column 0 and its warning across columns 1 to 3, then moves on
    // to the next row.
    auto hintRow = [&](QPushButton* button, const QString& hint) {
        grid->addWidget(button, row, 0);
        grid->addWidget(NewLabel(rzpnl1, hint), row, 1, 1, 3);
        ++row;
    };
    hintRow(btn12, QStringLiteral("激活设备前请先修改软件密码，\n设备密码将与软件密码一致！"));
    hintRow(btn27, QStringLiteral("对设备中的挂失卡进行删除！"));
    auto* count = new QHBoxLayout;
    count->addWidget(NewLabel(rzpnl1, QStringLiteral("所恢复记录量：")));
    count->addWidget(edt1);
    count->addWidget(NewLabel(rzpnl1, QStringLiteral("条")));
    count->addWidget(NewLabel(rzpnl1, QStringLiteral("对设备中已删除的记录进行恢复！")), 1);
    grid->addWidget(btn28, row, 0);
    grid->addLayout(count, row, 1, 1, 3);
    ++row;
    hintRow(btn31, QStringLiteral("开始使用扇区前请先修改软件的卡扇区，\n设备扇区将与软件扇区一致！"));
    grid->addWidget(NewLabel(rzpnl1, QStringLiteral("SSID：")), row, 0, Qt::AlignRight);
    grid->addWidget(edtSSID, row, 1, 1, 2);
    grid->addWidget(btnSetSSID, row, 3);
    ++row;
    grid->addWidget(NewLabel(rzpnl1, QStringLiteral("Key：")), row, 0, Qt::AlignRight);
    grid->addWidget(edtKey, row, 1, 1, 2);
    grid->addWidget(btnSetKey, row, 3);
    ++row;
    hintRow(btn33, QStringLiteral("清除记录前请确认设备中的记录\n已全部采集到软件中！"));
    grid->addWidget(lbl85, row, 0, Qt::AlignRight);
    grid->addWidget(edt47, row, 1, 1, 2);
    grid->addWidget(btn41, row, 3);
    ++row;
    // edt7 shares the last row with the return button, but it stays hidden.
    grid->addWidget(edt7, row, 1);
    grid->addWidget(btn26, row, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row + 1, 1);
}

void Tfrm_macset::connectHandlers()
{
    // The filter lets eventFilter refill these six boxes each time the focus enters them.
    for (QComboBox* box : {cbb5, cbb6, cbb7, cbb8, cbb9, cbb10})
        box->installEventFilter(this);
    connect(cbb9, &QComboBox::activated, this, Guarded(this, &Tfrm_macset::cbb9Select));
    connect(cbb10, &QComboBox::activated, this, Guarded(this, &Tfrm_macset::cbb9Select));
    // Both radio buttons run rbIpClick, which shows only the edit that matches the checked mode.
    connect(rbIp, &QRadioButton::clicked, this, Guarded(this, &Tfrm_macset::rbIpClick));
    connect(rbAdr, &QRadioButton::clicked, this, Guarded(this, &Tfrm_macset::rbIpClick));
    connect(lst1, &QListWidget::itemDoubleClicked, this, Guarded(this, &Tfrm_macset::lst1DblClick));
    connect(lst2, &QListWidget::itemDoubleClicked, this, Guarded(this, &Tfrm_macset::lst2DblClick));

    // One table pairs each button with its handler, so a single loop connects them all. A button
    // left out of the table gets no click handler.
    const std::pair<QPushButton*, void (Tfrm_macset::*)()> buttons[] = {
        {btn1, &Tfrm_macset::btn1Click},   {btn2, &Tfrm_macset::btn2Click},   {btn3, &Tfrm_macset::btn3Click},
        {btn4, &Tfrm_macset::btn4Click},   {btn5, &Tfrm_macset::btn5Click},   {btn6, &Tfrm_macset::btn6Click},
        {btn7, &Tfrm_macset::btn7Click},   {btn8, &Tfrm_macset::btn8Click},   {btn10, &Tfrm_macset::btn10Click},
        {btn11, &Tfrm_macset::btn11Click}, {btn12, &Tfrm_macset::btn12Click}, {btn15, &Tfrm_macset::btn15Click},
        {btn16, &Tfrm_macset::btn16Click}, {btn17, &Tfrm_macset::btn17Click}, {btn18, &Tfrm_macset::btn18Click},
        {btn19, &Tfrm_macset::btn19Click}, {btn20, &Tfrm_macset::btn20Click}, {btn21, &Tfrm_macset::btn21Click},
        {btn22, &Tfrm_macset::btn22Click}, {btn23, &Tfrm_macset::btn23Click}, {btn24, &Tfrm_macset::btn24Click},
        {btn25, &Tfrm_macset::btn25Click}, {btn26, &Tfrm_macset::btn26Click}, {btn27, &Tfrm_macset::btn27Click},
        {btn28, &Tfrm_macset::btn28Click}, {btn29, &Tfrm_macset::btn29Click}, {btn30, &Tfrm_macset::btn30Click},
        {btn31, &Tfrm_macset::btn31Click}, {btn32, &Tfrm_macset::btn32Click}, {btn33, &Tfrm_macset::btn33Click},
        {btn34, &Tfrm_macset::btn34Click}, {btn35, &Tfrm_macset::btn35Click}, {btn36, &Tfrm_macset::btn36Click},
        {btn41, &Tfrm_macset::btn41Click}, {btnSetSSID, &Tfrm_macset::btnSetSSIDClick},
        {btnSetKey, &Tfrm_macset::btnSetKeyClick},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, Guarded(this, handler));

    // The form sees F8 before its controls.
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(f8, &QShortcut::activated, this, Guarded([this] { FormKeyDown(Qt::Key_F8, Qt::NoModifier); }));
    // Ctrl+F8 needs its own shortcut, because a shortcut for plain F8 does not fire while Ctrl is
    // held. FormKeyDown tells the two apart by the modifier.
    auto* ctrlF8 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F8), this);
    connect(ctrlF8, &QShortcut::activated, this, Guarded([this] { FormKeyDown(Qt::Key_F8, Qt::ControlModifier); }));
}

// Returns the ten level amount edits in level order, with A at index 0; loadSubsidies indexes them
// by level letter.
std::array<QLineEdit*, 10> Tfrm_macset::LevelAmountEdits() const
{
    return {edt17, edt18, edt19, edt20, edt21, edt22, edt23, edt24, edt25, edt26};
}

// Returns the clear dates in level order; cbb9Select enables or resets them all together.
std::array<QDateEdit*, 10> Tfrm_macset::LevelClearDates() const
{
    return {dtp2, dtp3, dtp4, dtp5, dtp6, dtp7, dtp8, dtp9, dtp10, dtp11};
}

// Returns the clear times in level order; each is paired by index with the date of the same level.
std::array<QTimeEdit*, 10> Tfrm_macset::LevelClearTimes() const
{
    return {dtp12, dtp13, dtp14, dtp15, dtp16, dtp17, dtp18, dtp19, dtp20, dtp21};
}

// Returns the amounts as first and repeat per period, so index 2n is the first amount of period
// n+1.
std::array<QLineEdit*, 8> Tfrm_macset::PeriodAmountEdits() const
{
    return {edt8, edt9, edt10, edt11, edt12, edt13, edt14, edt15};
}

// ---- loading ---------------------------------------------------------------------------------

void Tfrm_macset::FormCreate()
{
    // Starts on the basic tab with the extension panel and its serial row hidden. ClearInputs runs
    // before the lists are filled and the stored values are loaded below.
    pgc1->setCurrentIndex(0);
    rzpnl1->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{lbl85, edt47, btn41})
        w->hide();
    ClearInputs(this);

    // At first the baud box shows only the rate the terminal loop uses. Entering the box replaces
    // it with the five choices.
    SetOnlyItem(cbb7, QString::number(FRMfuncpub().TerminalBaud.load()));
    // A mode's position in this list is the code btn2 sends, so the default index 1 sends 1 for
    // 普通消费模式.
    cbbWorkType->addItems({QStringLiteral("固定消费模式"), QStringLiteral("普通消费模式"), QStringLiteral("菜单消费模式"),
                           QStringLiteral("PC-下传模式"), QStringLiteral("充值模式"), QStringLiteral("计时收费模式"),
                           QStringLiteral("记次收费模式"), QStringLiteral("记账收费模式")});
    cbbWorkType->setCurrentIndex(1);
    cbb2->addItems({QStringLiteral("简体中文"), QStringLiteral("繁体中文"), QStringLiteral("英文")});
    for (QComboBox* box : {cbb3, cbb1, cbb11})
        box->addItems(OffOn());
    cbb4->addItems({QStringLiteral("关闭语音"), QStringLiteral("打开语音，关闭金额播报"), QStringLiteral("打开语音，打开金额播报")});
    // These boxes start on their first choice, which sends code 0.
    for (QComboBox* box : {cbb2, cbb3, cbb1, cbb11, cbb4})
        box->setCurrentIndex(0);

    // lst1 starts with levels A to J and 计次卡, and lst2 starts empty, so btn25 sends only what the
    // operator has moved across.
    for (int k = 0; k < 10; ++k)
        lst1->addItem(QString(QChar(u'A' + k)));
    lst1->addItem(QStringLiteral("计次卡"));

    // The six loads run inside one ShowingDbErrors. The rest of FormCreate runs afterwards,
    // whatever that call returns.
    ShowingDbErrors([this] {
        loadSettings();
        loadPeriods();
        loadSubsidies();
        discountTab->OpenDiscounts();
        menuTab->OpenMenu();
        timeFeeTab->OpenTimeFeeGrid();
    });
    // The sector number goes into the hidden edt7, where btn31 reads it.
    edt7->setText(QString::number(FRMfuncpub().CardSector));

    // Without GSysParam, the wireless inputs keep their cleared state and neither radio button is
    // set here.
    if (GSysParam) {
        edtSSID->setText(GSysParam->SSIDInfo());
        edtKey->setText(GSysParam->KeyInfo());
        rbIp->setChecked(GSysParam->DevGPRSType() == 0);
        rbAdr->setChecked(GSysParam->DevGPRSType() == 1);
        ipGPRSIp->SetIPString(GSysParam->DevGPRSIp());
        edtGPRSAdr->setText(GSysParam->DevGPRSAdr());
        seGPRSPort->setValue(GSysParam->DevGPRSPost());
    }
    // Called once the radios are set, so that only the address edit or the domain edit shows. With
    // neither radio checked, both edits stay hidden.
    rbIpClick();
}

// Reads only the first systemset row. With no row, the four edits keep their cleared text.
void Tfrm_macset::loadSettings()
{
    QSqlQuery qrytemp = NewDMQuery();
    RunSQL(qrytemp, QStringLiteral("select ShowCaption, PrintCaption, OneLimitMoney, LastTime from systemset"), true);
    if (!qrytemp.next()) return;
    edt3->setText(qrytemp.value(0).toString());
    edt16->setText(qrytemp.value(1).toString());
    edt4->setText(Money::FromSql(qrytemp.value(2)).ToText());
    edt6->setText(QString::number(qrytemp.value(3).toInt()));
}

// Runs one query per period id, 1 to 4, reusing qrysd. A missing period leaves its label and
// amounts as they were.
void Tfrm_macset::loadPeriods()
{
    QSqlQuery qrysd = NewDMQuery();
    const std::array<QLineEdit*, 8> amounts = PeriodAmountEdits();
    for (int n = 1; n <= 4; ++n) {
        RunSQL(qrysd, QStringLiteral("select kssj, jssj, FirstMoney, NextMoney from ycsd where sdid = ?"), true, {n});
        if (!qrysd.next()) continue;
        const std::size_t i = std::size_t(n - 1);
        // Joins start and end. For example, a row with 07:00 and 09:00 shows "07:00 至 09:00".
        lblPeriodTimes[i]->setText(qrysd.value(0).toString().trimmed() + QStringLiteral(" 至 ") +
                                   qrysd.value(1).toString().trimmed());
        amounts[2 * i]->setText(Money::FromSql(qrysd.value(2)).ToText());
        amounts[2 * i + 1]->setText(Money::FromSql(qrysd.value(3)).ToText());
    }
}

// Only the first BtInfo row counts. Each stored switch shows as the only item of its box, so the
// operator sees the stored choice until entering the box refills it with every choice and none
// selected.
void Tfrm_macset::loadSubsidies()
{
    QSqlQuery query = NewDMQuery();
    RunSQL(query, QStringLiteral("select ISbt, btDate, Clearbt, IsLost from BtInfo"), true);
    if (query.next()) {
        SetOnlyItem(cbb8, query.value(0).toInt() == 1 ? QStringLiteral("启用") : QStringLiteral("不启用"));
        dtp1->setDate(DateTimeFromSql(query.value(1)).date());
        SetOnlyItem(cbb9, query.value(2).toInt() == 1 ? QStringLiteral("启用") : QStringLiteral("不启用"));
        // cbb9Select runs before the level rows are read. When clearing is off, the dates are
        // disabled and reset, and the loop below then still writes the stored dates into them.
        cbb9Select();
        SetOnlyItem(cbb10, query.value(3).toInt() == 1 ? QStringLiteral("是") : QStringLiteral("否"));
    }
    const std::array<QLineEdit*, 10> amounts = LevelAmountEdits();
    const std::array<QDateEdit*, 10> dates = LevelClearDates();
    const std::array<QTimeEdit*, 10> times = LevelClearTimes();
    for (int k = 0; k < 10; ++k) {
        // A level's amount and clear moment come from the BtMoneyInfo row whose GBName is the
        // level's letter. A level without a row keeps its cleared inputs.
        RunSQL(query, QStringLiteral("select btMoney, ClearDate from BtMoneyInfo where GBName = ?"), true,
               {QString(QChar(u'A' + k))});
        if (!query.next()) continue;
        const std::size_t i = std::size_t(k);
        amounts[i]->setText(Money::FromSql(query.value(0)).ToText());
        const QDateTime clear = DateTimeFromSql(query.value(1));
        dates[i]->setDate(clear.date());
        times[i]->setTime(clear.time());
    }
}

// ---- showing, keys, closing --------------------------------------------------------------

void Tfrm_macset::showEvent(QShowEvent* event)
{
    // After the dialog shows, the target box takes the focus and its list of terminal numbers is
    // reloaded.
    QDialog::showEvent(event);
    cbb5->setFocus();
    cbb5Enter();
}

bool Tfrm_macset::eventFilter(QObject* watched, QEvent* event)
{
    // Entering a drop-down list from another control refills it; the focus coming back from
    // its own popup or from another window is no entering.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == cbb5)
                cbb5Enter();
            else if (watched == cbb6)
                cbb6Enter();
            else if (watched == cbb7)
                cbb7Enter();
            else if (watched == cbb8)
                cbb8Enter();
            else if (watched == cbb9)
                cbb9Enter();
            else if (watched == cbb10)
                cbb10Enter();
        }
    }
    // The event is always passed on, so the boxes still get their normal focus handling.
    return QDialog::eventFilter(watched, event);
}

// F8 shows the extension panel above the tabs; Ctrl+F8 also shows the serial number row. btn26
// hides only the panel, so after one Ctrl+F8 a later plain F8 brings the serial row back with it.
void Tfrm_macset::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_F8) return;
    rzpnl1->show();
    rzpnl1->raise();
    if (modifiers.testFlag(Qt::ControlModifier) && rzpnl1->isVisible())
        for (QWidget* w : std::initializer_list<QWidget*>{lbl85, edt47, btn41})
            w->show();
}

void Tfrm_macset::closeEvent(QCloseEvent* event)
{
    // A press in flight ends after the terminal being served; the form closes then.
    if (!press_->CloseRequested([this] { close(); })) {
        // Ignoring the event keeps the form open; the callback given to CloseRequested closes it
        // once the press allows.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tfrm_macset::reject()
{
    // Esc reaches reject rather than closeEvent, so reject asks the press in the same way and
    // returns while a run goes on.
    if (!press_->CloseRequested([this] { close(); })) return;
    QDialog::reject();
}

// Goes through close(), so the exit button also waits for the press.
void Tfrm_macset::btn3Click() { close(); }

// Hides only the panel; the tabs under it show again.
void Tfrm_macset::btn26Click() { rzpnl1->hide(); }

// ---- target box and combo boxes ---------------------------------------------------------

void Tfrm_macset::cbb5Enter()
{
    // While a press runs, the box is left alone, so the targets of the run stay in it.
    if (press_->IsRunning()) return;
    QStringList numbers;
    ShowingDbErrors([&] {
        QSqlQuery query = NewDMQuery();
        // Reads the terminal numbers from jhsz in ascending order, trimmed. Refill runs with
        // whatever was read, so after a database error the box holds only the numbers read before
        // it.
        RunSQL(query, QStringLiteral("select jh from jhsz order by jh"), true);
        while (query.next())
            numbers << query.value(0).toString().trimmed();
    });
    Refill(cbb5, numbers);
}

// The order 不启用, 启用 makes index 0 off and index 1 on, which is the byte btn20 sends.
void Tfrm_macset::cbb6Enter() { Refill(cbb6, {QStringLiteral("不启用"), QStringLiteral("启用")}); }

// Offers five rates; btn29 turns the chosen text into its code through BaudRateCode.
void Tfrm_macset::cbb7Enter()
{
    Refill(cbb7, {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                  QStringLiteral("115200")});
}

void Tfrm_macset::cbb8Enter() { Refill(cbb8, EnableChoices()); }
void Tfrm_macset::cbb9Enter() { Refill(cbb9, EnableChoices()); }
void Tfrm_macset::cbb10Enter() { Refill(cbb10, {QStringLiteral("是"), QStringLiteral("否")}); }

// A text other than 启用, empty included, counts as not clearing. The level dates then go back to
// 2000-01-01 and both dates and times are disabled, while the times keep their values.
void Tfrm_macset::cbb9Select()
{
    const bool clearing = cbb9->currentText().trimmed() == QStringLiteral("启用");
    for (QDateEdit* date : LevelClearDates()) {
        if (!clearing) date->setDate(QDate(2000, 1, 1));
        date->setEnabled(clearing);
    }
    for (QTimeEdit* time : LevelClearTimes())
        time->setEnabled(clearing);
}

// Shows the edit for the checked mode; the two edits share one grid cell.
void Tfrm_macset::rbIpClick()
{
    ipGPRSIp->setVisible(rbIp->isChecked());
    edtGPRSAdr->setVisible(rbAdr->isChecked());
}

// After the terminal numbers form closes, the list is reloaded so added or removed numbers show at
// once.
void Tfrm_macset::btn19Click()
{
    OpenForm(FRmjhsz, this, Showing::Modal);
    cbb5Enter();
}

void Tfrm_macset::btn32Click()
{
    // Only one picker at a time: a click while frmselectjh exists does nothing.
    if (frmselectjh) return;
    frmselectjh = new tfrmselectjh(this, QStringLiteral("选择要设置的机号"));
    // The QPointer becomes null if the picker is deleted while it shows, and the checks after the
    // modal show rely on that.
    const QPointer<tfrmselectjh> picker = frmselectjh;
    const bool shown = picker->FormShow();
    // The chosen targets replace the box content only when the picker showed, was accepted, still
    // exists and chose something.
    if (shown && formdetail::show(picker.data(), Showing::Modal) == QDialog::Accepted && picker &&
        !picker->ChosenTargets().isEmpty())
        SetOnlyItem(cbb5, picker->ChosenTargets());
    // If the picker is already gone, the QPointer is null and deleting null does nothing.
    delete picker.data();
}

// ---- level lists -------------------------------------------------------------------------

void Tfrm_macset::lst1DblClick() { MoveItem(lst1, lst2); }
void Tfrm_macset::lst2DblClick() { MoveItem(lst2, lst1); }
// The buttons do what the double clicks do: btn21 and btn22 move the current entry, while btn23
// and btn24 move every entry.
void Tfrm_macset::btn21Click() { MoveItem(lst1, lst2); }
void Tfrm_macset::btn22Click() { MoveItem(lst2, lst1); }
void Tfrm_macset::btn23Click() { MoveAll(lst1, lst2); }
void Tfrm_macset::btn24Click() { MoveAll(lst2, lst1); }

// ---- pushes ------------------------------------------------------------------------------

void Tfrm_macset::refuse(const QString& text, QWidget* control)
{
    // Warns, then puts the focus on the control to correct. Handlers return through this call, so
    // nothing is sent.
    ShowWarning(text);
    control->setFocus();
}

void Tfrm_macset::pushByte(std::uint8_t value, TerminalCommand command, const QString& what)
{
    // Returns without sending when the press gives no targets; otherwise sends the single byte
    // `value` to each target.
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    pushBytes(*targets, QByteArray(1, char(value)), command, what);
}

void Tfrm_macset::pushBytes(const QList<int>& targets, const QByteArray& payload, TerminalCommand command,
                            const QString& what)
{
    // Each target runs `command` on the lambda's own copy of the payload. The messages become 号机设置
    // + what + 成功！ or 失败！.
    press_->RunOneUnit(
        targets, [payload, command](unsigned terminal) { return command(terminal, Bytes(payload)); },
        QStringLiteral("号机设置") + what + QStringLiteral("成功！"), QStringLiteral("号机设置") + what + QStringLiteral("失败！"));
}

// The chosen list index is the byte sent; an index of -1, meaning no choice, becomes 0.
void Tfrm_macset::btn2Click() { pushByte(std::uint8_t(std::max(0, cbbWorkType->currentIndex())), SetWorkMode, QStringLiteral("工作模式")); }

// The language, password, voice and the two limit switches work the same way: the index of the
// choice is the byte sent.
void Tfrm_macset::btn4Click() { pushByte(std::uint8_t(std::max(0, cbb2->currentIndex())), SetLanguage, QStringLiteral("显示语言")); }
void Tfrm_macset::btn6Click() { pushByte(std::uint8_t(std::max(0, cbb3->currentIndex())), SetCwWork, QStringLiteral("密码开关")); }
void Tfrm_macset::btn7Click() { pushByte(std::uint8_t(std::max(0, cbb4->currentIndex())), SetVoiceSelection, QStringLiteral("语音开关")); }
void Tfrm_macset::btn11Click() { pushByte(std::uint8_t(std::max(0, cbb1->currentIndex())), SetLimitTimeSwitch, QStringLiteral("限次开关")); }
void Tfrm_macset::btn34Click() { pushByte(std::uint8_t(std::max(0, cbb11->currentIndex())), SetLimitAmountSwitch, QStringLiteral("限额开关")); }
// The spin box range of 1 to 5 keeps the count inside one byte.
void Tfrm_macset::btn17Click() { pushByte(std::uint8_t(seSE1->value()), SetPrintfs, QStringLiteral("打印份数")); }

void Tfrm_macset::btn10Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    const QString text = edt6->text().trimmed();
    if (text.isEmpty()) return refuse(QStringLiteral("刷卡间隔时间不能为空！"), edt6);
    bool ok = false;
    const int minutes = text.toInt(&ok);
    // The validator lets only digits through, so the refusals are empty text, a number too large
    // for an int, or a value above 255, the most one byte holds.
    if (!ok || minutes > 255) return refuse(QStringLiteral("刷卡间隔时间不能大于255分钟！"), edt6);
    // The value is saved to systemset first. If saving fails nothing is sent, and a failed send
    // still leaves the saved value in place.
    if (!ShowingDbErrors([&] { ExecCommand(QStringLiteral("update systemset set LastTime = ?"), {minutes}); })) return;
    // char(minutes) carries 0 to 255 exactly; for example, 30 minutes goes out as the byte 30.
    pushBytes(*targets, QByteArray(1, char(minutes)), SetCardInterval, QStringLiteral("刷卡间隔时间"));
}

void Tfrm_macset::btn20Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // Entering cbb6 clears its choice, so a box not picked since entering it is refused here.
    if (cbb6->currentText().trimmed().isEmpty()) return refuse(QStringLiteral("请选择级别限制状态！"), cbb6);
    // Index 1, 启用, sends 1; 不启用 sends 0.
    pushBytes(*targets, QByteArray(1, char(std::max(0, cbb6->currentIndex()))), SetModeNoCard, QStringLiteral("级别限制状态"));
}

// A log row of the extension panel: the whole target list and what succeeded.
static std::function<void(int)> PanelLogRow(const QString& targets, const QString& text)
{
    // The target text and the message are joined once. The returned function ignores its int
    // argument and writes the joined text as a log entry for 系统.
    return [action = targets + text](int) { WriteLog(action, QStringLiteral("系统")); };
}

void Tfrm_macset::btn27Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // The log text takes TargetText at the moment of the click, before the run starts.
    press_->RunOneUnit(*targets, [](unsigned terminal) { return SetCleBreakuser(terminal); },
                       QStringLiteral("号机初始化黑名单成功！"), QStringLiteral("号机初始化黑名单失败！"),
                       PanelLogRow(press_->TargetText(), QStringLiteral("号机初始化黑名单成功！")));
}

void Tfrm_macset::btn31Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // Only the low eight bits of the sector number are sent: 5 sends 5, and 261 would also send 5.
    // Text that is not a number gives 0.
    const std::uint8_t sector = std::uint8_t(edt7->text().trimmed().toInt() & 0xFF);
    press_->RunOneUnit(*targets, [sector](unsigned terminal) { return SetSectors(terminal, &sector); },
                       QStringLiteral("号机设置开始使用扇区成功！！"), QStringLiteral("号机设置开始使用扇区失败！"),
                       PanelLogRow(press_->TargetText(), QStringLiteral("设置开始使用扇区成功！")));
}

void Tfrm_macset::btn33Click()
{
    // An explicit erase the operator chose: no question.
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // Unlike btn27, btn28 and btn31, this erase passes no log row.
    press_->RunOneUnit(*targets, [](unsigned terminal) { return ClrData(terminal); },
                       QStringLiteral("号机清除所有记录成功！"), QStringLiteral("号机清除所有记录失败！"));
}

// The screen caption is centred to 16 bytes and stored in ShowCaption; the print title is centred
// to 32 bytes and stored in PrintCaption.
void Tfrm_macset::btn5Click() { pushCaption(edt3, 16, QStringLiteral("ShowCaption"), SetLogTab, QStringLiteral("屏幕显示")); }
void Tfrm_macset::btn18Click() { pushCaption(edt16, 32, QStringLiteral("PrintCaption"), SetPrintLogTab, QStringLiteral("打印标题")); }

void Tfrm_macset::pushCaption(QLineEdit* edit, int width, const QString& column,
                              int (*command)(unsigned, const unsigned char*), const QString& what)
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // The text is centred to `width` first. CaptionField then makes the bytes to send and gives
    // none when the terminal cannot show the text; that case is refused.
    const QString centred = CentredCaption(edit->text(), width);
    const std::optional<QByteArray> field = CaptionField(centred, width);
    if (!field) return refuse(what + QStringLiteral("：") + QString::fromUtf8(kUnshowableRefusal), edit);
    // The edit shows the centred text, which is the form that is stored and sent.
    edit->setText(centred);
    // The column name is put into the statement from the two fixed names that btn5 and btn18 pass;
    // the caption itself goes in as a bound value.
    if (!ShowingDbErrors([&] { ExecCommand(QStringLiteral("update systemset set %1 = ?").arg(column), {centred}); }))
        return;
    // The lambda keeps its own copy of the field bytes, so the pointer from Bytes stays valid
    // while each target is served.
    press_->RunOneUnit(
        *targets, [field = *field, command](unsigned terminal) { return command(terminal, Bytes(field)); },
        QStringLiteral("号机设置") + what + QStringLiteral("成功！"), QStringLiteral("号机设置") + what + QStringLiteral("失败！"));
}

void Tfrm_macset::btn8Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    const QString text = edt4->text().trimmed();
    if (text.isEmpty()) return refuse(QStringLiteral("单笔消费限额不能为空！"), edt4);
    // AmountTextToFen gives the amount in fen; text it cannot read, or a negative amount, is
    // refused.
    const std::optional<std::int64_t> fen = AmountTextToFen(text);
    if (!fen || *fen < 0) return refuse(QStringLiteral("单笔消费限额格式错误！"), edt4);
    // The cap is 9999999 yuan, which is 999999900 fen. That is below the 4294967295 an unsigned
    // 32-bit value holds, so the cast below keeps the value.
    if (*fen > 9999999LL * 100) return refuse(QStringLiteral("单笔消费限额大于9999999元，操作不允许！"), edt4);
    // As with the swipe interval, the limit is stored in systemset before any terminal is told.
    if (!ShowingDbErrors([&] {
            ExecCommand(QStringLiteral("update systemset set OneLimitMoney = ?"), {QVariant::fromValue(Money::FromFen(*fen))});
        }))
        return;
    // The amount goes out in fen through Big32; for example, 50 yuan is sent as 5000.
    pushBytes(*targets, Big32(std::uint32_t(*fen)), SetMaxExpenditure, QStringLiteral("单笔消费限额"));
}

void Tfrm_macset::btn12Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    // A wrong key would lock every card out of the terminal.
    const std::optional<QByteArray> key = CardKeyBytes(FRMfuncpub().CardPassword);
    // Without a usable key, nothing is sent.
    if (!key) return ShowWarning(QString::fromUtf8(kCardKeyRefusal));
    pushBytes(*targets, *key, PellickSetCwPass, QStringLiteral("设备密码"));
}

void Tfrm_macset::btn25Click()
{
    // This push asks the press for targets in the Positions syntax, with its own messages for an
    // empty target and for a number above 255.
    const std::optional<QList<int>> targets =
        press_->Targets(TargetSyntax::Positions, QStringLiteral("目标地址不能为空"), QStringLiteral("最大设备号为255"));
    if (!targets) return;
    QStringList allowed;
    // The allowed set is the text of every lst2 entry in list order; LevelLimitMask turns it into
    // the bytes that SetModeNo sends.
    for (int i = 0; i < lst2->count(); ++i)
        allowed << lst2->item(i)->text();
    const QByteArray mask = LevelLimitMask(allowed);
    press_->RunOneUnit(
        *targets, [mask](unsigned terminal) { return SetModeNo(terminal, Bytes(mask)); },
        QStringLiteral("号机设置级别限制成功"), QStringLiteral("号机设置级别限制失败"));
}

void Tfrm_macset::btn28Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    const QString text = edt1->text().trimmed();
    if (text.isEmpty()) return refuse(QStringLiteral("记录恢复条数不能为空！"), edt1);
    // The count goes out through Big32; digit text beyond the unsigned range converts to 0.
    const QByteArray count = Big32(std::uint32_t(text.toUInt()));
    press_->RunOneUnit(
        *targets, [count](unsigned terminal) { return GetDataPiont(terminal, Bytes(count)); },
        QStringLiteral("号机恢复记录成功！"), QStringLiteral("号机恢复记录失败！"),
        PanelLogRow(press_->TargetText(), QStringLiteral("号机恢复记录成功！")));
}

void Tfrm_macset::btn29Click()
{
    const std::optional<QList<int>> targets = press_->Targets();
    if (!targets) return;
    const QString rate = cbb7->currentText().trimmed();
    // Entering cbb7 clears its choice, so a box not picked since entering it is refused.
    if (rate.isEmpty()) return refuse(QStringLiteral("波特率不能为空！"), cbb7);
    // BaudRateCode maps the rate text to the byte sent; pushByte then asks the press for its
    // targets.
    pushByte(BaudRateCode(rate), SetBaudRate, QStringLiteral("波特率"));
}

// Opens the dialog modally through the frm_macset slot.
void OpenDeviceSettings(QWidget* owner) { OpenForm(frm_macset, owner, Showing::Modal); }
