/*
 * Runs record operations on the terminals the operator moves from lbjh1, filled by the group in
 * cbb1, into lbjh2. A download takes each terminal's collection lock and starts one loop step that
 * fetches batch after batch; the step pushes batches into FetchedBatches, and the window drains
 * them through a queued call, writes them to a run file in Txt and stores them in the database.
 * When a terminal is read to its end, DownloadedFlags, DownloadedCounts and DownloadedLast are set
 * for it. The erase later checks these before it sends ClrData. Totals, clocks and erase all go
 * through runSteps, with one loop step per terminal and a done callback that builds the text
 * stepsEnded shows. Text import stores a file's lines on the window's thread. IsRunning keeps to
 * one operation at a time, and a stop or close during a run ends it after the command in flight.
 */
#include "terminals/lscz.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>
#include <mutex>

#include "core/appdir.h"
#include "core/clock.h"
#include "core/daylog.h"
#include "core/funcpub.h"
#include "core/money.h"
#include "core/query.h"
#include "core/records.h"
#include "core/terminalgroups.h"
#include "pellick/pellick.h"
#include "terminals/collectionlock.h"
#include "terminals/deviceclock.h"
#include "terminals/jd.h"
#include "terminals/recordfiles.h"
#include "terminals/terminalloop.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/formprompter.h"
#include "ui/formrunner.h"

FormSlot<tFRmlscz> FRmlscz;

namespace {
const QString LF = QStringLiteral("\n");
// Lines stored per StoreBatch call during import; e.g. 250 lines are stored as 100, 100 and 50,
// and the progress bar moves after each.
constexpr int ImportBatchLines = 100;
// Bytes zeroed and handed to the totals and clock commands as their reply buffer.
constexpr int ClockBufferSize = 50;

using Buffer = std::array<unsigned char, TerminalRecordBatch::BufferSize>;

// Why a terminal is skipped while its collection lock is held elsewhere: by this program's
// real-time collection or by another workstation.
const QString BeingCollected = QStringLiteral("正在被采集（实时采集或其他工作站）");

// Erase outcomes of one terminal.
enum EraseResult {
    // EraseFailed is 0 and Erased is 1, so the result of RunTerminalCommand on ClrData maps
    // straight onto them.
    EraseFailed,
    Erased,
    EraseRefused,               // not downloaded to the end in this dialog
    EraseRefusedNewRecords,     // records made since the download
    EraseRefusedErasedElsewhere,
    EraseFailedCollecting,      // the collection lock is held elsewhere
};

// The line of the erase's message for one terminal (`item` its three digits), without LF.
QString EraseLine(const QString& item, int result)
{
    // The default branch covers EraseFailed and any value not listed. Each line ends in four
    // spaces, which the erase's log entry trims off.
    const QString failed = QStringLiteral("号设备清除数据失败");
    const QString refused = QStringLiteral("号设备未采集记录，不允许清除");
    const QString gap = QStringLiteral("    ");
    switch (result) {
    case Erased: return item + QStringLiteral("号设备清除数据成功") + gap;
    case EraseRefused: return item + refused + gap;
    case EraseRefusedNewRecords: return item + refused + QStringLiteral("（下载后又有新记录）") + gap;
    case EraseRefusedErasedElsewhere: return item + refused + QStringLiteral("（记录已在别处清除）") + gap;
    case EraseFailedCollecting: return item + failed + QStringLiteral("，") + BeingCollected + gap;
    default: return item + failed + gap;
    }
}

// The same record of a terminal: the same identity (or, for a record without a text line,
// the same bytes).
bool SameRecord(const TerminalRecord& a, const TerminalRecord& b)
{
    // Two records that both build a text line are compared by their identity, not their bytes.
    const std::optional<RecordTextLine> lineA = BuildRecordLine(a);
    const std::optional<RecordTextLine> lineB = BuildRecordLine(b);
    if (lineA && lineB) return RecordIdentity(*lineA) == RecordIdentity(*lineB);
    return a.raw == b.raw;
}

RecordStoreSettings StoreSettings()
{
    // Read once when a download or import starts, so the whole run uses the same operator name and
    // money scale.
    return {FRMfuncpub().OperatorName, FRMfuncpub().MoneyScale};
}

// Logging is the operation's record, not its condition: a log row that cannot be written
// (the database gone meanwhile) does not end the run.
void LogSystem(const QString& action)
{
    try {
        WriteLog(action, QStringLiteral("系统"));
    } catch (const DbError&) {
    }
}

// The bytes are widened to unsigned before shifting so no shift lands in the sign bit of an int;
// e.g. 00 00 01 2C gives 300, and a first byte of 0x80 or more gives a negative value.
std::int32_t BigEndian32(const unsigned char* bytes)
{
    return std::int32_t(std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                        std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]));
}

// The offset goes into the first four bytes, high byte first; e.g. 300 becomes 00 00 01 2C and the
// rest of the buffer is zero.
void WriteOffset(Buffer& buffer, int offset)
{
    buffer.fill(0);  // a slot the reply does not fill stays zero
    const auto value = std::uint32_t(offset);
    buffer[0] = static_cast<unsigned char>(value >> 24);
    buffer[1] = static_cast<unsigned char>(value >> 16);
    buffer[2] = static_cast<unsigned char>(value >> 8);
    buffer[3] = static_cast<unsigned char>(value);
}

