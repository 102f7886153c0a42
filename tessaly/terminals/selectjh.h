#pragma once
// "选择机号" (tfrmselectjh): the operator picks terminals and presses "提交"; the dialog then
// puts one card on (loss, blacklist entry) or takes it off (unlock) each picked terminal's
// blacklist, or pushes every blacklisted card. For a loss or an unlock it sets the account's
// card state and keeps the terminals still to be told, which a later opening preselects. The
// opener's caption chooses the mode. The commands run one terminal after another on a
// TerminalLoop; "停止" ends the push after the command in flight, and the terminals left
// untried count as not told.
#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <vector>

#include "terminals/cardpush.h"
#include "terminals/terminalloop.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

enum class TerminalPushMode { PushLoss, PushUnlock, PushBlacklist, PushAllBlacklist, SetTargets, None };

// The mode the dialog's caption names.
TerminalPushMode PushModeOfCaption(const QString& caption);

class tfrmselectjh : public QDialog {
    Q_OBJECT
public:
    // `ryid`: the account of a loss or an unlock; `cardNo`: the blacklist entry pushed alone.
    tfrmselectjh(QWidget* owner, const QString& caption, qint64 ryid = 0, const QString& cardNo = {});
    ~tfrmselectjh() override;

    QListWidget* lbjh1;        // not chosen
    QListWidget* lbjh2;        // chosen
    QPushButton* SpeedButton1; // "增加"
    QPushButton* SpeedButton2; // "删除"
    QPushButton* SpeedButton7; // "全选"
    QPushButton* SpeedButton8; // "全删"
    QPushButton* BitBtn1;      // "提交"
    QPushButton* btnStop;      // "停止"
    QLabel* lbl;
    QProgressBar* pb;

    TerminalPushMode Mode() const { return mode_; }
    // Fills the lists; false when the dialog has nothing left to do (a pending push whose
    // terminals have all left the register was settled) and is not to be shown.
    bool FormShow();
    void BitBtn1Click();
    bool IsPushing() const;
    // SetTargets: the chosen terminals joined with "," after "提交".
    const QString& ChosenTargets() const { return targets_; }

    void SetPickerEnabled(bool enabled);
    // The pending terminals of the account (state 33 or 97) that are still registered go
    // into lbjh2; with none left the pending push is settled. False then.
    bool LoadPendingTerminals(int state);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct Card {
        QString number;
        QByteArray bytes;  // empty: not a card number the terminals take
    };
    // The whole blacklist: one run per card, the next started only when the card's outcome
    // has been shown and logged.
    void startCard();
    void stop();
    void stepStarting(int index, int terminal);
    void stepDone(int index, int terminal, int result);
    void pushEnded(int done);
    // The outcome of one blacklist card: message box (one entry, or every terminal failed) and log row.
    void cardPushed(const Card& card, const QStringList& failedTerminals, bool allFailed, const QString& stopped);
    // Stores a loss or an unlock that reached a terminal; false when the dialog stays open.
    bool finishAccountPush(const QString& stopped);
    QString prefix() const;
    QString chosenText() const;

    TerminalPushMode mode_;
    qint64 ryid_;
    QString cardNo_;
    TerminalLoop* loop_;
    PushAccount account_;
    std::vector<Card> cards_;
    std::vector<TerminalLoop::Step> cardSteps_;  // the whole blacklist's steps, card by card
    std::size_t card_ = 0;                       // the card in flight
    bool stopRequested_ = false;
    QStringList chosen_;          // the terminals of the run, in order
    QStringList FailedTerminals;  // of the card in flight
    bool allFailed_ = true;
    QString targets_;
    bool closeWhenEnded_ = false;
    bool pushing_ = false;  // from 提交 until the outcome is stored and shown
};

extern QPointer<tfrmselectjh> frmselectjh;

// The open functions the program hands to the account list and the blacklist.
void OpenCardPush(QWidget* owner, const QString& caption, qint64 ryid);
void OpenBlacklistPush(QWidget* owner, const QString& caption, const QString& cardNo);
