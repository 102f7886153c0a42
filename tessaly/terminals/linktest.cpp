/*
 * Tests which registered terminals answer, and lists each with its result. When the window shows,
 * a single-shot timer starts TestTerminals half a second later; 刷新 starts it too. TestTerminals
 * reads the main devices and the TCP handheld devices from jhsz, builds one TerminalLoop step per
 * terminal that sends the current clock with SetTime, and starts the loop. The loop's
 * StepStarting, StepDone and Finished signals drive showStep, listResult and testEnded, which find
 * each terminal by its step index in terminals_. Closing during a test stops the loop and closes
 * the window once Finished has come.
 */
#include "terminals/linktest.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/query.h"
#include "pellick/pellick.h"
#include "terminals/deviceclock.h"
#include "terminals/terminallink.h"
#include "terminals/terminalloop.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"

// A QPointer becomes null when its window is deleted, and WA_DeleteOnClose deletes this one on
// close, so OpenLinkTest builds a fresh window after each close.
QPointer<Tfrmrealtime> frmrealtime;

namespace {
// The order matches the header labels; only Number is used, as the column that carries the
// answered or failed icon.
enum Column { Number, Kind, State };

// Does nothing while the main frame does not exist.
void ShowActivity(const QString& text)
{
    if (frmmain) frmmain->ShowActivity(text);
}
}  // namespace

// One entry per loop step, pushed in step order, so a step index is also its index in terminals_.
struct Tfrmrealtime::Terminal {
    QString number;  // jh as stored
    QString kind;    // lx
};

Tfrmrealtime::Tfrmrealtime(QWidget* owner)
    : QWidget(owner)
    , loop_(new TerminalLoop(this))
{
    setObjectName(QStringLiteral("frmrealtime"));
    setWindowTitle(QStringLiteral("实时监测"));
    resize(520, 420);

    btnsx = NewButton(this, "btnsx", QStringLiteral(" 刷 新 "));
    btnStop = NewButton(this, "btnStop", QStringLiteral("停止"));
    btnclose = NewButton(this, "btnclose", QStringLiteral(" 离 开"));
    auto* toolBar2 = new QHBoxLayout;
    for (QPushButton* b : {btnsx, btnStop, btnclose})
        toolBar2->addWidget(b);
    toolBar2->addStretch();

    lvDevOnLine = new QTreeWidget(this);
    lvDevOnLine->setObjectName(QStringLiteral("lvDevOnLine"));
    lvDevOnLine->setRootIsDecorated(false);
    lvDevOnLine->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDevOnLine->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDevOnLine->setHeaderLabels({QStringLiteral("机号"), QStringLiteral("类型"), QStringLiteral("通讯状态")});
    lvDevOnLine->header()->setStretchLastSection(true);  // the state takes the width that is left

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setValue(0);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolBar2);
    layout->addWidget(lvDevOnLine, 1);
    layout->addWidget(pb);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(500);
    tmr1->setSingleShot(true);
    // The timer is single-shot and restarted by each showEvent, so each show triggers one test;
    // TestTerminals itself returns at once while a test runs.
    connect(tmr1, &QTimer::timeout, this, Guarded(this, &Tfrmrealtime::TestTerminals));
    connect(btnsx, &QPushButton::clicked, this, Guarded(this, &Tfrmrealtime::TestTerminals));
    connect(btnStop, &QPushButton::clicked, loop_, Guarded(loop_, &TerminalLoop::Stop));
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QWidget::close));
    connect(loop_, &TerminalLoop::StepStarting, this, &Tfrmrealtime::showStep);
    connect(loop_, &TerminalLoop::StepDone, this, &Tfrmrealtime::listResult);
    connect(loop_, &TerminalLoop::Finished, this, &Tfrmrealtime::testEnded);
    btnStop->setEnabled(false);

    // Deleting on close clears frmrealtime, so OpenLinkTest never shows a deleted window.
    setAttribute(Qt::WA_DeleteOnClose);
    PlaceMdiChild(this);
}

Tfrmrealtime::~Tfrmrealtime() = default;

bool Tfrmrealtime::IsTesting() const { return loop_->IsRunning(); }

void Tfrmrealtime::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tmr1->start();
}

