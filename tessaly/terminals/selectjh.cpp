/*
 * Dialog that picks terminals and pushes a loss, unlock or blacklist command for one or more cards
 * to them, with the mode fixed by the caption. FormShow fills the two lists before the modal run:
 * lbjh1 holds the terminals on offer and lbjh2 the chosen ones. BitBtn1Click reads the cards,
 * connects each chosen terminal once, and hands TerminalLoop one step per card and terminal. The
 * loop's StepStarting, StepDone and Finished signals drive the label, the progress bar,
 * FailedTerminals and allFailed_. pushEnded then stores or logs the outcome. While pushing_ is
 * set, a close only stops the loop and is carried out when the push has ended.
 */
#include "terminals/selectjh.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "core/cardstates.h"
#include "core/query.h"
#include "core/records.h"
#include "core/terminalgroups.h"
#include "pellick/pellick.h"
#include "terminals/terminallink.h"
#include "terminals/terminalloop.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/formrunner.h"

// The one open push dialog. OpenPush refuses to open another while this is non-null, and as a
// QPointer it becomes null once the dialog is deleted.
QPointer<tfrmselectjh> frmselectjh;

namespace {
const QString kLogCategory = QStringLiteral("帐户");
const QString kErrorCaption = QStringLiteral("警告");
const QString kInfoCaption = QStringLiteral("信息");

// Texts of all items, top to bottom; for lbjh2 these are the chosen terminal numbers in the order
// they were added.
QStringList Items(const QListWidget* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->item(i)->text();
    return items;
}

// Moves the selected item of `from` (the first when none is selected) to the end of `to`.
void MoveOne(QListWidget* from, QListWidget* to)
{
    if (from->count() == 0) return;
    // currentRow is -1 when no item is current, and row 0 is taken then.
    const int row = from->currentRow() >= 0 ? from->currentRow() : 0;
    to->addItem(from->takeItem(row));
}

// Always takes row 0, so the items keep their order at the end of `to`.
void MoveAll(QListWidget* from, QListWidget* to)
{
    while (from->count() > 0)
        to->addItem(from->takeItem(0));
}

// Loss and unlock work on one account read by ryid; the blacklist modes work on card numbers
// instead.
bool IsAccountMode(TerminalPushMode mode)
{
    return mode == TerminalPushMode::PushLoss || mode == TerminalPushMode::PushUnlock;
}
}  // namespace

// Matches the exact caption text. Any other caption, including an empty one, gives None, and under
// None the submit button just accepts the choice.
TerminalPushMode PushModeOfCaption(const QString& caption)
{
    static const std::pair<const char*, TerminalPushMode> modes[] = {
        {"选择要挂失的机号", TerminalPushMode::PushLoss},
        {"选择要解挂的机号", TerminalPushMode::PushUnlock},
        {"选择要提交黑名单的机号", TerminalPushMode::PushBlacklist},
        {"选择要提交所有黑名单的机号", TerminalPushMode::PushAllBlacklist},
        {"选择要设置的机号", TerminalPushMode::SetTargets},
    };
    for (const auto& [text, mode] : modes)
        if (caption == QString::fromUtf8(text)) return mode;
    return TerminalPushMode::None;
}

