/*
 * Cancels an account and refunds its deposit and balance, either by wiping its card on the reader
 * or, for an account whose card is not at hand, without a card. The form loads the account named
 * by `ryid` through FormShow. A card read replaces that with the account whose card number the
 * card holds, and keeps the card's number, serial number and counter in fields that the later wipe
 * and store rely on. A cancellation checks the account again, holds it through a CardOperation,
 * wipes the card and stores everything in one transaction. A store that fails after the wipe is
 * reported as a cancellation failure.
 */
#include "accounts/zx.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "accounts/accountguard.h"
#include "accounts/accountselection.h"
#include "accounts/cardjournal.h"
#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "accounts/formparts.h"
#include "accounts/moneyreceipt.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/records.h"
#include "core/tokens.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/formhelpers.h"
#include "ui/reportstamp.h"

// OpenCardCancellation opens no second form while this slot holds one.
FormSlot<tFRmzx> FRMzx;

namespace {

const QString kInfo = QStringLiteral("信息");
const QString kWarning = QStringLiteral("警告");

// The fields other than `ok` mean something only when `ok` is true. For a count card `cash` holds
// the remaining count rather than an amount in fen (see btnReadCardClick).
struct CardReading {
    bool ok = false;
    int cardNo = 0;
    int cash = 0;
    int subsidy = 0;
    int counter = 0;
};

// `ok` is true only when the reader call returns 1; any other result counts as a failed read.
CardReading ReadCard()
{
    CardReading card;
    card.ok = ReadCardBasic(ReaderPort(), ReaderBaud(), &card.cardNo, &card.cash, &card.subsidy, &card.counter) == 1;
    return card;
}

// The serial number of the card on the reader (five bytes); nothing when it cannot be read.
std::optional<QByteArray> ReadSerial()
{
    unsigned char serial[5] = {};
    if (CardSerialNumber(ReaderPort(), ReaderBaud(), 0xFF, serial) != 1) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(serial), sizeof serial);
}

// Only Normal, Lost and LossPending accounts may be cancelled with a card. cancel(true) refuses
// any other state found at the time of cancelling, for example an account already cancelled
// elsewhere.
bool IsCancellable(int state)
{
    return state == int(CardState::Normal) || state == int(CardState::Lost) || state == int(CardState::LossPending);
}

// Empty or unparsable text counts as zero ("" -> 0, "abc" -> 0), so a refund field never stops the
// sums.
Money AmountOf(const QLineEdit* edit)
{
    return Money::Parse(edit->text().trimmed()).value_or(Money());
}

}  // namespace

