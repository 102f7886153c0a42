#pragma once
// "流水操作" (tFRmlscz): for the terminals the operator picks, downloads every record they
// keep into one new text file of the run and the database, imports such a file again, shows
// their counters and totals, reads and sets their clocks, and erases their records once this
// dialog has downloaded them to the end.
//
// Every terminal command runs on the terminal loop's thread (links chosen before), so the
// dialog keeps painting while a silent terminal holds a command; "停止" ends a run after the
// command in flight. A download holds the terminal's collection lock while it fetches and
// stores, and stores each fetched batch in one transaction on the main connection after
// writing it to the run's file, while the next batch is fetched.
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "terminals/recordstore.h"
#include "terminals/terminallink.h"
#include "terminals/terminalrecord.h"
#include "ui/formrunner.h"

class QComboBox;
class QListWidget;
class QProgressBar;
class QPushButton;
class TerminalCollectionLock;
struct FetchedBatch;
class TerminalLoop;
class Tfrm_jd;

class tFRmlscz : public QDialog {
    Q_OBJECT
public:
    explicit tFRmlscz(QWidget* owner);
    ~tFRmlscz() override;

    QListWidget* lbjh1;  // "可选机号"
    QListWidget* lbjh2;  // chosen terminals
    QComboBox* cbb1;     // terminal groups
    QPushButton* SpeedButton6;
    QPushButton* SpeedButton7;
    QPushButton* SpeedButton8;
    QPushButton* SpeedButton9;
    QPushButton* btn1;  // "下载数据"
    QPushButton* btn2;  // "文本导入"
    QPushButton* btn3;  // "获取总数"
    QPushButton* btn4;  // "获取时间"
    QPushButton* btn5;  // "校正时间"
    QPushButton* btn6;  // "清除流水"
    QPushButton* btn7;  // "离    开"
    QPushButton* btnStop;  // "停止"
    QProgressBar* gg;
    QPointer<Tfrm_jd> frm_jd;  // exists during a download

    // The lines of one download run or of an imported file.
    QStringList lst1;
    // Per terminal 0..255: its download in this dialog reached the end; with the number of
    // records it then held and the last of them. An erase leaves the flag and sets the count
    // to 0 (nothing left behind it).
    std::array<bool, 256> DownloadedFlags{};
    std::array<int, 256> DownloadedCounts{};
    std::array<std::optional<TerminalRecord>, 256> DownloadedLast{};

    void cbb1Select();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void btn7Click();
    // 1: the operation buttons disabled, the wait cursor; 2: back.
    void EnableCollectButtons(int state);
    // What a text import did not store.
    struct ImportOutcome {
        int notStored = 0;  // lines of batches the database refused
        QString error;      // its last error
        int forged = 0;     // record lines whose values no card holds (IsForgedRecordLine)
    };
    // Stores lst1, 100 lines to a transaction.
    ImportOutcome ImportRecordLines();

    // A run of terminal commands is going on.
    bool IsRunning() const;
    // The path of the last download run's file (empty when it wrote none).
    QString DownloadFilePath() const { return downloadPath_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Download;
    struct Step;
    void moveItem(QListWidget* from, QListWidget* to);
    void moveAll(QListWidget* from, QListWidget* to);
    // The chosen terminals; none: the warning.
    QStringList chosenItems(const QString& warningWhenNone) const;
    void selectChosen(int index);

    // Runs one command per chosen terminal on the loop; `line` gives each one's text line.
    void runSteps(const QStringList& items, const std::function<std::function<int()>(int terminal, const std::optional<TerminalLink>&, QString* line)>& makeStep,
                  const std::function<void(const QString& item, int result, const QString& line)>& done,
                  const QString& caption);
    void stepsEnded(int done);

    // The download: the terminals one after another; each terminal's batches are fetched on
    // the loop's thread and written and stored on this one as they come.
    void nextDownloadTerminal();
    void fetchTerminal();
    void takeFetchedBatches();
    void batchFetched(const FetchedBatch& batch);
    void terminalFetched();
    void endDownloadTerminal(bool reachedEnd);
    void downloadEnded();
    bool writeBatch(const QList<RecordTextLine>& lines);
    void storeBatch(const QList<RecordTextLine>& lines);

    TerminalLoop* loop_;
    std::unique_ptr<Download> download_;
    std::unique_ptr<Step> steps_;
    QString downloadPath_;
    bool stopRequested_ = false;
    bool closeWhenEnded_ = false;
    bool importing_ = false;
};

extern FormSlot<tFRmlscz> FRmlscz;

// Opens the dialog modally (the consumption list's "采集流水").
void OpenBatchDownload(QWidget* owner);