// The requests of 获取总数, in their order.
struct TotalRequest {
    enum Command { MaxRecord, Record, StatMoney } command;
    int selector;
    const char* success;
    const char* failure;
};
// A request's position here is also its slot in btn3Click's Values and its line in the message.
const TotalRequest TotalRequests[] = {
    {TotalRequest::MaxRecord, 0, "号设备最大记录数：", "号设备获取最大记录数失败"},
    {TotalRequest::Record, 0, "号设备总次数：", "号设备获取总次数失败"},
    {TotalRequest::Record, 1, "号设备总消费次数：", "号设备获取总消费次数失败"},
    {TotalRequest::Record, 2, "号设备总充值次数：", "号设备获取总充值次数失败"},
    {TotalRequest::StatMoney, 1, "号设备总消费金额：", "号设备获取总消费金额失败"},
    {TotalRequest::StatMoney, 2, "号设备总充值金额：", "号设备获取总充值金额失败"},
    {TotalRequest::Record, 3, "号设备总计次次数：", "号设备获取总计次次数失败"},
    {TotalRequest::Record, 4, "号设备总记账次数：", "号设备获取总记账次数失败"},
};
constexpr int TotalRequestCount = int(std::size(TotalRequests));

// Record and StatMoney requests put their selector in buffer[0] before the call; MaxRecord sends a
// zeroed buffer. An unknown command returns 0, which counts as failed.
int RunTotalRequest(const TotalRequest& request, unsigned terminal, unsigned char* buffer)
{
    std::fill(buffer, buffer + ClockBufferSize, 0);
    switch (request.command) {
    case TotalRequest::MaxRecord: return GetMaxRecord(terminal, buffer);
    case TotalRequest::Record: buffer[0] = static_cast<unsigned char>(request.selector); return GetRecord(terminal, buffer);
    case TotalRequest::StatMoney:
        buffer[0] = static_cast<unsigned char>(request.selector);
        return GetStatMoney(terminal, buffer);
    }
    return 0;
}

// Each byte prints as two upper-case hex digits, so a byte 0x24 shows as 24 and 0x5 as 05.
QString TwoHex(unsigned char byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

// Bytes 0 and 1 make the year, 2 the month, 3 the day and 5 to 7 the time; byte 4 adds a weekday
// name only when it is between 1 and 7.
QString ClockText(const DeviceClockBytes& clock)
{
    static const char* const weekdays[] = {"  星期一", "  星期二", "  星期三", "  星期四",
                                           "  星期五", "  星期六", "  星期七"};
    QString text = TwoHex(clock[0]) + TwoHex(clock[1]) + QLatin1Char('-') + TwoHex(clock[2]) + QLatin1Char('-') +
                   TwoHex(clock[3]) + QLatin1Char(' ') + TwoHex(clock[5]) + QLatin1Char(':') + TwoHex(clock[6]) +
                   QLatin1Char(':') + TwoHex(clock[7]);
    if (clock[4] >= 1 && clock[4] <= 7) text += QString::fromUtf8(weekdays[clock[4] - 1]);
    return text;
}

// A new file of the run in the Txt folder: "YYYYMMDDhhnnss.txt", or "-2", "-3", ... before the
// extension when that name is taken. Null with `error` set when it cannot be created.
std::unique_ptr<QFile> NewRunFile(QString* error)
{
    // NewOnly refuses an existing name, so a second run within the same second gets "-2" and so
    // on. A failed open where the file does not exist is a real error and ends the search at once.
    // After 999 taken names the search gives up.
    const QString folder = AppDir() + QStringLiteral("Txt");
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("无法创建文件夹：") + folder;
        return nullptr;
    }
    const QString base = folder + QLatin1Char('/') + now().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString path = base + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt)) + QStringLiteral(".txt");
        auto file = std::make_unique<QFile>(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) return file;
        if (!file->exists()) {
            *error = QStringLiteral("无法创建文件：%1（%2）").arg(path, file->errorString());
            return nullptr;
        }
    }
    *error = QStringLiteral("无法创建文件：") + base + QStringLiteral(".txt");
    return nullptr;
}
}  // namespace

// What one GetDownLoad gave: the command's result, the count the terminal announced and the
// records decoded behind it.
struct FetchedBatch {
    // announced is the count in buffer[0]; records holds only what decoded, which can be fewer.
    int result = 0;
    int announced = 0;
    std::vector<TerminalRecord> records;
};

// The batches of the terminal in hand, handed from the loop's thread to the window's in order.
class FetchedBatches {
public:
    // The worker pushes and the window takes everything at once under the mutex, so each batch is
    // handled once and in fetch order.
    void Push(FetchedBatch batch)
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(batch));
    }
    std::deque<FetchedBatch> TakeAll()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(batches_, {});
    }

private:
    std::mutex mutex_;
    std::deque<FetchedBatch> batches_;
};

// One download run: the chosen terminals one after another, each fetched batch by batch.
struct tFRmlscz::Download {
    QStringList items;
    // Starts at -1 so the first increment in nextDownloadTerminal picks item 0.
    int index = -1;
    QString summary;
    QStringList untried;
    TerminalLinkSettings linkSettings;
    RecordStoreSettings storeSettings;
    std::unique_ptr<RecordStore> store;
    std::unique_ptr<QFile> file;
    QString fileError;
    int notStored = 0;
    QString storeError;
    int fetchedTotal = 0;
    // The terminal in hand.
    QString item;
    int terminal = 0;
    std::optional<TerminalLink> link;
    std::unique_ptr<TerminalCollectionLock> lock;
    // The window's count of records handled for this terminal; the worker keeps its own offset for
    // requests. On a reached end it becomes DownloadedCounts.
    int offset = 0;
    std::optional<TerminalRecord> last;  // the last record fetched
    bool asked = false;                  // a reply of it has come
    bool batchLost = false;  // a batch of it is not in the file or not committed
    // How its fetching ended, as the batches told (none yet: stopped after a whole batch).
    enum class Ending { None, End, Failed } ending = Ending::None;
    // Shared because the worker's closure holds it as well as this run.
    std::shared_ptr<FetchedBatches> fetched = std::make_shared<FetchedBatches>();
};