// `ryid` names the account loaded first; a card read may replace it with the account of the card
// read.
tFRmzx::tFRmzx(QWidget* owner, qint64 ryid, AccountSelection& list)
    : QDialog(owner),
      edtrybh(ShownEdit(this, "edtrybh")),
      edtryxm(ShownEdit(this, "edtryxm")),
      edtrfkh(ShownEdit(this, "edtrfkh")),
      edtbmmc(ShownEdit(this, "edtbmmc")),
      edtrfzt(ShownEdit(this, "edtrfzt")),
      edtrfye(ShownEdit(this, "edtrfye")),
      edtyj(ShownEdit(this, "edtyj")),
      edtLeave(ShownEdit(this, "edtLeave")),
      edtBTYE(ShownEdit(this, "edtBTYE")),
      edtOpenTime(ShownEdit(this, "edtOpenTime")),
      edtCardType(ShownEdit(this, "edtCardType")),
      edtSurCnt(ShownEdit(this, "edtSurCnt")),
      chkTHYJ(new QCheckBox(QStringLiteral("退押金"), this)),
      edtTHYJ(TypedEdit(this, "edtTHYJ", 12, QStringLiteral("0-9."))),
      chkTHYE(new QCheckBox(QStringLiteral("退余额"), this)),
      edtTHYE(TypedEdit(this, "edtTHYE", 12, QStringLiteral("0-9."))),
      chkBTYE(new QCheckBox(QStringLiteral("包含补贴余额"), this)),
      btnReadCard(NewButton(this, "btnReadCard", QStringLiteral("读卡信息"))),
      btnCancel(NewButton(this, "btnCancel", QStringLiteral("注销"))),
      btnNoCardCancel(NewButton(this, "btnNoCardCancel", QStringLiteral("无卡注销"))),
      btnzdkh(NewButton(this, "btnzdkh", QStringLiteral("离开"))),
      list_(list),
      ryid_(ryid)
{
    setObjectName(QStringLiteral("FRMzx"));
    setWindowTitle(QStringLiteral("账户注销"));
    chkTHYJ->setObjectName(QStringLiteral("chkTHYJ"));
    chkTHYE->setObjectName(QStringLiteral("chkTHYE"));
    chkBTYE->setObjectName(QStringLiteral("chkBTYE"));
    // The refund amounts are read-only because they are filled only from the check boxes, through
    // chkTHYJClick, chkTHYEClick and chkBTYEClick.
    edtTHYJ->setReadOnly(true);
    edtTHYE->setReadOnly(true);
    FitToText(edtOpenTime, QStringLiteral("0000-00-00 00:00:00"));

    QGroupBox* card = FieldGroup(this, QStringLiteral("卡基本信息"),
                                 {{"人员编号：", edtrybh}, {"人员姓名：", edtryxm}, {"卡    号：", edtrfkh},
                                  {"部门名称：", edtbmmc}, {"卡 状 态：", edtrfzt}, {"现金余额：", edtrfye},
                                  {"开户押金：", edtyj}, {"卡 级 别：", edtLeave}, {"补贴余额：", edtBTYE},
                                  {"开户日期：", edtOpenTime}, {"卡 类 型：", edtCardType}, {"剩余次数：", edtSurCnt}});
    auto* refunds = new QGroupBox(QStringLiteral("注销信息"), this);
    auto* refundGrid = new QGridLayout(refunds);
    refundGrid->addWidget(chkTHYJ, 0, 0);
    refundGrid->addWidget(edtTHYJ, 0, 1);
    refundGrid->addWidget(chkTHYE, 1, 0);
    refundGrid->addWidget(edtTHYE, 1, 1);
    refundGrid->addWidget(chkBTYE, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnReadCard, btnCancel, btnNoCardCancel, btnzdkh}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(card);
    layout->addWidget(refunds);
    layout->addLayout(buttons);

    // `toggled` also fires on setChecked from code, which is why reset and the handlers block
    // these signals wherever a handler must not run.
    connect(chkTHYJ, &QCheckBox::toggled, this, [this] { chkTHYJClick(); });
    connect(chkTHYE, &QCheckBox::toggled, this, [this] { chkTHYEClick(); });
    connect(chkBTYE, &QCheckBox::toggled, this, [this] { chkBTYEClick(); });
    // A DbError thrown by these actions, such as a failed store of a cancellation without a card,
    // is shown to the operator through ShowingDbErrors.
    connect(btnReadCard, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnReadCardClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnCancelClick(); }); });
    connect(btnNoCardCancel, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnNoCardCancelClick(); }); });
    connect(btnzdkh, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMzx, OnClose::Free);
    // FormShow runs after the connections, so the deposit box that applyState checks already fills
    // edtTHYJ through chkTHYJClick.
    ShowingDbErrors([this] { FormShow(); });
}

tFRmzx* tFRmzx::CreateForAccount(QWidget* owner, qint64 ryid, AccountSelection& list)
{
    return new tFRmzx(owner, ryid, list);
}