tfrmselectjh::tfrmselectjh(QWidget* owner, const QString& caption, qint64 ryid, const QString& cardNo)
    : QDialog(owner)
    , mode_(PushModeOfCaption(caption))
    , ryid_(ryid)
    , cardNo_(cardNo.trimmed())
    , loop_(new TerminalLoop(this))
{
    setObjectName(QStringLiteral("frmselectjh"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("选择机号") : caption);

    // lbjh1 offers the terminals that can still be chosen, and lbjh2 holds the ones the push goes
    // to.
    lbjh1 = new QListWidget(this);
    lbjh1->setObjectName(QStringLiteral("lbjh1"));
    lbjh2 = new QListWidget(this);
    lbjh2->setObjectName(QStringLiteral("lbjh2"));
    SpeedButton1 = NewButton(this, "SpeedButton1", QStringLiteral("增加"));
    SpeedButton2 = NewButton(this, "SpeedButton2", QStringLiteral("删除"));
    SpeedButton7 = NewButton(this, "SpeedButton7", QStringLiteral("全选"));
    SpeedButton8 = NewButton(this, "SpeedButton8", QStringLiteral("全删"));
    BitBtn1 = NewButton(this, "BitBtn1", QStringLiteral("提交"));
    btnStop = NewButton(this, "btnStop", QStringLiteral("停止"));
    lbl = new QLabel(this);
    lbl->setObjectName(QStringLiteral("lbl"));
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));

    auto* picker = new QGroupBox(QStringLiteral("可选机号"), this);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton* b : {SpeedButton1, SpeedButton2, SpeedButton7, SpeedButton8})
        moves->addWidget(b);
    moves->addStretch();
    auto* lists = new QHBoxLayout(picker);
    lists->addWidget(lbjh1);
    lists->addLayout(moves);
    lists->addWidget(lbjh2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbl, 1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(btnStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picker, 1);
    layout->addLayout(buttons);
    layout->addWidget(pb);

    // A double-click on either list moves the current item to the other list, the same as the add
    // and remove buttons.
    connect(lbjh1, &QListWidget::itemDoubleClicked, this, Guarded([this] { MoveOne(lbjh1, lbjh2); }));
    connect(lbjh2, &QListWidget::itemDoubleClicked, this, Guarded([this] { MoveOne(lbjh2, lbjh1); }));
    connect(SpeedButton1, &QPushButton::clicked, this, Guarded([this] { MoveOne(lbjh1, lbjh2); }));
    connect(SpeedButton2, &QPushButton::clicked, this, Guarded([this] { MoveOne(lbjh2, lbjh1); }));
    connect(SpeedButton7, &QPushButton::clicked, this, Guarded([this] { MoveAll(lbjh1, lbjh2); }));
    connect(SpeedButton8, &QPushButton::clicked, this, Guarded([this] { MoveAll(lbjh2, lbjh1); }));
    connect(BitBtn1, &QPushButton::clicked, this, Guarded(this, &tfrmselectjh::BitBtn1Click));
    connect(btnStop, &QPushButton::clicked, this, Guarded(this, &tfrmselectjh::stop));
    // The loop reports each step's start and result, and then Finished with the number of steps
    // done.
    connect(loop_, &TerminalLoop::StepStarting, this, &tfrmselectjh::stepStarting);
    connect(loop_, &TerminalLoop::StepDone, this, &tfrmselectjh::stepDone);
    connect(loop_, &TerminalLoop::Finished, this, &tfrmselectjh::pushEnded);
    // Stop is enabled only while a push runs.
    btnStop->setEnabled(false);
    // The opener frees the dialog when its modal run has returned.
    ReleaseOnClose(this, frmselectjh, OnClose::EmptySlot);
}

tfrmselectjh::~tfrmselectjh() = default;

bool tfrmselectjh::IsPushing() const { return pushing_; }

// Returns false to tell OpenPush not to show the dialog. Outside the account modes every terminal
// is offered in lbjh1. For a normal or lost card, all terminals go straight into the disabled
// chosen list, so the push reaches every one; for a pending state only the terminals still untold
// are loaded. Any other state leaves both lists empty, and if the reading fails, keep stays true.
bool tfrmselectjh::FormShow()
{
    pb->setValue(0);
    lbl->clear();
    bool keep = true;
    ShowingDbErrors([&] {
        if (!IsAccountMode(mode_)) {
            FillTerminals(lbjh1, false);
            return;
        }
        account_ = ReadPushAccount(ryid_);
        if (account_.state == int(CardState::Normal) || account_.state == int(CardState::Lost)) {
            FillTerminals(lbjh2, false);
            lbjh2->setEnabled(false);
        } else if (account_.state == int(CardState::UnlockPending) || account_.state == int(CardState::LossPending)) {
            keep = LoadPendingTerminals(account_.state);
        }
    });
    return keep;
}

