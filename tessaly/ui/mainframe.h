#pragma once
// What the forms of every subsystem may ask of the main window, which the program folder
// (app) builds: the window itself as a frame, the forms of other subsystems through open
// functions it hands in, the collection thread, and the request to end the program.
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;

// The real-time collection as the main window sees it: paused or running. The terminal
// subsystem provides it; destroying it stops the collection and waits.
class RealtimeCollection {
public:
    virtual ~RealtimeCollection() = default;
    virtual bool GetPaused() const = 0;
    virtual void SetPaused(bool paused) = 0;
};

// Forms the main window opens without its subsystem being known below it, and the
// collection thread. The program sets them at start; tests may set their own.
struct MainWindowHooks {
    // Creates the collection, paused, with the connection string of DM_main().acn
    // and the callback that shows the terminal being polled.
    std::function<std::unique_ptr<RealtimeCollection>(std::function<void(int)> showTerminal)> createCollection;
    std::function<void()> openLinkTest;    // Tfrmrealtime, modeless
    // Tfrm_bb_Bak, the grey records and their settlement, modal (the report centre's hidden
    // link "灰记录处理").
    std::function<void(QWidget* owner)> openGreyRecords;
    std::function<void()> openBackup;      // Tfrm_BackUp, modal
    std::function<void()> openSystemInit;  // tfrmsysteminit, modal
    // tFRMzjk.btnsxClick: the deposit list back on today's rows after a card money
    // operation (nothing while no list is open).
    std::function<void()> refreshDepositList;
    // tfrmryxx: the open account list shows the database again (its persons' department
    // names after a department was renamed), the current account staying current (nothing
    // while no list is open).
    std::function<void()> refreshAccountList;
    // tFRmlscz, the batch record download, modal (the consumption list's "采集流水"; the
    // button is disabled while this is unset).
    std::function<void(QWidget* owner)> openBatchDownload;
    // TFRMgrzjk, one card's deposits and withdrawals, modal (the deposit list's "个人增减";
    // the button is disabled while this is unset).
    std::function<void(QWidget* owner)> openPersonalDeposit;
    // tfrmselectbmmc, the department picker, modal; the choice is in
    // FRMfuncpub().SelectedDept afterwards.
    std::function<void(QWidget* owner)> openDepartmentPicker;
    // tfrmselectjh, the choice of terminals for the loss ("选择要挂失的机号") or unlock
    // ("选择要解挂的机号") push of the account `ryid`, modal (the account list's "挂 失" and
    // "解 挂"; both buttons stay disabled while this is unset).
    std::function<void(QWidget* owner, const QString& caption, qint64 ryid)> openCardPush;
    // tfrmselectjh, the terminal choice that pushes the blacklist, modal: with the caption
    // "选择要提交黑名单的机号" it pushes the entry of `cardNo`, with "选择要提交所有黑名单的机号"
    // every row of hmd (the blacklist's push buttons are disabled while this is unset).
    std::function<void(QWidget* owner, const QString& caption, const QString& cardNo)> openBlacklistPush;
    // tfrmsearchryxx as "帐户余额查询", modal; nothing while a search form exists (the main
    // menu's "帐户信息表" and the report centre's links to it).
    std::function<void(QWidget* owner)> openBalanceQuery;
};
MainWindowHooks& mainWindowHooks();

// The main window as the forms see it.
class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // The menu item or toolbar button named `name` (mni1, N20, btnt1, ...), or null.
    virtual QAction* item(const QString& name) const = 0;
    // After a log-in: closes the previous operator's forms, applies the new operator's
    // rights, names the operator in the status bar and shows the window maximized.
    virtual void OperatorLoggedIn(const QString& rights, const QString& operatorName) = 0;
    // Height of the room an MDI list child may take: the window less three toolbar heights.
    virtual int MdiChildHeight() const = 0;
    // Takes `child` into the client area as an MDI child window, placed at the top left
    // and MdiChildHeight() high; the window closes (and frees the child) when the child
    // closes.
    virtual void AddMdiChild(QWidget* child) = 0;
    // Takes `child` into the client area as a borderless MDI child window of the child's own
    // size with its top left at `topLeft` of the client area; the window closes (and frees
    // the child) when the child closes.
    virtual void AddBorderlessMdiChild(QWidget* child, const QPoint& topLeft) = 0;
    // Panel 3 of the status bar: what a form is doing now ("正在检测1号主机设备"); empty clears it.
    virtual void ShowActivity(const QString& text) = 0;
    // Closes every form of the operator but `keep` (and the log-in dialog): the MDI children
    // and the windows of their own.
    virtual void CloseOperatorForms(const QWidget* keep = nullptr) = 0;
};

extern QPointer<MainFrame> frmmain;

// `PlaceMdiChild`: an MDI list child opens at the top left of the main window, as
// high as the main window less three toolbar heights. Without a main window (tests of a
// form alone) the child stays a window of its own.
void PlaceMdiChild(QWidget* child);
// The same for a borderless MDI child at `topLeft` of the client area (the report centre);
// without a main window the child is a borderless window of its own at `topLeft` of `owner`.
void PlaceBorderlessMdiChild(QWidget* child, QWidget* owner, const QPoint& topLeft);

// Asks the program to end at once, without the exit question (the log-in's
// "退  出" and the clock question's No).
void RequestTerminate();
bool TerminateRequested();
void ResetTerminateRequest();  // tests
