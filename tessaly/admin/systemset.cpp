/*
 * Gives the 高级选项 dialog, which has four tabs: system parameters, per-period limits, day-by-day
 * purging of old records and log rows, and running an SQL script. The constructor builds each
 * page, loads the current values from systemset, ycsd and GSysParam, and binds F7 and the F8 keys
 * to controls that start hidden. Each save validates, then writes in one Transaction; the system
 * page also writes system.ini and reloads the shared settings after its commit. A purge works one
 * day at a time behind a progress bar, and busy_ blocks closing meanwhile. The SQL tab loads a
 * UTF-8 or GBK file and runs it with RunSqlScript after the administrator's password.
 */
#include "admin/systemset.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "admin/sqlscript.h"
#include "controls/ipedit.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/gbktext.h"
#include "core/money.h"
#include "core/procedures.h"
#include "core/query.h"
#include "core/records.h"
#include "core/sysparam.h"
#include "core/systemini.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/formhelpers.h"
#include "ui/filledit.h"
#include "ui/formprompter.h"
#include "ui/inputpassword.h"

// Holds the open dialog; the constructor releases it on close with OnClose::Free.
FormSlot<tfrmsystemset> frmsystemset;

namespace {

const QString kHint = QStringLiteral("提示");
const QString kInfo = QStringLiteral("信息");
// The rates both baud lists offer once focused (see eventFilter); until then each holds only the
// stored value.
const QStringList kBauds = {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                            QStringLiteral("57600"), QStringLiteral("115200")};
// The number of limit spin boxes: se1, se5, se6 and se7 match ycsd sdid 1 to 4, in that order, in
// every loop below.
constexpr int kLimitPeriods = 4;

// The characters of each reading a question about a file's encoding shows.
constexpr int kReadingExcerptCharacters = 30;

// The text of a file whose bytes read both as UTF-8 and as GBK, each reading possible text: the
// operator, who knows how it was saved, chooses on the line where the two first differ. The
// bytes are valid UTF-8, what today's editors save: Return, like Esc, takes that reading, and
// the GBK one only when the operator chooses 是.
QString ChosenReading(const TextFileReadings& readings, const QString& fileName)
{
    const ReadingsExcerpt differ =
        WhereReadingsDiffer(*readings.gb18030, *readings.utf8, kReadingExcerptCharacters);
    const bool gbk = AskYesNo(QStringLiteral("无法确定文件“%1”是按哪种编码保存的，其中的文字有两种读法：\n\n"
                                             "按GBK（ANSI）读：%2\n按UTF-8读：%3\n\n"
                                             "按GBK读出的文字正确吗？\n"
                                             "选“是”按GBK读取文件，选“否”按UTF-8读取文件。")
                                  .arg(fileName, differ.first, differ.second),
                              QStringLiteral("询问"), DefaultAnswer::No);
    return gbk ? *readings.gb18030 : *readings.utf8;
}

// The script as the editor holds it: its plain text with a no-break space (U+00A0) kept, which
// QPlainTextEdit::toPlainText() gives as a plain space (a text the script stores would change).
// Line and paragraph breaks read as line breaks, as toPlainText() reads them.
QString ScriptInEditor(const QPlainTextEdit& editor)
{
    // toRawText keeps the no-break space but also keeps Qt's separator characters, so the loop
    // turns those into line breaks; for example "a" U+2029 "b" becomes "a\nb".
    QString text = editor.document()->toRawText();
    for (QChar& character : text) {
        switch (character.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0:  // the beginning and the end of a frame
        case 0xFDD1: character = QLatin1Char('\n'); break;
        default: break;
        }
    }
    return text;
}

// "第3批", "第1至2批".
QString BatchRange(int first, int last)
{
    return first == last ? QStringLiteral("第%1批").arg(first) : QStringLiteral("第%1至%2批").arg(first).arg(last);
}

// Which batches of a script that failed are in the database, and which never ran, so that the
// operator does not run again blindly what is done; nothing for a script of one batch.
QString FailedBatchesText(const SqlScriptResult& result)
{
    // A single batch needs no account beyond the error text itself.
    if (result.batches < 2) return {};
    // The failing batch comes right after the ones run. For example, batches 5, batchesRun 3 and
    // batchesKept 1 give failed 4 and the parts "共5批…在第4批出错", "第1批已执行并保存…", "第2至3批执行后随未结束的事务回滚…"
    // and "第5批未执行".
    const int failed = result.batchesRun + 1;
    QStringList parts = {QStringLiteral("脚本共%1批（以GO分隔），在第%2批出错").arg(result.batches).arg(failed)};
    // With batchesKept 0 there is nothing saved to name, for example when the first batch opened
    // the transaction that was rolled back.
    if (result.batchesKept > 0)
        parts << BatchRange(1, result.batchesKept) + QStringLiteral("已执行并保存，重试时不要再执行");
    if (result.batchesRun > result.batchesKept)
        parts << BatchRange(result.batchesKept + 1, result.batchesRun) +
                     QStringLiteral("执行后随未结束的事务回滚，没有保存");
    // When the last batch is the one that failed, nothing is left unrun and this part is left out.
    if (failed < result.batches) parts << BatchRange(failed + 1, result.batches) + QStringLiteral("未执行");
    return parts.join(QStringLiteral("；")) + QStringLiteral("。");
}

// A line edit taking only digits, up to maxLength of them; an empty text passes the validator.
QLineEdit* digitsEdit(QWidget* parent, const char* name, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
    return edit;
}

QSpinBox* spinBox(QWidget* parent, const char* name, int low, int high)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    return box;
}