// A run of one command unit per chosen terminal (totals, clocks, erase).
struct tFRmlscz::Step {
    // The locks are released when stepsEnded clears them, after the last step has ended.
    QStringList items;
    QString text;
    QString caption;
    std::function<void(int index, int result)> done;
    std::vector<std::unique_ptr<TerminalCollectionLock>> locks;
};

tFRmlscz::tFRmlscz(QWidget* owner)
    : QDialog(owner)
    , loop_(new TerminalLoop(this))
{
    setObjectName(QStringLiteral("FRmlscz"));
    setWindowTitle(QStringLiteral("流水操作"));

    auto* picker = new QGroupBox(QStringLiteral("可选机号"), this);
    lbjh1 = new QListWidget(picker);
    lbjh1->setObjectName(QStringLiteral("lbjh1"));
    lbjh2 = new QListWidget(picker);
    lbjh2->setObjectName(QStringLiteral("lbjh2"));
    cbb1 = new QComboBox(picker);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    SpeedButton6 = NewButton(picker, "SpeedButton6", QStringLiteral("增加"));
    SpeedButton7 = NewButton(picker, "SpeedButton7", QStringLiteral("删除"));
    SpeedButton8 = NewButton(picker, "SpeedButton8", QStringLiteral("全选"));
    SpeedButton9 = NewButton(picker, "SpeedButton9", QStringLiteral("全删"));
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9})
        moves->addWidget(b);
    moves->addStretch();
    auto* pickerLayout = new QGridLayout(picker);
    pickerLayout->addWidget(cbb1, 0, 0, 1, 3);
    pickerLayout->addWidget(lbjh1, 1, 0);
    pickerLayout->addLayout(moves, 1, 1);
    pickerLayout->addWidget(lbjh2, 1, 2);

    btn1 = NewButton(this, "btn1", QStringLiteral("下载数据"));
    btn2 = NewButton(this, "btn2", QStringLiteral("文本导入"));
    btn3 = NewButton(this, "btn3", QStringLiteral("获取总数"));
    btn4 = NewButton(this, "btn4", QStringLiteral("获取时间"));
    btn5 = NewButton(this, "btn5", QStringLiteral("校正时间"));
    btn6 = NewButton(this, "btn6", QStringLiteral("清除流水"));
    btnStop = NewButton(this, "btnStop", QStringLiteral("停止"));
    btn7 = NewButton(this, "btn7", QStringLiteral("离    开"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btn1, btn2, btn3, btn4, btn5, btn6, btnStop, btn7})
        buttons->addWidget(b);
    buttons->addStretch();
    btnStop->setEnabled(false);

    gg = new QProgressBar(this);
    gg->setObjectName(QStringLiteral("gg"));
    gg->setValue(0);

    auto* top = new QHBoxLayout;
    top->addWidget(picker, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(gg);

    // Changing the group refills the available list and empties the chosen one.
    connect(cbb1, &QComboBox::activated, this, Guarded(this, &tFRmlscz::cbb1Select));
    connect(lbjh1, &QListWidget::itemDoubleClicked, this, Guarded([this] { moveItem(lbjh1, lbjh2); }));
    connect(lbjh2, &QListWidget::itemDoubleClicked, this, Guarded([this] { moveItem(lbjh2, lbjh1); }));
    connect(SpeedButton6, &QPushButton::clicked, this, Guarded([this] { moveItem(lbjh1, lbjh2); }));
    connect(SpeedButton7, &QPushButton::clicked, this, Guarded([this] { moveItem(lbjh2, lbjh1); }));
    connect(SpeedButton8, &QPushButton::clicked, this, Guarded([this] { moveAll(lbjh1, lbjh2); }));
    connect(SpeedButton9, &QPushButton::clicked, this, Guarded([this] { moveAll(lbjh2, lbjh1); }));
    connect(btn1, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn1Click));
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn2Click));
    connect(btn3, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn3Click));
    connect(btn4, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn4Click));
    connect(btn5, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn5Click));
    connect(btn6, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn6Click));
    connect(btn7, &QPushButton::clicked, this, Guarded(this, &tFRmlscz::btn7Click));
    connect(btnStop, &QPushButton::clicked, this, Guarded([this] {
        stopRequested_ = true;
        loop_->Stop();
    }));
    // Downloads highlight their terminal in nextDownloadTerminal, since each terminal runs as its
    // own one-step loop with index 0.
    connect(loop_, &TerminalLoop::StepStarting, this, [this](int index, int) {
        if (steps_) selectChosen(index);
    });
    // A download's single step always returns 1; its outcome comes from the fetched batches
    // instead.
    connect(loop_, &TerminalLoop::StepDone, this, [this](int index, int, int result) {
        if (!download_ && steps_ && steps_->done) steps_->done(index, result);
    });
    // For a download, Finished means only that one terminal's fetching is over; terminalFetched
    // then moves on to the next terminal or ends the run.
    connect(loop_, &TerminalLoop::Finished, this, [this](int done) {
        if (download_)
            terminalFetched();
        else if (steps_)
            stepsEnded(done);
    });

    ReleaseOnClose(this, FRmlscz, OnClose::Free);

    // FormCreate
    ShowingDbErrors([this] {
        FillTerminals(lbjh1, true);
        cbb1->addItem(QStringLiteral("<所有机号分组>"));
        QSqlQuery groups = NewDMQuery();
        RunSQL(groups, QStringLiteral("SELECT zm FROM fz ORDER BY zm"), true);
        while (groups.next())
            cbb1->addItem(groups.value(0).toString().trimmed());
        cbb1->setCurrentIndex(0);
    });
}

tFRmlscz::~tFRmlscz()
{
    // The loop's thread calls back into this dialog: it ends while the dialog is whole.
    delete loop_;
}

// download_ and steps_ stay set between loop runs, such as while a download moves to its next
// terminal, and an import uses no loop, so IsRunning checks all four.
bool tFRmlscz::IsRunning() const { return loop_->IsRunning() || download_ || steps_ || importing_; }