// The signal blockers keep ClearInputs from running the box handlers, which would write amounts
// into the cleared fields. Afterwards only the card read is enabled. cardRead_ = 0 marks that no
// card has been read, since a successful read always sets a nonzero number.
void tFRmzx::reset()
{
    const QSignalBlocker blockDeposit(chkTHYJ), blockBalance(chkTHYE), blockSubsidy(chkBTYE);
    ClearInputs(this);
    edtTHYJ->setText(QStringLiteral("0"));
    edtTHYE->setText(QStringLiteral("0"));
    btnReadCard->setEnabled(true);
    btnCancel->setEnabled(false);
    btnNoCardCancel->setEnabled(false);
    chkBTYE->setEnabled(false);
    chkTHYE->setEnabled(true);
    cardRead_ = 0;
}

// If no row has this `ryid`, the form stays cleared with both cancel buttons disabled. `shown_` is
// the snapshot that a cancellation without a card compares against. Because the balance box is
// unchecked after reset, chkTHYEClick sets the balance refund to 0 here.
void tFRmzx::FormShow()
{
    reset();
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("SELECT * FROM ryxx WHERE ryid = ?"), true, {ryid_});
    if (!account.next()) return;
    shown_ = AccountNowOf(account);
    counter_ = shown_.counter;
    showAccount(account);
    edtSurCnt->setText(QString::number(account.value(QStringLiteral("SurCnt")).toInt()));
    edtrfye->setText(MoneyValue(account, QStringLiteral("rfye")).ToText());
    edtBTYE->setText(MoneyValue(account, QStringLiteral("Mrfye")).ToText());
    applyState(account.value(QStringLiteral("rfzt")).toInt(), false);
    chkTHYE->setEnabled(!countCard_);
    chkTHYEClick();
}

// The account's own fields, from the database.
void tFRmzx::showAccount(const QSqlQuery& account)
{
    // countCard_ is set here first because both callers read it after this call.
    countCard_ = IsCountCard(TextValue(account, QStringLiteral("CardType")));
    edtrybh->setText(TextValue(account, QStringLiteral("rybh")));
    edtryxm->setText(TextValue(account, QStringLiteral("ryxm")));
    edtrfkh->setText(TextValue(account, QStringLiteral("rfkh")));
    edtbmmc->setText(TextValue(account, QStringLiteral("bmmc")));
    edtCardType->setText(TextValue(account, QStringLiteral("CardType")));
    edtLeave->setText(TextValue(account, QStringLiteral("UserGB")));
    edtyj->setText(MoneyValue(account, QStringLiteral("yj")).ToText());
    edtOpenTime->setText(DateTimeText(DateTimeFromSql(account.value(QStringLiteral("khrq")))));
}

// The state text and the buttons, when the form shows and after a card read.
void tFRmzx::applyState(int state, bool afterCardRead)
{
    // Normal: 正常卡, and cancel is enabled only after a card read. Lost: 挂失卡, with the no-card
    // cancel always enabled and cancel only after a read. LossPending: both buttons only after a
    // read. UnlockPending after a read, and unknown states: no text and no buttons.
    QString text;
    bool cancel = false, noCard = false;
    switch (CardState(state)) {
    case CardState::NotSubmitted: text = QStringLiteral("注销卡"); break;
    case CardState::Normal: text = QStringLiteral("正常卡"); cancel = afterCardRead; break;
    case CardState::UnlockPending: text = afterCardRead ? QString() : QStringLiteral("解挂未完全"); break;
    case CardState::Lost: text = QStringLiteral("挂失卡"); cancel = afterCardRead; noCard = true; break;
    case CardState::LossPending:
        text = afterCardRead ? QStringLiteral("挂失卡") : QStringLiteral("挂失未完全");
        cancel = noCard = afterCardRead;
        break;
    default: break;
    }
    edtrfzt->setText(text);
    btnCancel->setEnabled(cancel);
    btnNoCardCancel->setEnabled(noCard);
    // The deposit refund is preselected whenever cancel is offered, and for a Lost account at show
    // time, where only the no-card cancel is offered.
    if (cancel || (state == int(CardState::Lost) && !afterCardRead)) chkTHYJ->setChecked(true);
}