QComboBox* comboBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Dates show in kDateFormat, with a calendar popup.
QDateEdit* dateEdit(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
    edit->setCalendarPopup(true);
    return edit;
}

// With autoDefault off, a focused button does not become the dialog's default button, so Return in
// an edit presses no button.
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The text of an edit, "0" when it is empty (trimmed); the edit shows the same.
QString ZeroWhenEmpty(QLineEdit* edit)
{
    // For example "   " becomes "0" in the edit, so what is saved and what is shown agree.
    if (edit->text().trimmed().isEmpty()) edit->setText(QStringLiteral("0"));
    return edit->text().trimmed();
}

// Refuses with a warning and puts the focus on the control. Always true.
bool Refuse(QWidget* control, const QString& text)
{
    // Returning true lets callers write return !Refuse(...) to return false, or void(Refuse(...))
    // in a void method.
    ShowWarning(text, kHint);
    if (control) control->setFocus();
    return true;
}

// Exactly twelve hexadecimal digits, either case. The key edits' validator also lets shorter texts
// through, and this refuses them.
bool IsCardKey(const QString& key)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    return hex.match(key).hasMatch();
}

}  // namespace

tfrmsystemset::tfrmsystemset(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmsystemset"));
    setWindowTitle(QStringLiteral("高级选项"));
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    // The tab order fixes the indexes used below: 1 is the limit page for Ctrl+F8, and 2 is the
    // purge page whose dates reset on entry.
    pages->addTab(buildSystemPage(), QStringLiteral("系统参数"));
    pages->addTab(buildLimitPage(), QStringLiteral("限制设置"));
    pages->addTab(buildPurgePage(), QStringLiteral("清除数据"));
    pages->addTab(buildSqlPage(), QStringLiteral("执行SQL语句"));
    // Shown only while a purge runs.
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setValue(0);
    pb1->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(pb1);

    // The dialog sees these keys before its controls.
    auto key = [this](QKeySequence sequence, std::function<void()> act) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, Guarded(std::move(act)));
    };
    // F7 shows the sector row; from then on validateSystemPage requires a sector.
    key(QKeySequence(Qt::Key_F7), [this] {
        lbl6->show();
        cbb3->show();
    });
    // F8 and Ctrl+Alt+F8 both show the key rows. A key typed there is saved only when both entries
    // match and the administrator's password is given.
    key(QKeySequence(Qt::Key_F8), [this] { revealKey(); });
    key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F8), [this] { revealKey(); });
    // Ctrl+F8 shows the default consumption password in clear, and only while the limit page is
    // current.
    key(QKeySequence(Qt::CTRL | Qt::Key_F8), [this] {
        if (pages->currentIndex() != 1) return;
        edt2->setEchoMode(QLineEdit::Normal);
        edt2->setFocus();
    });
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != 2) return;
        // Entering the purge tab sets all four dates to today, so each purge range starts as the
        // single current day.
        for (QDateEdit* date : {dtp1, dtp2, dtp3, dtp4}) date->setDate(now().date());
    });
    // Closing hands the settings to the rest of the program.
    connect(this, &QDialog::finished, this, [] { ShowingDbErrors([] { FRMfuncpub().LoadSettings(); }); });
    ReleaseOnClose(this, frmsystemset, OnClose::Free);
    // Values load once, at construction; a later change by another workstation is not shown until
    // the dialog opens again.
    ShowingDbErrors([this] { loadValues(); });
}