// Reads the terminal list stored for the account in jgwcg (unlock pending) or gswcg (loss pending)
// and loads only the numbers that jhsz still holds. When none is left, it marks the pending state
// resolved and returns false, so the dialog is not shown.
bool tfrmselectjh::LoadPendingTerminals(int state)
{
    const QString table = state == int(CardState::UnlockPending) ? QStringLiteral("jgwcg") : QStringLiteral("gswcg");
    const QString pending = QueryScalar(QStringLiteral("select jh from %1 where ryid = ?").arg(table), {account_.ryid});
    for (const QString& number : TerminalListNumbers(pending))
        if (!IsQueryEmpty(QStringLiteral("select jh from jhsz where jh = ?"), {number})) lbjh2->addItem(number);
    if (lbjh2->count() > 0) return true;
    StorePendingResolved(account_);
    return false;
}

// Disabled during a push so the choice cannot change while the steps index chosen_.
void tfrmselectjh::SetPickerEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lbjh1, lbjh2, SpeedButton1, SpeedButton2, SpeedButton7, SpeedButton8, BitBtn1})
        w->setEnabled(enabled);
}

// Start of the status text for each terminal; both blacklist modes share it.
QString tfrmselectjh::prefix() const
{
    switch (mode_) {
    case TerminalPushMode::PushLoss: return QStringLiteral("提交挂失卡到");
    case TerminalPushMode::PushUnlock: return QStringLiteral("提交解挂到");
    default: return QStringLiteral("提交黑名单到");
    }
}

// The chosen terminals as one TerminalListText string; SetTargets keeps it in targets_.
QString tfrmselectjh::chosenText() const { return TerminalListText(Items(lbjh2)); }

