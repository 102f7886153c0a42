// The real-time collection as the main window runs it: the collection thread, created paused
// when the window is first shown, and what the thread shows in the window's panel: one line
// per stored record at the top of lv1 (cleared after 100 lines), the counters of
// statRealDownInfo, the terminal being polled, and any problem the operator must know about.
#pragma once

#include "app/mainwindow.h"
#include "terminals/downrecodethr.h"

#include <functional>
#include <memory>
#include <optional>

// The content text of a shown record ("在3号设备现金消费5 元,消费后现金余额12.34 元"), or
// nothing for kinds the panel does not show.
std::optional<QString> RecordContentText(const StoredRecord& record);

// The panel of the main window that shows the collection. Runs on the user-interface thread.
class CollectionPanel
{
public:
    static constexpr int MaxLines = 100;  // more than this: the list is cleared first

    explicit CollectionPanel(Tfrmmain* window);
    // Counts the record in the panel's counters and puts its line at the top of lv1.
    void ShowRecordLine(const StoredRecord& record, const QString& personName);
    // Puts the text at the top of lv1, unless it is already the top line.
    void ShowProblem(const QString& text);

private:
    void MakeRoom();

    QPointer<Tfrmmain> FWindow;
    // The counters keep adding for the whole run; pausing does not reset them.
    int FConsumeCount = 0;
    Money FConsumeAmount;
    int FTopUpCount = 0;
    Money FTopUpAmount;
};

// `RealtimeCollection` of the main window over TDownRecodeThr.
class MainWindowCollection final : public RealtimeCollection, private CollectionMonitor
{
public:
    // Starts the thread paused on a connection of its own to the database of DM_main().acn.
    MainWindowCollection(Tfrmmain* window, std::function<void(int)> showTerminal);
    // Stops the thread and waits for it, keeping the window alive meanwhile.
    ~MainWindowCollection() override;

    bool GetPaused() const override;
    void SetPaused(bool paused) override;

private:
    CollectionSettings Settings() override;
    void ShowCurrentTerminal(int terminal) override;
    void ShowRecordLine(const StoredRecord& record, const QString& personName) override;
    void ShowCollectionProblem(const QString& text) override;

    CollectionPanel FPanel;
    std::function<void(int)> FShowTerminal;
    std::unique_ptr<TDownRecodeThr> FThread;  // last: it goes first
};

// Plugs the terminal module into the main window: the collection thread it creates when it
// is first shown.
void InstallRealtimeCollection();
// Connects the main window's terminal items: "窗口机设置" opens the register form.
void ConnectTerminalItems(MainFrame* window);
