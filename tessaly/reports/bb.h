#pragma once
// The report centre (tfrmbb, "报表列印中心"): every report of the system as a link on one
// picture. Most links open another form; the centre itself prints the cancelled-card
// report and today's deposit and consumption summaries. F3/F2 show and hide the link to
// the account reconciliation, F7/F8 the link to the grey records.
#include <QLabel>

#include "ui/formrunner.h"
#include "ui/reportlayer.h"

#include <optional>

// A text link of the centre: clicked with the mouse; a hover link turns red under the mouse.
class ReportLink : public QLabel {
    Q_OBJECT
public:
    ReportLink(QWidget* parent, const char* name, const QString& caption, bool hover);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetColour(const QColor& colour);
    bool hover_;
};

class tfrmbb : public QWidget {
    Q_OBJECT
public:
    explicit tfrmbb(QWidget* owner);

    ReportLink* b1;  // 帐户信息表
    ReportLink* b2;  // 换卡情况表
    ReportLink* b3;  // 销卡情况表
    ReportLink* b4;  // 增减款明细表
    ReportLink* b5;  // 增减款汇总表
    ReportLink* b6;  // 消费明细表
    ReportLink* b7;  // 消费汇总表
    ReportLink* b8;  // 因错退还表
    ReportLink* lbl;        // 异常帐目分析 (hidden)
    ReportLink* lbl1;       // 今日增减款明细表
    ReportLink* lbl2;       // 今日增减款汇总表
    ReportLink* lbl3;       // 今日消费明细表
    ReportLink* lbl4;       // 今日消费汇总表
    ReportLink* lbl5;       // 因错退还表
    ReportLink* lbl6;       // 帐户余额表
    ReportLink* lblBlkRec;  // 灰记录处理 (hidden)

    // Today's deposit summary (prprt1) and consumption summary (prprt2).
    TableReport DepositReport() const;
    TableReport ConsumptionReport() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void b3Click();
    void lbl2Click();
    void lbl4Click();
    // Clicks the main window's menu item: nothing while the operator's rights disable it.
    void ClickMenuItem(const char* name);

    // Forms of later work, opened when they are merged.
    void OpenAccountBalances();        // tfrmsearchryxx as "帐户余额查询"
    void OpenReplacementList();        // tfrmprinthk
    void OpenRefundList();             // Tfrm_ycth_select
    void OpenTodayDepositList();       // Tfrm_Datezjkmx
    void OpenTodayConsumptionList();   // Tfrm_Datexfmx
    void OpenReconciliation();         // Tfrmyczmfx
    void OpenGreyRecords();            // Tfrm_bb_Bak
};

extern FormSlot<tfrmbb> frmbb;

// Opens the report centre (toolbar "报表中心"), or brings the open one forward.
void OpenReportCentre(QWidget* owner);