// Ignored while pushing, and only warns when nothing is chosen. None and SetTargets just accept.
// The other modes gather the cards, connect each chosen terminal, and build the steps card by
// card. For example, with 2 cards and 3 terminals, steps 0-2 tell the first card to terminals 1-3
// and steps 3-5 tell the second.
void tfrmselectjh::BitBtn1Click()
{
    if (pushing_) return;
    if (lbjh2->count() == 0) return ShowWarning(QStringLiteral("请选择待操作的设备号！"));
    if (mode_ == TerminalPushMode::None) return void(accept());
    if (mode_ == TerminalPushMode::SetTargets) {
        targets_ = chosenText();
        return void(accept());
    }
    SetPickerEnabled(false);
    chosen_ = Items(lbjh2);
    cards_.clear();
    std::vector<TerminalLoop::Step> steps;
    bool changed = false;
    const bool read = ShowingDbErrors([&] {
        if (IsAccountMode(mode_)) {
            // The account as the dialog read it: pushed for another card or state, the
            // outcome would be stored for the wrong one.
            const PushAccount now = ReadPushAccount(ryid_);
            changed = now.card != account_.card || now.state != account_.state;
            if (changed) return;
            cards_.push_back({account_.card, {}});
        } else if (mode_ == TerminalPushMode::PushBlacklist) {
            cards_.push_back({cardNo_, {}});
        } else {
            QSqlQuery qryhmd = NewDMQuery();
            // Ordered by sj and then rfkh, so the cards are pushed, and listed as left when
            // stopped, in a fixed order.
            RunSQL(qryhmd, QStringLiteral("select rfkh from hmd order by sj, rfkh"), true);
            while (qryhmd.next())
                cards_.push_back({qryhmd.value(0).toString().trimmed(), {}});
        }
        const TerminalLinkSettings settings = CurrentLinkSettings();
        std::vector<std::optional<TerminalLink>> links;
        for (const QString& item : chosen_)
            links.push_back(ConnectTerminal(item.trimmed().toInt(), settings));
        const bool unlock = mode_ == TerminalPushMode::PushUnlock;
        for (Card& card : cards_) {
            // A card number that CardNumberBytes cannot convert leaves the bytes empty, and its
            // steps return 0 without contacting the terminal.
            card.bytes = CardNumberBytes(card.number).value_or(QByteArray());
            for (std::size_t t = 0; t < links.size(); ++t) {
                // Each step captures its own copies of the link and the bytes, so it outlives this
                // scope; its number is the terminal number.
                steps.push_back({chosen_[int(t)].toInt(), [link = links[t], bytes = card.bytes, unlock] {
                                     // No link, or no card number the terminal takes: not told.
                                     if (!link || bytes.isEmpty()) return 0;
                                     const auto* payload = reinterpret_cast<const unsigned char*>(bytes.constData());
                                     return RunTerminalCommand(*link, [&] {
                                         // Unlock sends GetIcBreakuser, while loss and both
                                         // blacklist modes send SetIcBreakuser; stepDone counts a
                                         // result of 1 as success.
                                         return unlock ? GetIcBreakuser(link->terminal, payload)
                                                       : SetIcBreakuser(link->terminal, payload);
                                     });
                                 }});
            }
        }
    });
    if (changed) ShowWarning(QStringLiteral("帐户已被其他工作站修改"));
    // After a failed read or a changed account, the choice is handed back unchanged and nothing is
    // pushed.
    if (!read || changed) return SetPickerEnabled(true);
    FailedTerminals.clear();
    allFailed_ = true;
    // The bar counts cards in PushAllBlacklist and terminals otherwise, matching where pb is
    // advanced.
    pb->setMaximum(mode_ == TerminalPushMode::PushAllBlacklist ? int(cards_.size()) : int(chosen_.size()));
    pb->setValue(0);
    pushing_ = true;
    stopRequested_ = false;
    card_ = 0;
    // Steps are empty only when the card list is empty (an empty hmd in PushAllBlacklist), since
    // lbjh2 was checked to be non-empty; pushEnded(0) then reports at once.
    if (steps.empty()) return pushEnded(0);
    btnStop->setEnabled(true);
    // Single-card modes run every step in one loop. PushAllBlacklist keeps the steps and runs one
    // card's slice at a time, so each card's outcome is logged as soon as that card ends.
    if (mode_ != TerminalPushMode::PushAllBlacklist) return void(loop_->Start(std::move(steps)));
    cardSteps_ = std::move(steps);
    startCard();
}

// Runs card_'s slice of cardSteps_: with 3 terminals, card 2 runs steps 6-8. Relies on every card
// having exactly one step per chosen terminal.
void tfrmselectjh::startCard()
{
    const auto terminals = std::ptrdiff_t(chosen_.size());
    const auto first = cardSteps_.begin() + std::ptrdiff_t(card_) * terminals;
    loop_->Start(std::vector<TerminalLoop::Step>(first, first + terminals));
}

// Only asks the loop to stop; pushEnded still follows with the count done, and stopRequested_
// keeps PushAllBlacklist from starting the next card.
void tfrmselectjh::stop()
{
    stopRequested_ = true;
    loop_->Stop();
}

void tfrmselectjh::stepStarting(int index, int)
{
    // The modulo maps a step to its terminal, because steps can run over several cards.
    lbjh2->setCurrentRow(index % int(chosen_.size()));
}

// A result of 1 is success and clears allFailed_. Any other value, including 0 from a step with no
// link or no card bytes, adds the terminal to FailedTerminals.
void tfrmselectjh::stepDone(int index, int, int result)
{
    const int terminals = int(chosen_.size());
    const QString& item = chosen_.at(index % terminals);
    if (result == 1) {
        allFailed_ = false;
        lbl->setText(prefix() + item + QStringLiteral("成功！"));
    } else {
        lbl->setText(prefix() + item + QStringLiteral("号机失败！"));
        FailedTerminals << item;
    }
    // In PushAllBlacklist, pb counts cards and is advanced in pushEnded instead.
    if (mode_ != TerminalPushMode::PushAllBlacklist) pb->setValue(index + 1);
}