// Each page gets its own 离开 button under its own name. It closes the dialog through close(), which
// closeEvent refuses while busy_.
QPushButton* tfrmsystemset::leaveButton(QWidget* page, const char* name)
{
    QPushButton* leave = button(page, name, QStringLiteral("离开"));
    connect(leave, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    return leave;
}

// Builds the system page; the key rows, the sector row and the period-count row start hidden.
QWidget* tfrmsystemset::buildSystemPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    se2 = spinBox(page, "se2", 1, 9);
    cbbRnBaud = comboBox(page, "cbbRnBaud");
    cbb2 = comboBox(page, "cbb2");
    edt5 = digitsEdit(page, "edt5", 6);
    ipGPRSIp = new TIPEdit(page);
    ipGPRSIp->setObjectName(QStringLiteral("ipGPRSIp"));
    seGPRSPost = spinBox(page, "seGPRSPost", 0, 65535);
    edtkxzhyj = digitsEdit(page, "edtkxzhyj", 9);
    edthkje = digitsEdit(page, "edthkje", 9);
    lbl17 = new QLabel(QStringLiteral("系统密钥："), page);
    lbl17->setObjectName(QStringLiteral("lbl17"));
    edt4 = new QLineEdit(page);
    edt4->setObjectName(QStringLiteral("edt4"));
    lblKeyAgain = new QLabel(QStringLiteral("确认系统密钥："), page);
    lblKeyAgain->setObjectName(QStringLiteral("lblKeyAgain"));
    edt4Again = new QLineEdit(page);
    edt4Again->setObjectName(QStringLiteral("edt4Again"));
    // Both key edits mask up to twelve hex digits; IsCardKey later requires all twelve.
    for (QLineEdit* keyEdit : {edt4, edt4Again}) {
        keyEdit->setMaxLength(12);
        keyEdit->setEchoMode(QLineEdit::Password);
        keyEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), keyEdit));
    }
    lbl6 = new QLabel(QStringLiteral("系统使用扇区："), page);
    lbl6->setObjectName(QStringLiteral("lbl6"));
    cbb3 = comboBox(page, "cbb3");
    chkIsPrint = new QCheckBox(QStringLiteral("充值后打印小票"), page);
    chkIsPrint->setObjectName(QStringLiteral("chkIsPrint"));
    chkIsPrintShow = new QCheckBox(QStringLiteral("是否显示打印界面"), page);
    chkIsPrintShow->setObjectName(QStringLiteral("chkIsPrintShow"));
    cb1 = new QCheckBox(QStringLiteral("退出系统时自动备份"), page);
    cb1->setObjectName(QStringLiteral("cb1"));
    // validateSystemPage accepts only 3 to 6 here, whatever the spin box range allows.
    se3 = spinBox(page, "se3", 0, 99);
    auto* periodsLabel = new QLabel(QStringLiteral("消费时段总数："), page);
    btn_save = button(page, "btn_save", QStringLiteral("保存"));
    // The filter fills each list on its first focus; until then it holds just the value loadValues
    // put in.
    for (QComboBox* box : {cbbRnBaud, cbb2, cbb3}) box->installEventFilter(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("读写器COM口："), se2);
    form->addRow(QStringLiteral("读写器波特率："), cbbRnBaud);
    form->addRow(QStringLiteral("设备波特率："), cbb2);
    form->addRow(QStringLiteral("TCP端口："), edt5);
    form->addRow(QStringLiteral("无线服务端IP："), ipGPRSIp);
    form->addRow(QStringLiteral("无线服务端端口："), seGPRSPost);
    form->addRow(QStringLiteral("默认开户押金："), edtkxzhyj);
    form->addRow(QStringLiteral("默认换卡交费："), edthkje);
    form->addRow(lbl17, edt4);
    form->addRow(lblKeyAgain, edt4Again);
    form->addRow(lbl6, cbb3);
    form->addRow(periodsLabel, se3);
    form->addRow(chkIsPrint);
    form->addRow(chkIsPrintShow);
    form->addRow(cb1);
    for (QWidget* hidden : {static_cast<QWidget*>(lbl17), static_cast<QWidget*>(edt4),
                            static_cast<QWidget*>(lblKeyAgain), static_cast<QWidget*>(edt4Again),
                            static_cast<QWidget*>(lbl6), static_cast<QWidget*>(cbb3),
                            static_cast<QWidget*>(periodsLabel), static_cast<QWidget*>(se3)})
        hidden->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_save);
    buttons->addWidget(leaveButton(page, "btnClose"));
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(btn_save, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn_saveClick(); }); });
    return page;
}