void tFRmlscz::cbb1Select()
{
    lbjh1->clear();
    lbjh2->clear();
    // Index 0 is <所有机号分组>; -1 (no item) is handled the same way.
    if (cbb1->currentIndex() <= 0) {
        ShowingDbErrors([this] { FillTerminals(lbjh1, true); });
        return;
    }
    ShowingDbErrors([this] {
        QSqlQuery group = NewDMQuery();
        RunSQL(group, QStringLiteral("SELECT jh FROM fz WHERE zm = ?"), true, {cbb1->currentText().trimmed()});
        // Only the first matching fz row is used; its jh text is split by TerminalListNumbers.
        if (group.next()) lbjh1->addItems(TerminalListNumbers(group.value(0).toString()));
    });
}

void tFRmlscz::moveItem(QListWidget* from, QListWidget* to)
{
    if (from->count() == 0) return;
    // The selected current item moves; with none selected, row 0 moves.
    const int row = from->currentRow() >= 0 && from->currentItem()->isSelected() ? from->currentRow() : 0;
    to->addItem(from->takeItem(row));
}

void tFRmlscz::moveAll(QListWidget* from, QListWidget* to)
{
    while (from->count() > 0)
        to->addItem(from->takeItem(0));
}

QStringList tFRmlscz::chosenItems(const QString& warningWhenNone) const
{
    QStringList items;
    for (int i = 0; i < lbjh2->count(); ++i)
        items << lbjh2->item(i)->text();
    // Warns with the given text and returns an empty list, which every caller treats as "do
    // nothing".
    if (items.isEmpty()) ShowWarning(warningWhenNone);
    return items;
}

void tFRmlscz::selectChosen(int index)
{
    if (index < lbjh2->count()) lbjh2->setCurrentRow(index);
}