void tFRmzx::chkTHYJClick()
{
    // The deposit refund is all of the deposit shown or nothing; it cannot be a part of it.
    edtTHYJ->setText(chkTHYJ->isChecked() ? edtyj->text() : QStringLiteral("0"));
}

// Turning the balance refund off also unchecks and disables the subsidy box without running its
// handler, so the subsidy is refunded only together with the balance.
void tFRmzx::chkTHYEClick()
{
    if (!chkTHYE->isChecked()) {
        edtTHYE->setText(QStringLiteral("0"));
        const QSignalBlocker block(chkBTYE);
        chkBTYE->setChecked(false);
        chkBTYE->setEnabled(false);
        return;
    }
    chkBTYE->setEnabled(true);
    chkBTYEClick();
}

// For a cash balance of 12.50 and a subsidy of 3.00, the refund is 15.50 with the subsidy box
// checked and 12.50 without it.
void tFRmzx::chkBTYEClick()
{
    if (!chkTHYE->isChecked()) return;
    const Money cash = AmountOf(edtrfye);
    edtTHYE->setText((chkBTYE->isChecked() ? cash + AmountOf(edtBTYE) : cash).ToText());
}

void tFRmzx::btnReadCardClick()
{
    // The reset comes first so that a failed read leaves neither an earlier card's state nor an
    // enabled cancel button.
    reset();
    const QByteArray key = FRMfuncpub().CardPassword.toLatin1();
    if (SetMacPW(ReaderPort(), ReaderBaud(), key.constData()) != 1) {
        ShowError(QStringLiteral("设置读写器密码失败，读卡信息失败"));
        return;
    }
    const CardReading card = ReadCard();
    if (!card.ok) {
        ShowError(QStringLiteral("读卡信息失败"));
        return;
    }
    // Card number 0 is a blank card, which names no account.
    if (card.cardNo == 0) {
        ShowInfo(QStringLiteral("该卡无信息"));
        return;
    }
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("SELECT * FROM ryxx WHERE rfkh = ?"), true, {CardNoText(card.cardNo)});
    if (!account.next()) {
        ShowWarning(QStringLiteral("数据库中无此人员"));
        return;
    }
    // The serial number tells this card from any other once it has been wiped.
    const std::optional<QByteArray> serial = ReadSerial();
    if (!serial) {
        ShowError(QStringLiteral("读卡信息失败"));
        return;
    }
    serial_ = *serial;
    shown_ = AccountNowOf(account);
    // From here on the form acts on the card's account, which may differ from the one the form was
    // opened for.
    ryid_ = account.value(QStringLiteral("ryid")).toLongLong();
    cardRead_ = card.cardNo;
    cardWiped_ = false;
    // A counter that stayed behind on the card never reuses one the database recorded.
    counter_ = std::max(card.counter, account.value(QStringLiteral("LssjCount")).toInt());
    showAccount(account);
    // For a count card, `cash` is shown as the remaining count and the cash balance as 0;
    // otherwise it is converted from fen.
    edtSurCnt->setText(countCard_ ? QString::number(card.cash) : QStringLiteral("0"));
    edtrfye->setText(countCard_ ? QStringLiteral("0") : Money::FromFen(card.cash).ToText());
    edtBTYE->setText(Money::FromFen(card.subsidy).ToText());
    applyState(account.value(QStringLiteral("rfzt")).toInt(), true);
    {
        const QSignalBlocker block(chkBTYE);
        chkBTYE->setChecked(false);
    }
    chkTHYE->setEnabled(!countCard_);
    // A count card gets no balance refund. The explicit call below also covers the case where
    // setChecked changes nothing and so fires no `toggled`.
    chkTHYE->setChecked(!countCard_);
    chkTHYEClick();
}