QWidget* tfrmsystemset::buildLimitPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ts1"));
    edtkxzhxe = digitsEdit(page, "edtkxzhxe", 7);
    edt1 = digitsEdit(page, "edt1", 7);
    // The default consumption password: digits only, up to six, masked until Ctrl+F8.
    edt2 = digitsEdit(page, "edt2", 6);
    edt2->setEchoMode(QLineEdit::Password);
    se1 = spinBox(page, "se1", 0, 255);
    se5 = spinBox(page, "se5", 0, 255);
    se6 = spinBox(page, "se6", 0, 255);
    se7 = spinBox(page, "se7", 0, 255);
    btn5 = button(page, "btn5", QStringLiteral("保存"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("默认每日限额："), edtkxzhxe);
    form->addRow(QStringLiteral("默认保留余额："), edt1);
    form->addRow(QStringLiteral("默认消费密码："), edt2);
    QSpinBox* limits[] = {se1, se5, se6, se7};
    for (int i = 0; i < kLimitPeriods; ++i) {
        limits[i]->setSuffix(QStringLiteral(" 次"));
        form->addRow(QStringLiteral("%1时段限次：").arg(i + 1), limits[i]);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn5);
    buttons->addWidget(leaveButton(page, "btnClose2"));
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(btn5, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn5Click(); }); });
    return page;
}

QWidget* tfrmsystemset::buildPurgePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    // `names` gives, in order, the object names of the start date, the end date, the 清除 button and
    // the 离开 button.
    auto group = [this, page](const QString& title, QDateEdit*& from, QDateEdit*& to, const char* names[4],
                              QPushButton*& purgeButton) {
        auto* box = new QGroupBox(title, page);
        from = dateEdit(box, names[0]);
        to = dateEdit(box, names[1]);
        purgeButton = button(box, names[2], QStringLiteral("清除"));
        auto* row = new QHBoxLayout(box);
        row->addWidget(from);
        row->addWidget(new QLabel(QStringLiteral("至"), box));
        row->addWidget(to);
        row->addWidget(purgeButton);
        row->addWidget(leaveButton(box, names[3]));
        return box;
    };
    const char* records[4] = {"dtp1", "dtp2", "btn2", "btn1"};
    const char* logRows[4] = {"dtp3", "dtp4", "btn4", "btn3"};
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group(QStringLiteral("清除旧流水"), dtp1, dtp2, records, btn2));
    layout->addWidget(group(QStringLiteral("清除旧日志"), dtp3, dtp4, logRows, btn4));
    layout->addStretch();
    // Both groups share purge and differ only in their date edits and the DayRows kind.
    connect(btn2, &QPushButton::clicked, this, [this] {
        ShowingDbErrors([this] { purge(dtp1, dtp2, DayRows::Records, QStringLiteral("清除流水完毕")); });
    });
    connect(btn4, &QPushButton::clicked, this, [this] {
        ShowingDbErrors([this] { purge(dtp3, dtp4, DayRows::LogRows, QStringLiteral("清除日志完毕")); });
    });
    return page;
}