// Receives the number of steps done. In PushAllBlacklist it settles the card just run and either
// starts the next card or reports the cards left and accepts. Otherwise it counts the untried
// terminals as failed, settles the single outcome, and closes unless that outcome keeps the dialog
// open.
void tfrmselectjh::pushEnded(int done)
{
    const int terminals = int(chosen_.size());
    if (mode_ == TerminalPushMode::PushAllBlacklist && !cards_.empty()) {
        // The card's run has ended: its outcome (box and log row) before anything else. A card
        // stopped part-way counts its untried terminals as not told.
        if (done > 0) {
            // The terminals this card never reached: done 2 of 5 adds the last 3.
            FailedTerminals << chosen_.mid(done);
            // std::exchange hands over this card's failures and resets FailedTerminals to empty
            // and allFailed_ to true, ready for the next card.
            cardPushed(cards_.at(card_), std::exchange(FailedTerminals, {}), std::exchange(allFailed_, true), {});
            pb->setValue(int(card_) + 1);
        }
        // Moves on only when this card ran on every terminal and no stop was asked.
        if (done == terminals && !stopRequested_ && card_ + 1 < cards_.size()) {
            ++card_;
            return startCard();
        }
        btnStop->setEnabled(false);
        QStringList left;
        // When done is 0, the current card never ran, so it is listed as left too.
        for (std::size_t c = done > 0 ? card_ + 1 : card_; c < cards_.size(); ++c)
            left << cards_[c].number;
        pb->setValue(0);
        lbl->clear();
        ShowInfo(QStringLiteral("提交黑名单完毕，请查看日志是否有黑名单提交失败！") +
                 (left.isEmpty() ? QString() : QStringLiteral("\n已停止，未处理：") + left.join(QLatin1Char(','))));
        SetPickerEnabled(true);
        pushing_ = false;
        accept();
        return;
    }
    btnStop->setEnabled(false);
    // Here cards_ holds one card, or none for an empty blacklist. With one card, total is the
    // number of terminals, so done < total means the loop was stopped.
    const int total = terminals * int(cards_.size());
    QString stopped;
    if (done < total) {
        // Stopped: the untried terminals count as not told.
        const QStringList untried = chosen_.mid(done);
        FailedTerminals << untried;
        stopped = QStringLiteral("\n已停止，未处理：") + untried.join(QLatin1Char(','));
    }
    pb->setValue(0);
    lbl->clear();
    bool stayOpen = false;
    if (mode_ == TerminalPushMode::PushAllBlacklist) {
        ShowInfo(QStringLiteral("提交黑名单完毕，请查看日志是否有黑名单提交失败！"));  // an empty blacklist
    } else if (IsAccountMode(mode_)) {
        // finishAccountPush returns false when every terminal failed or the outcome could not be
        // stored; the dialog then stays open for another try.
        stayOpen = !finishAccountPush(stopped);
    } else {
        // A single blacklist card keeps the dialog open only when no terminal took it.
        stayOpen = allFailed_;
        cardPushed(cards_.front(), FailedTerminals, allFailed_, stopped);
    }
    SetPickerEnabled(true);
    pushing_ = false;
    // A close asked for during the push is carried out now, even when the outcome would keep the
    // dialog open.
    if (!stayOpen) accept();
    else if (closeWhenEnded_) reject();
}