// Wipes the card on the reader when it is the card read. A wipe that fails after blanking
// the header leaves a card that names no account: the wipe counts as done. False after
// telling the operator.
bool tFRmzx::wipeCardRead()
{
    const CardReading card = ReadCard();
    if (!card.ok) {
        ShowError(QStringLiteral("读卡信息失败"));
        return false;
    }
    // A card wiped by an earlier attempt, or whose wipe may have taken effect, reads blank:
    // only the card read, known by its serial number, is taken for it.
    if (cardWiped_ && card.cardNo == 0) {
        const std::optional<QByteArray> serial = ReadSerial();
        if (!serial) {
            ShowError(QStringLiteral("读卡信息失败"));
            return false;
        }
        if (*serial == serial_) return true;
        ShowError(QStringLiteral("该卡不是待注销人员卡片，操作不允许"), kWarning);
        return false;
    }
    // Any card other than the one read is refused, blank ones included while no wipe has been
    // attempted.
    if (card.cardNo != cardRead_) {
        ShowError(QStringLiteral("该卡不是待注销人员卡片，操作不允许"), kWarning);
        return false;
    }
    if (ClearCard(ReaderPort(), ReaderBaud()) == 1) return true;
    // After a reported failure the card is read again, and a blank card means the wipe took effect
    // anyway.
    const CardReading after = ReadCard();
    if (after.ok && after.cardNo == 0) return true;
    // Whether the header was blanked is not known: a blank card later is the card read.
    cardWiped_ = !after.ok;
    ShowError(QStringLiteral("注销卡失败"), kWarning);
    return false;
}

// The cancellation row, the refund rows (one timestamp with it), the account and the log
// line, in one transaction. The account must still be as checked before the card write (or,
// without a card, as the form showed it): a change made meanwhile by another workstation
// fails it.
void tFRmzx::recordCancellation(const QString& logText, const QString& condition, const SqlValues& conditionValues,
                                const CardOperation* operation)
{
    const bool balance = chkTHYE->isChecked();
    const bool deposit = chkTHYJ->isChecked();
    // An unchecked box refunds nothing, whatever its field shows.
    const Money balanceAmount = balance ? AmountOf(edtTHYE) : Money();
    const Money depositAmount = deposit ? AmountOf(edtTHYJ) : Money();
    const QString cardNo = edtrfkh->text().trimmed();
    const QDateTime time = now();
    // Each refund takes the next counter. When they would pass the card's 16 bits (a card at
    // its counter's end), the refunds record no card change, as the wiped card keeps no
    // counter, and carry 0; the account keeps its counter.
    const int refunds = (balanceAmount > Money() ? 1 : 0) + (depositAmount > Money() ? 1 : 0);
    // For example, counter_ 5 with both refunds gives the balance refund 6 and the deposit refund
    // 7, and the account stores LssjCount 7. When the counter does not fit, `counter` stays
    // counter_.
    const bool counted = CardCounter::Fits(std::int64_t(counter_) + refunds);
    int counter = counter_;
    Transaction transaction;
    if (operation) operation->MarkStored();
    ExecCommand(QStringLiteral("INSERT INTO zx (rfkh, ryxm, thye, thyj, zxsj) VALUES (?, ?, ?, ?, ?)"),
                {cardNo, edtryxm->text().trimmed(), balanceAmount, depositAmount, time});
    // A zero or negative amount gives no row and takes no counter. A stored amount is negative,
    // and a failed insert throws before Commit is reached.
    const auto refund = [&](const QString& kind, Money amount) {
        if (amount <= Money()) return;
        LssjRow row;
        row.cardNo = cardNo;
        row.operatorName = FRMfuncpub().OperatorName;
        row.group = TransactionGroup::Subtract;
        row.kind = kind;
        if (counted) row.counter = counter = CardCounter::Next(counter);
        row.time = time;
        row.amount = -amount;
        if (!InsertLssj(row)) throw DbError(kind + QStringLiteral("记录保存失败"));
    };
    refund(TransactionKind::BalanceRefund, balanceAmount);
    refund(TransactionKind::DepositRefund, depositAmount);
    QString set = QStringLiteral("rfzt = ?, LssjCount = ?");
    // Only the refunded balances are zeroed; the subsidy balance is zeroed only together with the
    // balance refund.
    if (deposit) set += QStringLiteral(", yj = 0");
    if (balance) set += QStringLiteral(", rfye = 0");
    if (chkBTYE->isChecked()) set += QStringLiteral(", Mrfye = 0");
    const int changed = ExecCommand(QStringLiteral("UPDATE ryxx SET %1 WHERE %2").arg(set, condition),
                                    SqlValues{int(CardState::Cancelled), counter} + conditionValues);
    // The condition from cancel matches only the account as checked. If no row, or more than one,
    // is changed, the whole cancellation fails.
    if (changed != 1) throw DbError(kAccountChangedElsewhere);
    WriteLog(logText, QString::fromUtf8(kLogAccount));
    transaction.Commit();
    // counter_ moves on only after the commit, so a failure report still gives the counter held
    // before.
    counter_ = counter;
}