QWidget* tfrmsystemset::buildSqlPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    MemoSQL = new QPlainTextEdit(page);
    MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
    MemoSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    cmdOpenFile = button(page, "cmdOpenFile", QStringLiteral("打开SQL文件"));
    BitBtn5 = button(page, "BitBtn5", QStringLiteral("执行"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOpenFile);
    buttons->addStretch();
    buttons->addWidget(BitBtn5);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(MemoSQL);
    layout->addLayout(buttons);
    connect(cmdOpenFile, &QPushButton::clicked, this, Guarded(this, &tfrmsystemset::cmdOpenFileClick));
    connect(BitBtn5, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { BitBtn5Click(); }); });
    // A hand-typed change makes the memo no longer the file's text.
    connect(MemoSQL, &QPlainTextEdit::textChanged, this, [this] {
        // cmdOpenFileClick sets "loading" around setPlainText, so a file load does not count as a
        // hand edit; sqlFileName_ is set after it.
        if (!MemoSQL->property("loading").toBool()) sqlFileName_.clear();
    });
    return page;
}

// Fills the controls from FRMfuncpub, the first systemset row, ycsd and GSysParam. With no
// systemset row, those controls keep what they had.
void tfrmsystemset::loadValues()
{
    const TFRMfuncpub& shared = FRMfuncpub();
    pages->setCurrentIndex(0);
    se2->setValue(shared.ReaderPort);
    cb1->setChecked(shared.BackupOnExit);
    cbbRnBaud->clear();
    // Only the stored rate goes in, so the list shows it until focus replaces it with the full
    // list.
    cbbRnBaud->addItem(QString::number(shared.ReaderBaud));
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("select * from systemset"), true);
    if (row.next()) {
        cbb2->clear();
        cbb2->addItem(TextValue(row, QStringLiteral("SMBaud")));
        edt5->setText(TextValue(row, QStringLiteral("TCPPort")));
        FillStoredMoney(edtkxzhyj, MoneyValue(row, QStringLiteral("kxzhyj")));
        FillStoredMoney(edthkje, MoneyValue(row, QStringLiteral("hkje")));
        cbb3->clear();
        // The sector shows as two digits, for example 3 as "03", the same form as the
        // eventFilter's items.
        cbb3->addItem(QStringLiteral("%1").arg(row.value(QStringLiteral("Sector")).toInt(), 2, 10, QLatin1Char('0')));
        se3->setValue(row.value(QStringLiteral("sdcount")).toInt());
        FillStoredMoney(edtkxzhxe, MoneyValue(row, QStringLiteral("kxzhxe")));
        FillStoredMoney(edt1, MoneyValue(row, QStringLiteral("blje")));
        edt2->setText(TextValue(row, QStringLiteral("password")));
    }
    QSpinBox* limits[] = {se1, se5, se6, se7};
    for (int i = 0; i < kLimitPeriods; ++i)
        limits[i]->setValue(QueryScalar(QStringLiteral("SELECT limitCount FROM ycsd WHERE sdid = ?"), {i + 1}).toInt());
    // With GSysParam null, the wireless and printing controls keep their defaults.
    if (GSysParam) {
        ipGPRSIp->SetIPString(GSysParam->GPRSIP());
        seGPRSPost->setValue(GSysParam->GPRSPort());
        chkIsPrint->setChecked(GSysParam->IsPrint());
        chkIsPrintShow->setChecked(GSysParam->IsPrintShow());
    }
}

void tfrmsystemset::revealKey()
{
    for (QWidget* w : {static_cast<QWidget*>(lbl17), static_cast<QWidget*>(edt4),
                       static_cast<QWidget*>(lblKeyAgain), static_cast<QWidget*>(edt4Again)})
        w->show();
    edt4->setFocus();
}