// Shows and logs one card's outcome: all failed, some terminals failed, or all succeeded. Boxes
// for partial or full success appear only in PushBlacklist, while the all-failed error is shown in
// both blacklist modes.
void tfrmselectjh::cardPushed(const Card& card, const QStringList& failedTerminals, bool allFailed, const QString& stopped)
{
    const QString failed = TerminalListText(failedTerminals);
    const bool alone = mode_ == TerminalPushMode::PushBlacklist;
    QString log;
    if (allFailed) {
        ShowError(QStringLiteral("提交黑名单全部失败！") + stopped, kErrorCaption);
        log = card.number + QStringLiteral("(提交黑名单全部失败)");
    } else if (!failed.isEmpty()) {
        if (alone) ShowWarning(QStringLiteral("提交黑名单完毕,其中") + failed + QStringLiteral("号机提交失败") + stopped);
        log = card.number + QStringLiteral("(提交黑名单不完全成功,") + failed + QStringLiteral("号机提交失败)");
    } else {
        if (alone) ShowInfo(QStringLiteral("提交黑名单完毕,提交全部成功！") + stopped, kInfoCaption);
        log = card.number + QStringLiteral("(提交黑名单全部成功)");
    }
    ShowingDbErrors([&] { WriteLog(log, kLogCategory); });
}

// Reports and logs a total failure without storing anything. Otherwise it stores the outcome with
// the failed terminals and shows it. Returns whether the outcome stands.
bool tfrmselectjh::finishAccountPush(const QString& stopped)
{
    const bool loss = mode_ == TerminalPushMode::PushLoss;
    if (allFailed_) {
        ShowError((loss ? QStringLiteral("提交挂失全部失败！") : QStringLiteral("提交解挂全部失败！")) + stopped, kErrorCaption);
        ShowingDbErrors([&] {
            WriteLog(account_.card + (loss ? QStringLiteral("(提交挂失全部失败)") : QStringLiteral("(提交解挂全部失败)")),
                     kLogCategory);
        });
        return false;
    }
    // The terminals the operator left out have not been told either.
    FailedTerminals << Items(lbjh1);
    const QString failed = TerminalListText(FailedTerminals);
    // On a database error nothing is changed and the dialog stays open for another try. A log
    // row refused after the commit leaves the outcome standing: it is shown with the error.
    QString logError;
    const bool stored = ShowingDbErrors(
        [&] { logError = loss ? StoreLossPushed(account_, failed) : StoreUnlockPushed(account_, failed); });
    if (!stored) return false;
    const QString tail = stopped + (logError.isEmpty() ? QString() : QStringLiteral("\n") + logError);
    if (!failed.isEmpty())
        ShowWarning((loss ? QStringLiteral("提交挂失卡完毕,其中") : QStringLiteral("操作完毕,其中")) + failed +
                    QStringLiteral("号机提交失败") + tail);
    else
        ShowInfo((loss ? QStringLiteral("提交挂失卡完毕,提交全部成功！") : QStringLiteral("操作完毕,提交全部成功！")) + tail,
                 kInfoCaption);
    return true;
}

void tfrmselectjh::closeEvent(QCloseEvent* event)
{
    if (pushing_) {
        // The dialog goes when the command in flight has ended and the outcome is stored.
        closeWhenEnded_ = true;
        stop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// A reject during a push, such as the Escape key, is deferred the same way as a close.
void tfrmselectjh::reject()
{
    if (pushing_) {
        closeWhenEnded_ = true;
        stop();
        return;
    }
    QDialog::reject();
}

namespace {
// Opens at most one push dialog and runs it modally; when FormShow returns false, the dialog is
// never shown. The dialog is deleted here through a local QPointer copy after the run.
void OpenPush(QWidget* owner, const QString& caption, qint64 ryid, const QString& cardNo)
{
    if (frmselectjh) return;
    frmselectjh = new tfrmselectjh(owner, caption, ryid, cardNo);
    const QPointer<tfrmselectjh> form = frmselectjh;
    if (form->FormShow()) formdetail::show(form.data(), Showing::Modal);
    delete form.data();
}
}  // namespace

// Loss or unlock push for the account ryid, with no card number.
void OpenCardPush(QWidget* owner, const QString& caption, qint64 ryid) { OpenPush(owner, caption, ryid, {}); }

// Blacklist push for one card, or for all hmd cards when the caption asks it; these modes never
// read ryid.
void OpenBlacklistPush(QWidget* owner, const QString& caption, const QString& cardNo)
{
    OpenPush(owner, caption, 0, cardNo);
}
