#pragma once
// "设备基本设置" (Tfrm_macset): the operator sets what the consumption terminals keep (work
// mode, texts, switches, limits, the card levels that may pay, discounts, menu, meal periods and
// their charges, level subsidies, fee rates, wireless settings) and pushes it to the terminal
// or the list of terminals of the target box. Every push goes through one DevicePress: the
// targets and the inputs are checked before anything is written or sent, the commands run on a
// thread of their own, and one summary tells each terminal's outcome.
#include <QDialog>
#include <QStringList>

#include <array>

#include "terminals/devicepress.h"
#include "ui/formrunner.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QWidget;
class TIPEdit;
class DiscountTab;
class MenuTab;
class TimeFeeTab;

class Tfrm_macset : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_macset(QWidget* owner);
    ~Tfrm_macset() override;

    // ---- layout ----
    QTabWidget* pgc1;
    QWidget* ts1;  // 设备基本设置
    QWidget* ts2;  // 设置打折信息 (filled by the discount tab; a QVBoxLayout waits for it)
    QWidget* ts3;  // 设置菜单信息 (filled by the menu tab)
    QWidget* ts4;  // 时段扣费金额
    QWidget* ts7;  // 计时收费费率 (filled by the fee-rate tab)
    QWidget* ts5;  // 级别限制
    QWidget* ts6;  // 级别补贴管理
    QWidget* ts8;  // 通信设置
    DiscountTab* discountTab;  // on ts2
    MenuTab* menuTab;          // on ts3
    TimeFeeTab* timeFeeTab;    // on ts7

    // ---- ts1 ----
    QLineEdit* edt2;         // 新设备号
    QPushButton* btn1;       // 设置机号
    QComboBox* cbbWorkType;  // 工作模式
    QPushButton* btn2;       // 设置工作模式
    QComboBox* cbb2;         // 显示语言
    QPushButton* btn4;       // 设置语言
    QLineEdit* edt3;         // 屏幕显示
    QPushButton* btn5;       // 设置屏幕显示
    QComboBox* cbb3;         // 密码开关
    QPushButton* btn6;       // 设置密码开关
    QComboBox* cbb4;         // 语音开关
    QPushButton* btn7;       // 设置语音开关
    QLineEdit* edt4;         // 单笔消费限额
    QPushButton* btn8;       // 设置单笔限额
    QLineEdit* edt6;         // 刷卡间隔时间
    QPushButton* btn10;      // 设置间隔时间
    QSpinBox* seSE1;         // 打印份数
    QPushButton* btn17;      // 设置打印份数
    QLineEdit* edt16;        // 打印标题
    QPushButton* btn18;      // 设置打印标题
    QComboBox* cbb7;         // 波特率
    QPushButton* btn29;      // 设置波特率
    QComboBox* cbb1;         // 限次开关
    QPushButton* btn11;      // 设置限次开关
    QComboBox* cbb11;        // 限额开关
    QPushButton* btn34;      // 设置限额开关
    QPushButton* btn35;      // 获取版本号

    // ---- ts4 ----
    QGroupBox* grp2;
    std::array<QLabel*, 4> lblPeriodTimes;  // the time range of each period
    QLineEdit* edt8;   // 一时段 首次
    QLineEdit* edt9;   // 一时段 多次
    QLineEdit* edt10;  // 二时段 首次
    QLineEdit* edt11;  // 二时段 多次
    QLineEdit* edt12;  // 三时段 首次
    QLineEdit* edt13;  // 三时段 多次
    QLineEdit* edt14;  // 四时段 首次
    QLineEdit* edt15;  // 四时段 多次
    QPushButton* btn15;  // 下传时段扣费金额
    QPushButton* btn16;  // 下传时段信息

    // ---- ts5 ----
    QComboBox* cbb6;     // 是否启用刷卡限制
    QPushButton* btn20;  // 设置
    QListWidget* lst1;   // 待选择级别/卡类型
    QListWidget* lst2;   // 允许消费级别/卡类型
    QPushButton* btn21;  // 增加
    QPushButton* btn22;  // 删除
    QPushButton* btn23;  // 全选
    QPushButton* btn24;  // 全删
    QPushButton* btn25;  // 设置

    // ---- ts6 ----
    QComboBox* cbb8;   // 是否启用级别补贴
    QDateEdit* dtp1;   // 补贴时间
    QComboBox* cbb9;   // 是否启用补贴清0
    QComboBox* cbb10;  // 剩余补贴是否延期
    QGroupBox* grp6;   // 级别补贴金额
    QLineEdit *edt17, *edt18, *edt19, *edt20, *edt21, *edt22, *edt23, *edt24, *edt25, *edt26;
    QDateEdit *dtp2, *dtp3, *dtp4, *dtp5, *dtp6, *dtp7, *dtp8, *dtp9, *dtp10, *dtp11;
    QTimeEdit *dtp12, *dtp13, *dtp14, *dtp15, *dtp16, *dtp17, *dtp18, *dtp19, *dtp20, *dtp21;
    QPushButton* btn30;  // 设置级别补贴信息
    // The rows of grp6, level "A" first.
    std::array<QLineEdit*, 10> LevelAmountEdits() const;
    std::array<QDateEdit*, 10> LevelClearDates() const;
    std::array<QTimeEdit*, 10> LevelClearTimes() const;
    // The period amount edits, edt8 to edt15.
    std::array<QLineEdit*, 8> PeriodAmountEdits() const;

    // ---- ts8 ----
    QRadioButton* rbIp;   // 固定IP通信
    QRadioButton* rbAdr;  // 域名通信
    TIPEdit* ipGPRSIp;
    QLineEdit* edtGPRSAdr;
    QSpinBox* seGPRSPort;
    QPushButton* btn36;  // 设置

    // ---- target strip ----
    QLabel* lbl1;
    QComboBox* cbb5;       // the target box
    QPushButton* btn19;    // 设备号维护
    QPushButton* btn32;    // 多机号选择
    QPushButton* btn3;     // 退出
    QProgressBar* pb1;
    QPushButton* btnStop;  // 停止

    // ---- extension panel ----
    QWidget* rzpnl1;
    QPushButton* btn12;  // 激活设备
    QPushButton* btn27;  // 初始化黑名单
    QPushButton* btn28;  // 恢复记录
    QLineEdit* edt1;     // 所恢复记录量
    QPushButton* btn31;  // 开始使用扇区
    QLineEdit* edtSSID;
    QPushButton* btnSetSSID;
    QLineEdit* edtKey;
    QPushButton* btnSetKey;
    QPushButton* btn33;  // 清除所有记录
    QPushButton* btn26;  // 返回主界面
    QLineEdit* edt7;     // the card sector in use (hidden)
    QLabel* lbl85;       // 设备系列号
    QLineEdit* edt47;
    QPushButton* btn41;  // 设置设备版本号

    // The press machinery every push button runs on.
    DevicePress* Press() const { return press_; }

    // ---- handlers ----
    void FormCreate();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void cbb5Enter();
    void cbb6Enter();
    void cbb7Enter();
    void cbb8Enter();
    void cbb9Enter();
    void cbb10Enter();
    void cbb9Select();
    void rbIpClick();
    void lst1DblClick();
    void lst2DblClick();

    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void btn7Click();
    void btn8Click();
    void btn10Click();
    void btn11Click();
    void btn12Click();
    void btn17Click();
    void btn18Click();
    void btn19Click();
    void btn20Click();
    void btn21Click();
    void btn22Click();
    void btn23Click();
    void btn24Click();
    void btn25Click();
    void btn26Click();
    void btn27Click();
    void btn28Click();
    void btn29Click();
    void btn31Click();
    void btn32Click();
    void btn33Click();
    void btn34Click();

    // The pushes with flows of their own (terminals/macsetpushes.cpp).
    void btn1Click();
    void btn35Click();
    void btn41Click();
    void btnSetSSIDClick();
    void btnSetKeyClick();
    void btn36Click();
    void btn16Click();
    void btn15Click();
    void btn30Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBasicTab();
    void buildPeriodTab();
    void buildLevelTab();
    void buildSubsidyTab();
    void buildWirelessTab();
    void buildTargetStrip();
    void buildExtensionPanel();
    void connectHandlers();
    void loadSettings();
    void loadPeriods();
    void loadSubsidies();
    using TerminalCommand = int (*)(unsigned, const unsigned char*);
    // A push of the common flow with one unit per terminal, its lines "号机设置" + `what` +
    // "成功！" or "失败！": of a one-byte payload to the targets of the box, or of `payload`.
    void pushByte(std::uint8_t value, TerminalCommand command, const QString& what);
    void pushBytes(const QList<int>& targets, const QByteArray& payload, TerminalCommand command, const QString& what);
    // The centred caption of `edit` in `width` bytes: stored in systemset.`column`, shown in the
    // edit and sent with `command`.
    void pushCaption(QLineEdit* edit, int width, const QString& column, TerminalCommand command, const QString& what);
    // Refuses with `text`, focusing `control`.
    void refuse(const QString& text, QWidget* control);

    DevicePress* press_;
};

extern FormSlot<Tfrm_macset> frm_macset;

// Opens the device-settings form modally (the main window's "设备基本设置").
void OpenDeviceSettings(QWidget* owner);