bool tfrmsystemset::eventFilter(QObject* watched, QEvent* event)
{
    // Entering a list box offers the full choice, with nothing chosen yet.
    if (event->type() == QEvent::FocusIn) {
        auto* box = qobject_cast<QComboBox*>(watched);
        // The "filled" property makes this happen once per box. The full list replaces the stored
        // value with nothing chosen, so a baud list entered but left unpicked is refused as empty
        // on save.
        if (box && !box->property("filled").toBool()) {
            box->setProperty("filled", true);
            box->clear();
            if (box == cbb3) {
                // cbb3 offers sectors 00 to 10; the baud lists offer kBauds.
                for (int sector = 0; sector <= 10; ++sector)
                    box->addItem(QStringLiteral("%1").arg(sector, 2, 10, QLatin1Char('0')));
            } else {
                box->addItems(kBauds);
            }
            box->setCurrentIndex(-1);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Checks in order and stops at the first refusal, returning false. On success it stores the key,
// upper-cased, or an empty text when none was typed.
bool tfrmsystemset::validateSystemPage(QString* newKey)
{
    if (cbbRnBaud->currentText().trimmed().isEmpty()) return !Refuse(cbbRnBaud, QStringLiteral("波特率不能为空！"));
    if (cbb2->currentText().trimmed().isEmpty()) return !Refuse(cbb2, QStringLiteral("波特率不能为空！"));
    if (se3->value() < 3 || se3->value() > 6) return !Refuse(nullptr, QStringLiteral("选择3-6个时段"));
    ZeroWhenEmpty(edtkxzhyj);
    ZeroWhenEmpty(edthkje);
    // The sector is checked only once F7 has shown it.
    if (!cbb3->isHidden() && cbb3->currentText().trimmed().isEmpty())
        return !Refuse(cbb3, QStringLiteral("使用扇区不能为空！"));
    bool portOk = false;
    // toInt fails on an empty text, so an empty port is refused too. For example 70000 and 0 are
    // refused, and 8080 passes.
    const int port = edt5->text().trimmed().toInt(&portOk);
    if (!portOk || port < 1 || port > 65535) return !Refuse(edt5, QStringLiteral("端口号必须在1到65535之间！"));
    const QString key = edt4->text().trimmed();
    // An empty key keeps the current one and asks for no password.
    if (!key.isEmpty()) {
        if (!IsCardKey(key)) return !Refuse(edt4, QStringLiteral("系统密钥格式错误！"));
        if (edt4Again->text().trimmed() != key) return !Refuse(edt4Again, QStringLiteral("两次输入的系统密钥不一致！"));
        // A new key changes every card the site writes from now on: the administrator's.
        if (!AdminPasswordGate(this)) return !Refuse(nullptr, QStringLiteral("密码错误！"));
    }
    *newKey = key.toUpper();
    return true;
}

// Writes the key, GSysParam, jhsz and systemset inside one Transaction. Commit comes last, so a
// throw anywhere leaves the work uncommitted and propagates to btn_saveClick.
void tfrmsystemset::writeSystemPage(const QString& newKey)
{
    TFRMfuncpub& shared = FRMfuncpub();
    Transaction transaction;
    if (!newKey.isEmpty()) shared.SaveCardPassword(newKey);
    // The GSysParam setters change its loaded members at once, before the commit; btn_saveClick
    // reloads them when the write fails.
    GSysParam->SetGPRSIP(ipGPRSIp->GetIPString());
    GSysParam->SetGPRSPort(seGPRSPost->value());
    // Every jhsz row of NetType 无线通信 takes the new wireless IP.
    ExecCommand(QStringLiteral("UPDATE jhsz SET NetNo = ? WHERE NetType = ?"),
                {GSysParam->GPRSIP(), QStringLiteral("无线通信")});
    // With no WHERE clause, every systemset row gets these values; loadValues reads the first.
    ExecCommand(QStringLiteral("UPDATE systemset SET Rport = ?, RnBaud = ?, SMBaud = ?, TCPPort = ?, kxzhyj = ?,"
                               " hkje = ?, isbf = ?, sdcount = ?, Sector = ?"),
                {se2->value(), cbbRnBaud->currentText().trimmed().toInt(), cbb2->currentText().trimmed().toInt(),
                 edt5->text().trimmed().toInt(), StoredOrTypedYuan(edtkxzhyj), StoredOrTypedYuan(edthkje),
                 cb1->isChecked() ? 1 : 0, se3->value(),
                 cbb3->currentText().trimmed().toInt()});
    GSysParam->SetIsPrint(chkIsPrint->isChecked());
    GSysParam->SetIsPrintShow(chkIsPrintShow->isChecked());
    transaction.Commit();
}

void tfrmsystemset::btn_saveClick()
{
    QString newKey;
    if (!validateSystemPage(&newKey)) return;
    try {
        writeSystemPage(newKey);
    } catch (const DbError& error) {
        // The setters changed the loaded members before the rollback: read them back.
        ShowingDbErrors([] { GSysParam->LoadSysParams(); });
        ShowWarning(QStringLiteral("保存数据库出错！\n") + error.Message() + QStringLiteral("\n请咨询开发人员！"), kHint);
        return;
    }
    // Cleared after a save, so the next save keeps the key unless a new one is typed.
    edt4->clear();
    edt4Again->clear();
    // system.ini gets the reader port and the backup flag. A failed write only warns; the database
    // save stands.
    if (!WriteSystemIni(se2->value(), cb1->isChecked()))
        ShowWarning(QStringLiteral("无法写入 system.ini！"), kHint);
    TFRMfuncpub& shared = FRMfuncpub();
    shared.LoadSettings();
    // The sector comes from the settings just reloaded, so it follows what was saved.
    SetSector(shared.CardSector);
    WriteLog(QStringLiteral("修改高级选项"), QStringLiteral("系统"));
    ShowInfo(QStringLiteral("保存完毕"), kInfo);
}

void tfrmsystemset::btn5Click()
{
    // Empty money edits become 0 before the password checks, so the edits show 0 even when the
    // save is refused.
    ZeroWhenEmpty(edtkxzhxe);
    ZeroWhenEmpty(edt1);
    const QString password = edt2->text().trimmed();
    if (password.isEmpty()) return void(Refuse(edt2, QStringLiteral("默认消费密码不能为空！")));
    // The length is checked on the untrimmed text. With only digits allowed and at most six,
    // "12345" is refused here.
    if (edt2->text().length() != 6)
        return void(Refuse(edt2, QStringLiteral("默认消费密码格式错误，应为6位整数！")));
    if (password == QStringLiteral("000000")) return void(Refuse(edt2, QStringLiteral("默认消费密码不允许为6个0！")));
    // systemset and the four ycsd rows are written in one Transaction; a failed update leaves
    // Commit unreached and the error reaches the click's ShowingDbErrors.
    Transaction transaction;
    ExecCommand(QStringLiteral("UPDATE systemset SET kxzhxe = ?, blje = ?, password = ?"),
                {StoredOrTypedYuan(edtkxzhxe), StoredOrTypedYuan(edt1), edt2->text()});
    QSpinBox* limits[] = {se1, se5, se6, se7};
    for (int i = 0; i < kLimitPeriods; ++i)
        ExecCommand(QStringLiteral("UPDATE ycsd SET limitCount = ? WHERE sdid = ?"), {limits[i]->value(), i + 1});
    transaction.Commit();
    ShowInfo(QStringLiteral("保存限制设置成功"), kHint);
}

// After the administrator's password, deletes one day at a time from start to end inclusive. Each
// day is its own Dellssjorlog call over the span from that day to the next.
void tfrmsystemset::purge(QDateEdit* from, QDateEdit* to, DayRows which, const QString& done)
{
    if (!AdminPasswordGate(this)) return void(ShowWarning(QStringLiteral("密码错误！"), kHint));
    const QDate start = from->date();
    const QDate end = to->date();
    busy_ = true;
    SetButtonsEnabled(this, false);
    // The maximum is the day difference, at least 1. For example, the 1st to the 5th gives 4 while
    // the loop runs 5 days, so the value below is clamped at the maximum.
    pb1->setMaximum(std::max<qint64>(1, start.daysTo(end)));
    pb1->setValue(0);
    pb1->show();
    auto finish = [&] {
        pb1->hide();
        pb1->setValue(0);
        // During the loop `from` shows the next day left; finish puts the start date back.
        from->setDate(start);
        SetButtonsEnabled(this, true);
        busy_ = false;
    };
    try {
        // When the start is after the end, the loop runs no times and the done message still
        // shows.
        for (QDate day = start; day <= end; day = day.addDays(1)) {
            Dellssjorlog(day, day.addDays(1), which);
            from->setDate(day.addDays(1));
            pb1->setValue(std::min(pb1->maximum(), pb1->value() + 1));
            // Repaints the bar and the dates. Meanwhile the disabled buttons and busy_, which
            // reject and closeEvent check, keep the operator from starting another purge or
            // closing the dialog.
            QApplication::processEvents();
        }
    } catch (...) {
        // Restores the controls before rethrowing to the click's ShowingDbErrors; the days before
        // the failing one were each their own call.
        finish();
        throw;
    }
    finish();
    ShowInfo(done, kInfo);
}

void tfrmsystemset::cmdOpenFileClick()
{
    const QString path = ChooseOpenFile(QStringLiteral("打开SQL命令文件"),
                                        QStringLiteral("SQL命令文件(*.sql);;所有文件(*.*)"));
    if (path.isEmpty()) return;
    // A file refused leaves no earlier script behind for 执行 to run in its place.
    auto refuse = [this](const QString& text) {
        MemoSQL->clear();
        sqlFileName_.clear();
        ShowWarning(text, kHint);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(QStringLiteral("无法读取文件：") + path);
    // A Chinese Windows editor saves GB18030 ("ANSI") unless told to save UTF-8.
    const TextFileReadings readings = DecodeTextFile(file.readAll());
    if (readings.Unreadable()) return refuse(QStringLiteral("无法识别文件的编码（应为UTF-8或GBK/GB18030）：") + path);
    // Undecided means both readings exist, so the operator is asked; otherwise the UTF-8 reading
    // is used when present, else the GB18030 one.
    const QString script = readings.Undecided() ? ChosenReading(readings, QFileInfo(path).fileName())
                                                : readings.utf8 ? *readings.utf8 : *readings.gb18030;
    MemoSQL->setProperty("loading", true);
    MemoSQL->setPlainText(script);
    MemoSQL->setProperty("loading", false);
    // Only the file name, not the path, goes into the log line.
    sqlFileName_ = QFileInfo(path).fileName();
}

void tfrmsystemset::BitBtn5Click()
{
    const QString script = ScriptInEditor(*MemoSQL);
    // An empty or comment-only text stops here, before the password is asked.
    if (!HoldsStatements(script))
        return ShowInfo(QStringLiteral("没有要执行的SQL语句：编辑框是空的，或只有注释和空行"), kInfo);
    // Any statement runs on the shared database: the administrator's.
    if (!AdminPasswordGate(this)) return void(ShowWarning(QStringLiteral("密码错误！"), kHint));
    // RunSqlScript throws DbError when its own connection cannot open; the click's ShowingDbErrors
    // takes it, and no log line is written.
    const SqlScriptResult result = RunSqlScript(DM_main().acn, script);
    // A refused script ran nothing and is not logged.
    if (result.refused) return ShowWarning(result.error, kHint);
    // Every run that started is logged, whether or not it failed.
    WriteLog(sqlFileName_.isEmpty() ? QStringLiteral("执行SQL语句")
                                    : QStringLiteral("执行SQL文件：") + sqlFileName_,
             QStringLiteral("系统"));
    const QString rolledBack = QStringLiteral("脚本未结束的事务已回滚");
    if (!result.ok) {
        const QString batches = FailedBatchesText(result);
        ShowInfo(QStringLiteral("执行SQL命令时发生错误！\n  错误信息:") + result.error +
                     (batches.isEmpty() ? QString() : QStringLiteral("\n") + batches) +
                     QStringLiteral("\n请耐心检查分析原因后重试！") +
                     (result.rolledBack ? QStringLiteral("\n") + rolledBack : QString()),
                 kHint);
        return;
    }
    // What the open transaction did is undone: no success to report.
    if (result.rolledBack) return ShowWarning(rolledBack, kHint);
    ShowInfo(QStringLiteral("SQL语句成功执行！"), kInfo);
}

void tfrmsystemset::reject()
{
    // Esc does nothing while a purge runs.
    if (busy_) return;
    QDialog::reject();
}

void tfrmsystemset::closeEvent(QCloseEvent* event)
{
    // While a purge runs, the window's close button and every 离开 button are ignored.
    if (busy_) return event->ignore();
    QDialog::closeEvent(event);
}
