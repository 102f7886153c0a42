/*
 * Turns the records and problems reported by the collection thread into lines of the main window's
 * lv1 and counts in statRealDownInfo. MainWindowCollection is the object the thread talks to. It
 * owns the thread, created with itself as monitor, and passes each record or problem to its
 * CollectionPanel and each polled terminal to the showTerminal callback. RecordContentText decides
 * whether a record is shown at all, and IsConsumption decides which pair of counters it adds to.
 * InstallRealtimeCollection and ConnectTerminalItems attach all this to the main window through
 * mainWindowHooks and its menu items.
 */
#include "app/collectionpanel.h"
#include "ui/formhelpers.h"

#include "core/clock.h"
#include "core/database.h"
#include "terminals/jhsz.h"
#include "terminals/bbbak.h"
#include "terminals/linktest.h"
#include "terminals/lscz.h"
#include "terminals/macset.h"
#include "terminals/selectjh.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>
#include <QStyle>
#include <QTreeWidget>

namespace {

Q_LOGGING_CATEGORY(lcCollection, "tessaly.collection")

// The panels of statRealDownInfo that count.
constexpr int ConsumeCountPanel = 1;
// Each of these is a value panel placed right after its caption panel, as Tfrmmain::buildPanels
// lays them out. For example, 0 is 本次消费次数 and 1 its count; 2 is 本次消费金额 and 3 its amount.
constexpr int ConsumeAmountPanel = 3;
constexpr int TopUpCountPanel = 5;
constexpr int TopUpAmountPanel = 7;

// Record kinds counted as consumption. The only other kind that RecordContentText shows is
// DeviceTopUp, and it counts as a top-up.
bool IsConsumption(int kind)
{
    switch (static_cast<RecordKind>(kind)) {
    case RecordKind::Consume:
    case RecordKind::SubsidyConsume:
    case RecordKind::TimedEntry:
    case RecordKind::TimedExit:
    case RecordKind::CountConsume:
    case RecordKind::CashBooked:
    case RecordKind::CountBooked:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<QString> RecordContentText(const StoredRecord& r)
{
    // Every shown line starts with the terminal number. The timed and count kinds report
    // subsidyBalance as what remains, and the two booked kinds carry no amounts.
    const QString at = QStringLiteral("在%1号").arg(r.terminal);
    const QString amount = r.amount.ToText();
    switch (static_cast<RecordKind>(r.kind)) {
    case RecordKind::Consume:
        return at + QStringLiteral("设备现金消费%1 元,消费后现金余额%2 元").arg(amount, r.balance.ToText());
    case RecordKind::SubsidyConsume:
        return at + QStringLiteral("设备补贴消费%1 元,消费后补贴余额%2 元").arg(amount, r.subsidyBalance.ToText());
    case RecordKind::TimedEntry:
        return at + QStringLiteral("设备计时进入，消费%1 元,消费后剩余金额%2 元").arg(amount, r.subsidyBalance.ToText());
    case RecordKind::TimedExit:
        return at + QStringLiteral("设备计时退出，消费%1 元,消费后剩余金额%2 元").arg(amount, r.subsidyBalance.ToText());
    case RecordKind::CountConsume:
        return at + QStringLiteral("设备计次消费%1 次,消费后剩余次数%2 次").arg(amount, r.subsidyBalance.ToText());
    case RecordKind::CashBooked:
        return at + QStringLiteral("设备现金记账消费");
    case RecordKind::CountBooked:
        return at + QStringLiteral("设备计次记账消费");
    case RecordKind::DeviceTopUp:
        return at + QStringLiteral("充值%1 元,充值后余额%2 元").arg(amount, r.balance.ToText());
    default:
        return std::nullopt;
    }
}

CollectionPanel::CollectionPanel(Tfrmmain* window)
    : FWindow(window)
{
}

void CollectionPanel::MakeRoom()
{
    // The list is cleared only when it already holds more than MaxLines, so it can reach 101
    // lines; at 101, the next line clears it and becomes the only one.
    if (FWindow->lv1->topLevelItemCount() > MaxLines)
        FWindow->lv1->clear();
}

void CollectionPanel::ShowRecordLine(const StoredRecord& record, const QString& personName)
{
    if (!FWindow)
        return;
    MakeRoom();
    const std::optional<QString> content = RecordContentText(record);
    if (!content)
        return;
    PanelBar* counters = FWindow->statRealDownInfo;
    if (IsConsumption(record.kind)) {
        FConsumeAmount += record.amount;  // for count records the uses, as they are
        counters->setPanelText(ConsumeCountPanel, QString::number(++FConsumeCount));
        counters->setPanelText(ConsumeAmountPanel, FConsumeAmount.ToText());
    } else {
        FTopUpAmount += record.amount;
        counters->setPanelText(TopUpCountPanel, QString::number(++FTopUpCount));
        counters->setPanelText(TopUpAmountPanel, FTopUpAmount.ToText());
    }
    // The columns follow lv1's header: card number, name, content and time. Inserting at 0 keeps
    // the newest line on top.
    auto* line = new QTreeWidgetItem({record.cardNo, personName, *content, DateTimeText(record.time)});
    line->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    FWindow->lv1->insertTopLevelItem(0, line);
}

void CollectionPanel::ShowProblem(const QString& text)
{
    // The warning is logged even when the window is gone or the line is a repeat.
    qCWarning(lcCollection).noquote() << text;
    if (!FWindow)
        return;
    QTreeWidget* list = FWindow->lv1;
    if (list->topLevelItemCount() > 0 && list->topLevelItem(0)->text(2) == text)
        return;  // a problem that lasts is shown once, not once a pass
    MakeRoom();
    auto* line = new QTreeWidgetItem({QString(), QString(), text, DateTimeText(now())});
    line->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    line->setForeground(2, Qt::red);
    list->insertTopLevelItem(0, line);
}

// The thread is built last, from DM_main().link, with this object as its monitor, so the panel and
// callback it reaches already exist.
MainWindowCollection::MainWindowCollection(Tfrmmain* window, std::function<void(int)> showTerminal)
    : FPanel(window)
    , FShowTerminal(std::move(showTerminal))
    , FThread(std::make_unique<TDownRecodeThr>(DM_main().link, static_cast<CollectionMonitor*>(this)))
{
}

MainWindowCollection::~MainWindowCollection()
{
    // The thread is released explicitly first, so it has stopped before FPanel and FShowTerminal
    // are destroyed.
    FThread.reset();
}

bool MainWindowCollection::GetPaused() const
{
    return FThread->GetPaused() != 0;
}

void MainWindowCollection::SetPaused(bool paused)
{
    FThread->SetPaused(paused ? 1 : 0);
}

CollectionSettings MainWindowCollection::Settings()
{
    return CurrentCollectionSettings();
}

void MainWindowCollection::ShowCurrentTerminal(int terminal)
{
    if (FShowTerminal)
        FShowTerminal(terminal);
}

void MainWindowCollection::ShowRecordLine(const StoredRecord& record, const QString& personName)
{
    FPanel.ShowRecordLine(record, personName);
}

void MainWindowCollection::ShowCollectionProblem(const QString& text)
{
    FPanel.ShowProblem(text);
}

void InstallRealtimeCollection()
{
    // If frmmain is not a Tfrmmain, qobject_cast yields null. The panel then shows nothing, since
    // ShowRecordLine and ShowProblem return on a null window.
    mainWindowHooks().createCollection = [](std::function<void(int)> showTerminal) {
        return std::unique_ptr<RealtimeCollection>(
            std::make_unique<MainWindowCollection>(qobject_cast<Tfrmmain*>(frmmain.data()), std::move(showTerminal)));
    };
}

void ConnectTerminalItems(MainFrame* window)
{
    // N3 and N48 are added without handlers by Tfrmmain::buildMenus, so this must run after the
    // main window exists.
    QObject::connect(window->item(QStringLiteral("N3")), &QAction::triggered, window,
                     Guarded([window] { OpenForm(FRmjhsz, window, Showing::Modal); }));
    QObject::connect(window->item(QStringLiteral("N48")), &QAction::triggered, window,
                     Guarded([window] { OpenDeviceSettings(window); }));
    mainWindowHooks().openLinkTest = OpenLinkTest;
    mainWindowHooks().openGreyRecords = OpenGreyRecords;
    mainWindowHooks().openBatchDownload = OpenBatchDownload;  // the consumption list's "采集流水"
    mainWindowHooks().openCardPush = OpenCardPush;
    mainWindowHooks().openBlacklistPush = OpenBlacklistPush;
}