void Tfrmrealtime::closeEvent(QCloseEvent* event)
{
    // Stop only asks the loop to end; the close is refused now and repeated by testEnded once
    // Finished comes.
    if (loop_->IsRunning()) {
        // The window goes when the command in flight has ended.
        closeWhenEnded_ = true;
        loop_->Stop();
        event->ignore();
        return;
    }
    ShowActivity({});
    QWidget::closeEvent(event);
}

void Tfrmrealtime::TestTerminals()
{
    if (loop_->IsRunning()) return;
    lvDevOnLine->clear();
    terminals_.clear();
    std::vector<TerminalLoop::Step> steps;
    // read is false when the block ends in a database error; the list is then dropped and
    // testEnded(0) puts the buttons back without starting anything.
    const bool read = ShowingDbErrors([&] {
        QSqlQuery qryjhsz = NewDMQuery();
        RunSQL(qryjhsz,
               QStringLiteral("SELECT jh, lx FROM jhsz WHERE lx = ? OR (lx = ? AND NetType = ?) ORDER BY jh"), true,
               {QStringLiteral("主机设备"), QStringLiteral("手持设备"), QStringLiteral("TCP通信")});
        const TerminalLinkSettings settings = CurrentLinkSettings();
        while (qryjhsz.next()) {
            const Terminal terminal{qryjhsz.value(0).toString().trimmed(), qryjhsz.value(1).toString().trimmed()};
            // A number that is not an integer gives 0.
            const int number = terminal.number.toInt();
            const std::optional<TerminalLink> link = ConnectTerminal(number, settings);
            terminals_.push_back(terminal);
            // With no link the step returns 0 without a command, so the row shows 连线失败.
            steps.push_back({number, [link] {
                                 if (!link) return 0;  // the register gives no link
                                 // The clock is taken for each terminal just before its command.
                                 const DeviceClockBytes clock = DeviceClock(now());
                                 return RunTerminalCommand(*link, [&] { return SetTime(link->terminal, clock.data()); });
                             }});
        }
    });
    if (!read) terminals_.clear();
    // With no terminal to test, testEnded(0) still runs, which clears the activity line and resets
    // the buttons.
    if (!read || steps.empty()) {
        testEnded(0);
        return;
    }
    btnsx->setEnabled(false);
    btnStop->setEnabled(true);
    // The maximum is the step count and listResult sets index + 1, so with 4 terminals the bar
    // reads 1/4 after the first result.
    pb->setMaximum(int(steps.size()));
    pb->setValue(0);
    loop_->Start(std::move(steps));
}

void Tfrmrealtime::showStep(int index, int terminal)
{
    ShowActivity(QStringLiteral("正在检测") + QString::number(terminal) + QStringLiteral("号") +
                 terminals_.at(std::size_t(index)).kind);
}

void Tfrmrealtime::listResult(int index, int, int result)
{
    const Terminal& terminal = terminals_.at(std::size_t(index));
    // Only a result of exactly 1 counts as an answer; 0 or any other value lists the terminal as
    // failed.
    const bool answered = result == 1;
    auto* item = new QTreeWidgetItem(lvDevOnLine, {terminal.number, terminal.kind,
                                                   answered ? QStringLiteral("连线成功") : QStringLiteral("连线失败")});
    item->setIcon(Number, style()->standardIcon(answered ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
    pb->setValue(index + 1);
}

// done is the number of steps that ran; e.g. with 5 terminals stopped after 2, done is 2 and the
// numbers of entries 2 to 4 are shown as untried.
void Tfrmrealtime::testEnded(int done)
{
    pb->setValue(0);
    btnsx->setEnabled(true);
    btnStop->setEnabled(false);
    QStringList untried;
    for (std::size_t i = std::size_t(done); i < terminals_.size(); ++i)
        untried << terminals_[i].number;
    ShowActivity(untried.isEmpty() ? QString() : QStringLiteral("已停止，未处理：") + untried.join(QLatin1Char(',')));
    if (closeWhenEnded_) close();
}

void OpenLinkTest()
{
    // frmmain is the owner; a null frmrealtime (never opened, or deleted on close) gets a new
    // window.
    if (!frmrealtime) frmrealtime = new Tfrmrealtime(frmmain);
    frmrealtime->show();
    frmrealtime->raise();
}