bool tFRmzx::cancel(bool withCard)
{
    const QString cardNo = edtrfkh->text().trimmed();
    const QString logText = cardNo + (withCard ? QStringLiteral("(注销成功)") : QStringLiteral("(无卡注销账户成功)"));
    // The account as it is now. With the card, the refunds come from the card: its number and
    // a state that may be cancelled are checked. Without it they come from the account row,
    // which must be as the form showed it.
    const std::optional<AccountNow> account = ReadAccountNow(ryid_);
    if (withCard && (!account || account->cardNo != cardNo || !IsCancellable(account->state))) {
        ShowWarning(kAccountChangedReadAgain);
        return false;
    }
    // For a cancellation without a card, every value of the row must equal the snapshot taken when
    // the form showed or the card was last read.
    if (!withCard && (!account || *account != shown_)) {
        ShowWarning(kAccountChangedElsewhere);
        return false;
    }
    const QString condition = withCard ? CardCondition() : BalancesCondition();
    const SqlValues conditionValues = withCard ? CardConditionValues(ryid_, cardNo, account->state)
                                               : BalancesConditionValues(ryid_, shown_);
    std::optional<CardOperation> operation;
    if (withCard) {
        // The account is held while its card may be wiped part of the way: another
        // workstation's card write on it is refused before its card. A change stored before the
        // hold (a replacement onto a new number) is seen once the hold is committed.
        const int stateRead = account->state;
        // The check passes, by returning an empty text, only while the card number and state are
        // those read just before the hold.
        const auto accountAsRead = [this, cardNo, stateRead] {
            const std::optional<AccountNow> now = ReadAccountNow(ryid_);
            return now && now->cardNo == cardNo && now->state == stateRead ? QString() : kAccountChangedReadAgain;
        };
        const QString kind = QStringLiteral("注销");
        operation.emplace(CancellationFailureLine(cardNo, edtTHYE->text().trimmed(), edtTHYJ->text().trimmed(), counter_), kind,
                          cardNo, ryid_, CardOperation::NoNumber(accountAsRead));
        // Nothing is wiped or stored when the hold cannot be begun.
        if (!operation->Begun()) return false;
    }
    // The card is wiped before anything is stored, so a failed wipe leaves the database untouched.
    if (withCard && !wipeCardRead()) return false;
    // From here on a card that reads blank on a retry is accepted by its serial number, because
    // the wipe has already been done.
    cardWiped_ = withCard;
    try {
        recordCancellation(logText, condition, conditionValues, withCard ? &*operation : nullptr);
    } catch (const DbError& error) {
        // Without a card nothing was wiped, so the error goes to the button's ShowingDbErrors.
        // With a card, the wiped card is reported as a cancellation failure and the form stays
        // open.
        if (!withCard) throw;
        qWarning("cancellation of %s not stored: %s", qUtf8Printable(cardNo), qUtf8Printable(error.Message()));
        ReportCancellationFailure(cardNo, edtTHYE->text().trimmed(), edtTHYJ->text().trimmed(), counter_, &operation->Journal());
        return false;
    }
    cardWiped_ = false;
    // The account list is told about the change only after a successful commit.
    list_.AccountChanged(ryid_);
    return true;
}

