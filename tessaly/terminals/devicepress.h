#pragma once
// One press of a push button of the device settings. The target box is read and checked whole
// before anything is written or sent; the button then makes its database writes and builds its
// payloads on the window's thread, and the press reads every target's link (`ConnectTerminal`).
// The units (one library command each, under TerminalLinkLock) run on a TerminalLoop, one
// terminal after another, touching no database. After each terminal the window adds that
// terminal's line to the summary (and writes its log row), and steps the progress bar. While a
// press runs every button of the form but 退出 and "停止" is disabled; "停止", 退出 and the close
// box end the press after the terminal being served (never between its units), and the summary
// then ends with "已停止，未处理：" and the numbers left.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "terminals/terminallink.h"

class QComboBox;
class QProgressBar;
class QPushButton;
class QWidget;
class TerminalLoop;

// One library command to one terminal, run on the loop's thread: gets the terminal number,
// returns 1 when the terminal acknowledged, else 0.
using TerminalUnit = std::function<int(unsigned terminal)>;

// A command of the terminal library that carries a payload.
using PayloadCommand = int (*)(unsigned int terminal, const unsigned char* payload);
// One command with the payload it carries.
struct PayloadUnit {
    PayloadCommand command = nullptr;
    QByteArray payload;
};
// The unit that sends the payload with its command.
TerminalUnit UnitOf(PayloadUnit unit);
// One unit per payload, in order, each sent with `command`.
std::vector<TerminalUnit> UnitsOf(PayloadCommand command, const std::vector<QByteArray>& payloads);
// Everything one terminal is sent in a press, on the loop's thread: true when it all succeeded.
// Each unit in it goes through RunTerminalCommand on `link`.
using TerminalWork = std::function<bool(const TerminalLink& link)>;

// The units in order, each one unit under TerminalLinkLock, stopping at the first failure.
TerminalWork UnitsWork(std::vector<TerminalUnit> units);

// A terminal number as the summaries and log rows write it ("%.3d").
QString TerminalNumberText(int terminal);

// The line of one terminal in the common flow: its number and the success or failure text.
std::function<QString(int terminal, bool ok)> PushLines(const QString& success, const QString& failure);

// How the target box is read: the three characters at positions 1, 5, 9, ... (the common
// flow), or the fields between commas (the wireless and fee-rate pushes).
enum class TargetSyntax { Positions, Tokens };

// What one press does, set up on the window's thread.
struct PushPlan {
    QList<int> targets;  // checked numbers, in the order of the box
    // The terminal's work, built before the run (payloads made, nothing sent yet).
    std::function<TerminalWork(int terminal)> work;
    // After the terminal was served, on the window's thread: its summary line (empty adds
    // none). Should it throw DbError, the message joins the summary (the line is lost: write
    // log rows in `log`).
    std::function<QString(int terminal, bool ok)> line;
    // Then its log row, if any; a DbError's message joins the summary after the lines.
    std::function<void(int terminal, bool ok)> log;
    // The summary text of the lines; default: each line followed by a line feed.
    std::function<QString(const QStringList& lines)> summary;
    // Shows the summary; default: an information box with the caption "提示".
    std::function<void(const QString& text)> show;
    // Runs last, however the press ended (after the summary).
    std::function<void()> ended;
};

// The same units for every target, the line of `success`/`failure`, and `succeeded` (a log
// row) after each terminal that took them all.
PushPlan SameUnitsPlan(const QList<int>& targets, std::vector<TerminalUnit> units, const QString& success,
                       const QString& failure, std::function<void(int terminal)> succeeded = {});

class DevicePress : public QObject {
    Q_OBJECT
public:
    // `form`: the controls disabled during a press; `targetBox`: the target box; `progress`
    // steps per terminal; `stop` is "停止"; `quit` (退出) stays enabled.
    DevicePress(QWidget* form, QComboBox* targetBox, QProgressBar* progress, QPushButton* stop, QPushButton* quit);
    ~DevicePress() override;

    static QString EmptyTargetsText();  // "目标地址不能为空！"
    static QString RangeText();         // "最大设备号为255！"

    // The target numbers of the box, each 0 to 255; on an empty box or a number above 255 or
    // an entry that is no number, the warning (`emptyText`, `rangeText`), the focus on the
    // box, and nothing.
    std::optional<QList<int>> Targets(TargetSyntax syntax = TargetSyntax::Positions,
                                      const QString& emptyText = EmptyTargetsText(),
                                      const QString& rangeText = RangeText()) const;
    // The trimmed text of the target box, as the log rows quote it.
    QString TargetText() const;

    // Reads the targets' links, builds their work and starts the run; false when a press is
    // running already or the links could not be read (the database's message shown; nothing
    // sent). The summary is shown when the run has ended.
    bool Run(PushPlan plan);
    // The common flow with one unit per terminal: the line of `success`/`failure`,
    // `succeeded` (log row) after each terminal that acknowledged.
    bool RunOneUnit(const QList<int>& targets, TerminalUnit unit, const QString& success, const QString& failure,
                    std::function<void(int terminal)> succeeded = {});

    bool IsRunning() const;
    // "停止": the press ends after the terminal being served.
    void Stop();
    // The form is asked to close: true when it may close now; otherwise the press stops and
    // `closeForm` runs once its summary has been shown.
    bool CloseRequested(std::function<void()> closeForm);

signals:
    // A terminal was served and its line added (`index` counts from 0).
    void TerminalServed(int index, int terminal, bool ok);
    // The press has ended and its summary was shown.
    void PressEnded();

private:
    void served(int index, int terminal, int result);
    void finished(int done);
    void setFormBusy(bool busy);

    QPointer<QWidget> form_;
    QComboBox* targetBox_;
    QProgressBar* progress_;
    QPushButton* stop_;
    QPushButton* quit_;
    TerminalLoop* loop_;
    PushPlan plan_;
    QStringList lines_;
    QStringList logErrors_;
    bool running_ = false;
    std::function<void()> closeForm_;
};
