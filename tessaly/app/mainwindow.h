#pragma once
// The main window: the MDI frame with the menu bar, the toolbar, the status bar
// with the clock and the operator, the background picture, and the panel in which
// the real-time collection reports the records it stores.
#include <QMdiArea>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>

#include "ui/mainframe.h"

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;

// A status bar of fixed panels addressed by number.
class PanelBar : public QStatusBar {
    Q_OBJECT
public:
    struct Panel {
        QString text;
        int width;  // 0: takes the room that is left
        Qt::Alignment align = Qt::AlignLeft;
    };
    PanelBar(const QString& name, const QList<Panel>& panels, QWidget* parent);
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;
    int panelCount() const { return int(panels_.size()); }

private:
    QList<QLabel*> panels_;
};

// The client area: hosts the MDI children over the background picture, stretched.
class PictureArea : public QMdiArea {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* parent);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    // The picture the program carries when there is no WallPaper.jpg.
    static QPixmap builtInPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

class Tfrmmain : public MainFrame {
    Q_OBJECT
public:
    explicit Tfrmmain(QWidget* parent = nullptr);
    ~Tfrmmain() override;

    QAction* item(const QString& name) const override;
    void OperatorLoggedIn(const QString& rights, const QString& operatorName) override;
    int MdiChildHeight() const override;
    void AddMdiChild(QWidget* child) override;
    void AddBorderlessMdiChild(QWidget* child, const QPoint& topLeft) override;
    void ShowActivity(const QString& text) override;
    void CloseOperatorForms(const QWidget* keep = nullptr) override;

    // Enables the items of the operator's rights (and the administrator's items
    // for the administrator only).
    void ApplyRights(const QString& rights, const QString& operatorName);

    // Stops the real-time collection and waits for it, a notice saying so meanwhile.
    void StopCollection();

    // Writes the terminal being polled into the collection panel.
    void ShowMonitoredTerminal(int terminal);

    QToolBar* ToolBar1;
    PanelBar* sb;
    QWidget* rzszpnlRealDown;
    QTreeWidget* lv1;
    PanelBar* statRealDownInfo;
    PictureArea* img1;
    QTimer* tmr1;

    RealtimeCollection* collection() const { return collection_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildPanels();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption);
    QMenu* addMenu(QMenu* parent, const char* name, const QString& caption);

    void tmr1Timer();
    void btn1Click();
    void ToolButton11Click();
    void N102Click();
    void N41Click();
    void OpenCodeTable(const QByteArray& item);
    void N2Click();
    void N8Click();
    void btnHelpClick();

    bool shown_ = false;
    std::unique_ptr<RealtimeCollection> collection_;
};


// Hands the main window's hooks the forms of the subsystems that other subsystems open.
void InstallFormHooks();
