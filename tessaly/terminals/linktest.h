#pragma once
// "实时监测" (Tfrmrealtime): which terminals answer. Half a second after it shows, and on each
// " 刷 新 ", it sends the workstation's clock to every main device and every handheld device on
// TCP, one after another on a thread of its own, and lists each with "连线成功" or "连线失败".
// "停止" ends the test after the terminal in flight; closing the window does the same first.
#include <QPointer>
#include <QWidget>

class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class TerminalLoop;

class Tfrmrealtime : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmrealtime(QWidget* owner);
    ~Tfrmrealtime() override;

    QTreeWidget* lvDevOnLine;
    QProgressBar* pb;
    QPushButton* btnsx;     // " 刷 新 "
    QPushButton* btnStop;   // "停止"
    QPushButton* btnclose;  // " 离 开"
    QTimer* tmr1;

    // `TestTerminals`: starts the test of the terminal set (nothing while one runs).
    void TestTerminals();
    bool IsTesting() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Terminal;
    void showStep(int index, int terminal);
    void listResult(int index, int terminal, int result);
    void testEnded(int done);

    TerminalLoop* loop_;
    std::vector<Terminal> terminals_;
    bool closeWhenEnded_ = false;
};

extern QPointer<Tfrmrealtime> frmrealtime;

// Opens the link test window, or brings the open one forward.
void OpenLinkTest();