void tFRmzx::btnCancelClick()
{
    if (!AskYesNo(QStringLiteral("是否对该账户进行注销?"), QStringLiteral("询问"))) return;
    if (!cancel(true)) return;
    ShowInfo(QStringLiteral("注销卡成功"), kInfo);
    // The receipt is printed only after a successful cancellation with the card, and before the
    // form closes.
    printReceipt();
    close();
}

void tFRmzx::btnNoCardCancelClick()
{
    if (!AskYesNo(QStringLiteral("是否对该账户进行无卡注销?"), QStringLiteral("询问"))) return;
    // Empty refund fields are shown as 0 before the cancellation without a card.
    for (QLineEdit* amount : {edtTHYE, edtTHYJ})
        if (amount->text().trimmed().isEmpty()) amount->setText(QStringLiteral("0"));
    if (!cancel(false)) return;
    ShowInfo(QStringLiteral("无卡注销账户成功"), kInfo);
    close();
}

// The receipt prints the refund fields as shown and the time of printing, which may differ from
// the zxsj that was stored.
void tFRmzx::printReceipt() const
{
    const TFRMfuncpub& shared = FRMfuncpub();
    PrintReceipt(CancellationReceiptReport({shared.CompanyName, edtrfkh->text().trimmed(), edtryxm->text().trimmed(),
                                            edtrybh->text().trimmed(), edtTHYE->text(), edtTHYJ->text(), shared.OperatorName,
                                            DateTimeText(now())}));
}

// Laid out as the money receipt: the person's lines, the two refunds under the heads of kind
// and amount, the operator and the time.
TableReport CancellationReceiptReport(const CancellationReceipt& receipt)
{
    // The band's lines are placed at fixed positions, in the order of the money receipt, and the
    // report is named "prprt1".
    ReceiptBand band;
    band.title(receipt.company)
        .centred(8.4, QStringLiteral("销卡票据"))
        .font(QStringLiteral("宋体"), 11, true)
        .personLine(15.0, QStringLiteral("卡    号："), receipt.cardNo)
        .personLine(20.6, QStringLiteral("姓    名："), receipt.name)
        .personLine(26.4, QStringLiteral("人员编号："), receipt.personNo)
        .dashedLine(32.8)
        .amountLine(35.4, QStringLiteral("收款项目"), QStringLiteral("金额（元）"))
        .amountLine(42.0, QStringLiteral("退还余额"), receipt.balance)
        .amountLine(48.0, QStringLiteral("退还押金"), receipt.deposit)
        .dashedLine(54.4)
        .operatorAndTime(58.9, receipt.operatorName, 65.7, receipt.time)
        .centred(76.1, QStringLiteral("欢 迎 光 临"))
        .size(11);
    return band.report(QStringLiteral("prprt1"), QStringLiteral("销卡票据"));
}

void OpenCardCancellation(QWidget* owner, AccountSelection& list)
{
    // The form opens only for the list's current account, modal, and not while another form is
    // open in FRMzx.
    if (!list.HasCurrentAccount()) {
        ShowWarning(QStringLiteral("无可注销帐户"));
        return;
    }
    if (FRMzx) return;
    FRMzx = tFRmzx::CreateForAccount(owner, list.CurrentAccountId(), list);
    formdetail::show(FRMzx.data(), Showing::Modal);
}