// 1 marks a run starting and 2 one ending; any other value changes nothing. Override cursors
// stack, so each 1 must be followed by a 2 to put the cursor back.
void tFRmlscz::EnableCollectButtons(int state)
{
    if (state != 1 && state != 2) return;
    const bool enabled = state == 2;
    for (QPushButton* b : {btn1, btn2, btn3, btn4, btn5, btn6})
        b->setEnabled(enabled);
    // The terminals of a run are the ones chosen when it began.
    for (QWidget* w : std::initializer_list<QWidget*>{cbb1, lbjh1, lbjh2, SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9})
        w->setEnabled(enabled);
    // 离开 and the close box stay: they stop the run and close when its command has ended.
    btnStop->setEnabled(!enabled);
    if (enabled)
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

// ---- 下载数据 ----

void tFRmlscz::btn1Click()
{
    if (IsRunning()) return;
    const QStringList items = chosenItems(QStringLiteral("请选择选择机号！"));
    if (items.isEmpty()) return;
    lst1.clear();
    downloadPath_.clear();
    stopRequested_ = false;
    auto run = std::make_unique<Download>();
    run->items = items;
    // The settings and the store are built before anything is shown; a database error leaves
    // download_ unset and the window idle.
    const bool ready = ShowingDbErrors([&] {
        run->linkSettings = CurrentLinkSettings();
        run->storeSettings = StoreSettings();
        run->store = std::make_unique<RecordStore>(DM_main().acn);
    });
    if (!ready) return;
    download_ = std::move(run);
    EnableCollectButtons(1);
    gg->setMaximum(1);
    gg->setValue(0);
    // The progress window is deleted in downloadEnded; frm_jd is guarded, so code that sees it
    // gone skips the label.
    frm_jd = new Tfrm_jd(this);
    frm_jd->lbl1->setText(QStringLiteral("正在下载消费刷卡信息..............."));
    frm_jd->ShowCentred();
    nextDownloadTerminal();
}

void tFRmlscz::nextDownloadTerminal()
{
    Download& d = *download_;
    // The terminal at index has already ended, so only the items after it are untried.
    if (stopRequested_) {
        d.untried << d.items.mid(d.index + 1);
        downloadEnded();
        return;
    }
    if (++d.index >= d.items.size()) {
        downloadEnded();
        return;
    }
    d.item = d.items.at(d.index);
    d.terminal = d.item.trimmed().toInt();
    d.offset = 0;
    d.last.reset();
    d.asked = false;
    d.batchLost = false;
    d.ending = Download::Ending::None;
    d.link.reset();
    selectChosen(d.index);
    if (frm_jd) frm_jd->lbl2->setText(QStringLiteral("0"));
    // The download flags and counts hold 256 entries; a number outside 0 to 255 is reported failed
    // without any command.
    if (d.terminal < 0 || d.terminal > 255) {
        endDownloadTerminal(false);
        return;
    }
    bool held = true;
    // The lock is taken only once a link exists; ready is false after a database error in either
    // call.
    const bool ready = ShowingDbErrors([&] {
        d.link = ConnectTerminal(d.terminal, d.linkSettings);
        if (!d.link) return;
        d.lock = TerminalCollectionLock::TryTake(DM_main().acn, d.terminal);
        held = d.lock != nullptr;
    });
    // The lock is held elsewhere, so the flag is cleared and a later erase refuses this terminal.
    // The summary line names the holder rather than reporting a failure, and the run moves on
    // directly.
    if (ready && d.link && !held) {
        // Another process fetches and acknowledges this terminal's records now.
        DownloadedFlags[std::size_t(d.terminal)] = false;
        d.summary += QString::number(d.terminal) + QStringLiteral("号机") + BeingCollected + QStringLiteral("，未下载") + LF;
        LogSystem(d.item + QStringLiteral("号设备采集记录失败"));
        nextDownloadTerminal();
        return;
    }
    if (!ready || !d.link) {
        endDownloadTerminal(false);
        return;
    }
    fetchTerminal();
}

void tFRmlscz::fetchTerminal()
{
    Download& d = *download_;
    // The link and the batch queue are copied into the closure, so the worker never reads the
    // Download, which the window changes meanwhile.
    const TerminalLink link = *d.link;
    const std::shared_ptr<FetchedBatches> fetched = d.fetched;
    const TerminalLoop* loop = loop_;
    // The terminal's batches are asked for one after another on the loop's thread, each as
    // soon as the one before has come; the window writes and stores them meanwhile. 停止 ends
    // the fetching after the command in flight.
    loop_->Start({{d.terminal, [this, link, fetched, loop] {
                       Buffer buffer{};
                       int offset = 0;
                       for (;;) {
                           WriteOffset(buffer, offset);
                           FetchedBatch batch;
                           // The command reads the offset from the buffer's first four bytes, and
                           // the reply overwrites the same buffer.
                           batch.result = RunTerminalCommand(link, [&] { return GetDownLoad(unsigned(link.terminal), buffer.data()); });
                           if (batch.result) {
                               batch.announced = buffer[0];
                               if (batch.announced > 0) batch.records = TerminalRecordBatch::Decode(buffer);
                           }
                           // The next batch is requested only when the terminal sent a full batch
                           // that decoded completely; e.g. 10 announced and 10 decoded moves the
                           // offset on by 10, while 0 announced, a failed command or a stop ends
                           // the step.
                           const bool more = batch.result && batch.announced > 0 &&
                                             int(batch.records.size()) == batch.announced && !loop->StopRequested();
                           offset += int(batch.records.size());
                           fetched->Push(std::move(batch));
                           // The queued call runs takeFetchedBatches on the window's thread; one
                           // call can drain several batches, and later calls then find nothing.
                           QMetaObject::invokeMethod(this, [this] { takeFetchedBatches(); }, Qt::QueuedConnection);
                           if (!more) return 1;
                       }
                   }}});
}

void tFRmlscz::takeFetchedBatches()
{
    // The run may already have ended when a queued call arrives.
    if (!download_) return;
    for (FetchedBatch& batch : download_->fetched->TakeAll())
        batchFetched(batch);
}

void tFRmlscz::batchFetched(const FetchedBatch& batch)
{
    Download& d = *download_;
    d.asked = true;
    // The checks run in this order; e.g. 8 announced with 6 decoded keeps the 6, moves the offset
    // on by 6 and ends the terminal as failed.
    if (batch.result == 0) {
        d.ending = Download::Ending::Failed;
        return;
    }
    if (batch.announced == 0) {
        d.ending = Download::Ending::End;
        return;
    }
    if (batch.records.empty()) {
        d.ending = Download::Ending::Failed;  // a count with no whole record behind it
        return;
    }
    // A count that the records behind it do not bear out: what came is kept, but where the
    // terminal's records go on is unknown, so its download ends unfinished.
    if (int(batch.records.size()) != batch.announced) d.ending = Download::Ending::Failed;
    d.offset += int(batch.records.size());
    d.last = batch.records.back();
    d.fetchedTotal += int(batch.records.size());
    if (frm_jd) frm_jd->lbl2->setText(QString::number(d.offset));

    QList<RecordTextLine> lines;
    for (const TerminalRecord& record : batch.records) {
        const std::optional<RecordTextLine> line = BuildRecordLine(record);
        // Records with no text line, or forged ones, go to the rejected-record file instead of the
        // run file and the database.
        if (line && !IsForgedRecordLine(*line, d.storeSettings.moneyScale)) {
            lines << *line;
            continue;
        }
        try {
            WriteRejectedRecord(record);  // a card number too long for the line, or a forged record
        } catch (const DayLogError& e) {
            d.fileError = QString::fromStdString(e.what());
            d.batchLost = true;
        }
    }
    // A batch is stored only after it is in the run file, so any line that fails to store can be
    // imported again from that file.
    if (writeBatch(lines))
        storeBatch(lines);
    else
        d.batchLost = true;
}

void tFRmlscz::terminalFetched()
{
    // Batches still queued are handled first, so the ending is judged on everything fetched.
    takeFetchedBatches();
    Download& d = *download_;
    switch (d.ending) {
    case Download::Ending::End: return endDownloadTerminal(!d.batchLost);
    case Download::Ending::Failed: return endDownloadTerminal(false);
    case Download::Ending::None: break;
    }
    // Stopped within the terminal. Asked at least once: its download failed (what came is
    // stored); before its first command: it is among the terminals left.
    if (d.asked) return endDownloadTerminal(false);
    DownloadedFlags[std::size_t(d.terminal)] = false;
    d.lock.reset();
    d.untried << d.items.mid(d.index);
    downloadEnded();
}

bool tFRmlscz::writeBatch(const QList<RecordTextLine>& lines)
{
    Download& d = *download_;
    if (lines.isEmpty()) return true;
    // After a file error with no file open, each later batch counts as lost without another
    // attempt.
    if (!d.fileError.isEmpty() && !d.file) return false;
    if (!d.file) {
        d.file = NewRunFile(&d.fileError);
        if (!d.file) return false;
        downloadPath_ = d.file->fileName();
    }
    QByteArray bytes;
    for (const RecordTextLine& line : lines)
        bytes += line.trimmed().toLatin1() + "\r\n";
    if (d.file->write(bytes) != bytes.size() || !d.file->flush()) {
        if (d.fileError.isEmpty()) d.fileError = QStringLiteral("无法写入文件：%1（%2）").arg(d.file->fileName(), d.file->errorString());
        return false;
    }
    return true;
}

void tFRmlscz::storeBatch(const QList<RecordTextLine>& lines)
{
    Download& d = *download_;
    if (lines.isEmpty()) return;
    QList<RecordTextLine> trimmed;
    for (const RecordTextLine& line : lines)
        trimmed << line.trimmed();
    try {
        d.store->StoreBatch(trimmed, d.storeSettings);
    } catch (const DbError& e) {
        // Counts lines, not records, and keeps only the last error message.
        d.notStored += int(lines.size());
        d.storeError = e.Message();
        d.batchLost = true;
    }
    // The maximum follows the records fetched so far, so the bar measures stored against fetched
    // across the run.
    gg->setMaximum(std::max(d.fetchedTotal, 1));
    gg->setValue(std::min(gg->value() + int(lines.size()), gg->maximum()));
}

void tFRmlscz::endDownloadTerminal(bool reachedEnd)
{
    Download& d = *download_;
    const QString number = QString::number(d.terminal);
    // Counts and the last record are replaced only when the terminal was read to its end, so the
    // erase compares against a complete download.
    if (d.terminal >= 0 && d.terminal <= 255) {
        DownloadedFlags[std::size_t(d.terminal)] = reachedEnd;
        if (reachedEnd) {
            DownloadedCounts[std::size_t(d.terminal)] = d.offset;
            DownloadedLast[std::size_t(d.terminal)] = d.last;
        }
    }
    if (reachedEnd) {
        d.summary += number + QStringLiteral("号机采集记录完毕") + LF;
        LogSystem(d.item + QStringLiteral("号设备采集记录成功"));
    } else {
        d.summary += number + QStringLiteral("号机采集记录失败") + LF;
        LogSystem(d.item + QStringLiteral("号设备采集记录失败"));
    }
    // The lock goes before the next terminal is taken, so a failure never leaves a terminal
    // locked.
    d.lock.reset();
    nextDownloadTerminal();
}

void tFRmlscz::downloadEnded()
{
    // Moving the run out clears download_ first, so IsRunning turns false and late queued calls
    // find nothing.
    std::unique_ptr<Download> run = std::move(download_);
    run->store.reset();
    if (run->file) run->file->close();
    QString summary = run->summary;
    // Unstored lines are all in the run file, since storeBatch runs only after writeBatch has
    // succeeded.
    if (run->notStored > 0)
        summary += QString::number(run->notStored) + QStringLiteral("条记录未存入数据库，已保存在") + downloadPath_ +
                   QStringLiteral("，可用文本导入重新导入") + LF + run->storeError + LF;
    if (!run->fileError.isEmpty())
        summary += QStringLiteral("记录文件写入失败：") + run->fileError + LF;
    if (!run->untried.isEmpty())
        summary += QStringLiteral("已停止，未处理：") + run->untried.join(QLatin1Char(',')) + LF;
    gg->setValue(0);
    EnableCollectButtons(2);
    delete frm_jd.data();
    ShowInfo(summary, QStringLiteral("提示"));
    if (closeWhenEnded_) close();
}

// ---- 文本导入 ----

void tFRmlscz::btn2Click()
{
    if (IsRunning()) return;
    const QString path = ChooseOpenFile(QStringLiteral("打开"), QStringLiteral("文本文件 (*.txt);;所有文件 (*)"),
                                        AppDir() + QStringLiteral("Txt"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowWarning(QStringLiteral("无法读取文件：%1（%2）").arg(path, file.errorString()));
        return;
    }
    EnableCollectButtons(1);
    // The import stores on this thread with no loop to stop, so 停止 stays off for its length.
    btnStop->setEnabled(false);  // storing runs here, a batch at a time
    importing_ = true;
    lst1.clear();
    // Read as Latin-1, the encoding writeBatch uses.
    while (!file.atEnd())
        lst1 << QString::fromLatin1(file.readLine()).trimmed();
    const ImportOutcome outcome = ImportRecordLines();
    importing_ = false;
    EnableCollectButtons(2);
    // The file keeps the forged lines: nothing is lost by leaving them out.
    if (outcome.forged > 0)
        ShowWarning(QString::number(outcome.forged) + QStringLiteral("条记录数值超出范围（记录序号、余额或金额），未存入数据库"));
    if (outcome.notStored > 0)
        ShowWarning(QString::number(outcome.notStored) + QStringLiteral("条记录未存入数据库：") + outcome.error);
    if (closeWhenEnded_) close();
}

tFRmlscz::ImportOutcome tFRmlscz::ImportRecordLines()
{
    gg->setMaximum(std::max(int(lst1.size()), 1));
    gg->setValue(0);
    gg->show();
    ImportOutcome outcome;
    std::unique_ptr<RecordStore> store;
    const RecordStoreSettings settings = StoreSettings();
    for (qsizetype first = 0; first < lst1.size(); first += ImportBatchLines) {
        const QStringList batch = lst1.mid(first, ImportBatchLines);
        QList<RecordTextLine> lines;
        for (const QString& line : batch) {
            lines << line.trimmed();
            // Forged lines are counted here and still passed on; per the comment on the count,
            // StoreBatch leaves them out.
            if (IsForgedRecordLine(lines.last(), settings.moneyScale)) ++outcome.forged;  // the store leaves it out
        }
        try {
            // The store is created inside the try, so a connection error counts only that batch as
            // not stored, and the next batch tries again.
            if (!store) store = std::make_unique<RecordStore>(DM_main().acn);
            store->StoreBatch(lines, settings);
        } catch (const DbError& e) {
            outcome.notStored += int(lines.size());
            outcome.error = e.Message();
        }
        gg->setValue(int(first + batch.size()));
        // Lets the progress bar repaint while keyword and mouse input is held back.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    gg->setValue(0);
    lst1.clear();
    return outcome;
}

// ---- 获取总数, 获取时间, 校正时间, 清除流水 ----

void tFRmlscz::runSteps(const QStringList& items,
                        const std::function<std::function<int()>(int, const std::optional<TerminalLink>&, QString*)>& makeStep,
                        const std::function<void(const QString&, int, const QString&)>& done, const QString& caption)
{
    auto run = std::make_unique<Step>();
    run->items = items;
    run->caption = caption;
    std::vector<TerminalLoop::Step> steps;
    // One text slot per item, shared between the worker, which fills its slot, and the done
    // callback, which reads it by index.
    auto lines = std::make_shared<std::vector<QString>>(std::size_t(items.size()));
    const bool ready = ShowingDbErrors([&] {
        const TerminalLinkSettings settings = CurrentLinkSettings();
        for (int i = 0; i < items.size(); ++i) {
            const int terminal = items.at(i).trimmed().toInt();
            // makeStep is called in item order; numbers outside 0 to 255 get no link, and their
            // step returns without a command.
            const std::optional<TerminalLink> link =
                terminal >= 0 && terminal <= 255 ? ConnectTerminal(terminal, settings) : std::nullopt;
            steps.push_back({terminal, makeStep(terminal, link, &(*lines)[std::size_t(i)])});
        }
    });
    // A database error while connecting starts nothing and leaves steps_ unset.
    if (!ready) return;
    run->done = [this, lines, done](int index, int result) {
        done(steps_->items.at(index), result, lines->at(std::size_t(index)));
    };
    steps_ = std::move(run);
    stopRequested_ = false;
    EnableCollectButtons(1);
    loop_->Start(std::move(steps));
}

void tFRmlscz::stepsEnded(int done)
{
    std::unique_ptr<Step> run = std::move(steps_);
    run->locks.clear();
    QString text = run->text;
    // done counts the steps that ran; e.g. 4 items stopped after 1 lists items 2 to 4 as untried.
    if (done < run->items.size())
        text += QStringLiteral("已停止，未处理：") + run->items.mid(done).join(QLatin1Char(',')) + LF;
    ShowInfo(text, run->caption);
    selectChosen(0);
    EnableCollectButtons(2);
    if (closeWhenEnded_) close();
}

void tFRmlscz::btn3Click()
{
    if (IsRunning()) return;
    const QStringList items = chosenItems(QStringLiteral("选择机号"));
    if (items.isEmpty()) return;
    // The worker leaves each request's value (or nothing) in `values`; the text is built here.
    using Values = std::array<std::optional<std::int32_t>, std::size(TotalRequests)>;
    auto values = std::make_shared<std::vector<Values>>(std::size_t(items.size()));
    // makeStep runs in item order, so the counter gives each closure its own Values slot.
    auto next = std::make_shared<int>(0);
    runSteps(
        items,
        [values, next, loop = loop_](int terminal, const std::optional<TerminalLink>& link, QString*) -> std::function<int()> {
            Values* mine = &(*values)[std::size_t((*next)++)];
            return [terminal, link, mine, loop] {
                if (!link) return 0;
                // 停止 ends the terminal's requests after the one in flight: each may wait out
                // the library's retries on a silent terminal. The requests left show as failed.
                for (int r = 0; r < TotalRequestCount && !loop->StopRequested(); ++r) {
                    std::array<unsigned char, ClockBufferSize> buffer{};
                    const int ok = RunTerminalCommand(
                        *link, [&] { return RunTotalRequest(TotalRequests[r], unsigned(terminal), buffer.data()); });
                    if (ok) (*mine)[std::size_t(r)] = BigEndian32(buffer.data());
                }
                return 1;
            };
        },
        [this, values](const QString& item, int, const QString&) {
            QString& text = steps_->text;
            const Values& got = (*values)[std::size_t(steps_->items.indexOf(item))];
            // Together with the separator in the loop, this leaves a blank line between two
            // terminals' blocks.
            if (!text.isEmpty()) text += LF;
            for (int r = 0; r < TotalRequestCount; ++r) {
                if (!text.isEmpty()) text += LF;
                const TotalRequest& request = TotalRequests[r];
                if (!got[std::size_t(r)]) {
                    text += item + QString::fromUtf8(request.failure);
                    continue;
                }
                const std::int32_t value = *got[std::size_t(r)];
                text += item + QString::fromUtf8(request.success) +
                        (request.command == TotalRequest::StatMoney ? Money::FromFen(value).ToText() + QStringLiteral("元")
                                                                    : QString::number(value));
            }
        },
        QStringLiteral("信息"));
}

void tFRmlscz::btn4Click()
{
    if (IsRunning()) return;
    const QStringList items = chosenItems(QStringLiteral("选择机号！"));
    if (items.isEmpty()) return;
    runSteps(
        items,
        [](int terminal, const std::optional<TerminalLink>& link, QString* line) -> std::function<int()> {
            return [terminal, link, line] {
                if (!link) return 0;
                std::array<unsigned char, ClockBufferSize> buffer{};
                if (!RunTerminalCommand(*link, [&] { return GetTime(unsigned(terminal), buffer.data()); })) return 0;
                DeviceClockBytes clock{};
                // Only the first bytes of the reply, as many as the clock holds, are used.
                std::copy_n(buffer.begin(), clock.size(), clock.begin());
                *line = ClockText(clock);
                return 1;
            };
        },
        [this](const QString& item, int result, const QString& line) {
            steps_->text += item + (result ? QStringLiteral("号设备获取时间：") + line : QStringLiteral("号设备获取时间失败    ")) + LF;
        },
        QStringLiteral("信息"));
}

void tFRmlscz::btn5Click()
{
    if (IsRunning()) return;
    const QStringList items = chosenItems(QStringLiteral("选择机号！"));
    if (items.isEmpty()) return;
    // Taken once at the click, whereas the link test reads the clock anew for each terminal.
    const DeviceClockBytes clock = DeviceClock(now());  // one value for every terminal of the run
    runSteps(
        items,
        [clock](int terminal, const std::optional<TerminalLink>& link, QString*) -> std::function<int()> {
            return [terminal, link, clock] {
                if (!link) return 0;
                return RunTerminalCommand(*link, [&] { return SetTime(unsigned(terminal), clock.data()); });
            };
        },
        [this](const QString& item, int result, const QString&) {
            steps_->text += item + (result ? QStringLiteral("号设备校正时间成功    ") : QStringLiteral("号设备校正时间失败    ")) + LF;
        },
        QStringLiteral("信息"));
}

void tFRmlscz::btn6Click()
{
    if (IsRunning()) return;
    // The confirmation comes before the choice is checked.
    if (!AskYesNo(QStringLiteral("警告！是否真的要清除机器内流水,请确认数据已被保存？"), QStringLiteral("提示"))) return;
    const QStringList items = chosenItems(QStringLiteral("选择机号！"));
    if (items.isEmpty()) return;
    // The collection of a flagged terminal waits while it is erased: an acknowledgement sent
    // after the erase would drop records made since.
    std::vector<std::unique_ptr<TerminalCollectionLock>> locks;
    // Per item, when its lock was not taken: the outcome (held elsewhere, or a database error).
    std::vector<std::optional<EraseResult>> withoutLock;
    for (const QString& item : items) {
        const int terminal = item.trimmed().toInt();
        // Only terminals downloaded to their end in this dialog are locked; the others are refused
        // without a lock.
        const bool flagged = terminal >= 0 && terminal <= 255 && DownloadedFlags[std::size_t(terminal)];
        std::unique_ptr<TerminalCollectionLock> lock;
        std::optional<EraseResult> outcome;
        if (flagged) {
            const bool asked = ShowingDbErrors([&] { lock = TerminalCollectionLock::TryTake(DM_main().acn, terminal); });
            // asked is true when the try completed, so a missing lock means it is held elsewhere;
            // otherwise a database error stopped the try.
            if (!lock) outcome = asked ? EraseFailedCollecting : EraseFailed;
        }
        withoutLock.push_back(outcome);
        locks.push_back(std::move(lock));
    }
    auto next = std::make_shared<int>(0);
    runSteps(
        items,
        [this, withoutLock, next](int terminal, const std::optional<TerminalLink>& link, QString*) -> std::function<int()> {
            const std::size_t index = std::size_t((*next)++);
            const bool flagged = terminal >= 0 && terminal <= 255 && DownloadedFlags[std::size_t(terminal)];
            // An unflagged terminal is refused without any command.
            if (!flagged) return [] { return int(EraseRefused); };
            const int downloaded = DownloadedCounts[std::size_t(terminal)];
            const std::optional<TerminalRecord> last = DownloadedLast[std::size_t(terminal)];
            const std::optional<EraseResult> unheld = withoutLock[index];
            return [terminal, link, downloaded, last, unheld] {
                if (unheld) return int(*unheld);
                if (!link) return int(EraseFailed);
                // The terminal must still hold what was downloaded and nothing beyond it: the
                // last record downloaded where it was (else it was erased elsewhere since), and
                // no record after it (else records were made since). Either refuses the erase.
                Buffer buffer{};
                // E.g. with 120 downloaded, offset 119 must return exactly one record equal to the
                // last one downloaded, and offset 120 must then announce 0.
                if (downloaded > 0 && last) {
                    WriteOffset(buffer, downloaded - 1);
                    if (!RunTerminalCommand(*link, [&] { return GetDownLoad(unsigned(terminal), buffer.data()); }))
                        return int(EraseFailed);
                    const std::vector<TerminalRecord> there = TerminalRecordBatch::Decode(buffer);
                    if (buffer[0] == 0 || there.empty() || !SameRecord(there.front(), *last))
                        return int(EraseRefusedErasedElsewhere);
                    if (buffer[0] != 1 || there.size() != 1) return int(EraseRefusedNewRecords);
                }
                // With nothing downloaded, only this check runs: the terminal must hold no records
                // from offset 0.
                WriteOffset(buffer, downloaded);
                if (!RunTerminalCommand(*link, [&] { return GetDownLoad(unsigned(terminal), buffer.data()); }))
                    return int(EraseFailed);
                if (buffer[0] != 0) return int(EraseRefusedNewRecords);
                return RunTerminalCommand(*link, [&] { return ClrData(unsigned(terminal)); }) ? int(Erased) : int(EraseFailed);
            };
        },
        [this](const QString& item, int result, const QString&) {
            const QString line = EraseLine(item, result);
            steps_->text += line + LF;
            LogSystem(QStringLiteral("清除") + line.trimmed());
            const int terminal = item.trimmed().toInt();
            // The flag stays set, so a later erase still runs and finds the terminal empty from
            // offset 0.
            if (result == Erased && terminal >= 0 && terminal <= 255) {
                // Nothing downloaded is left in it: a later erase looks from the start.
                DownloadedCounts[std::size_t(terminal)] = 0;
                DownloadedLast[std::size_t(terminal)].reset();
            }
        },
        QStringLiteral("信息"));
    // steps_ is unset when runSteps started nothing; the locks are then released as this method
    // returns.
    if (steps_) steps_->locks = std::move(locks);
}

void tFRmlscz::btn7Click() { close(); }

// Esc and 离开 come here; during a run they stop it and close once it has ended, as closeEvent does.
void tFRmlscz::reject()
{
    if (IsRunning()) {
        closeWhenEnded_ = true;
        stopRequested_ = true;
        loop_->Stop();
        return;
    }
    QDialog::reject();
}

void tFRmlscz::closeEvent(QCloseEvent* event)
{
    if (IsRunning()) {
        // The dialog closes when the command in flight has ended.
        closeWhenEnded_ = true;
        stopRequested_ = true;
        loop_->Stop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Opens the dialog as a modal through FRmlscz, which ReleaseOnClose frees again on close.
void OpenBatchDownload(QWidget* owner) { OpenForm(FRmlscz, owner, Showing::Modal); }
