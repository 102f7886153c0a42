/*
 * Runs the personal deposit dialog: reading a card fills the account fields from ryxx and, when
 * the card's state allows money operations, enables the kind list, the amount and submission.
 * Submitting has checkInput settle an Operation. submit then reads the card again, checks the
 * balance limits, the account as it is now and the card counter, clears an outdated subsidy when
 * BtInfo asks for it, and writes the card. recordOperation stores the lssj row, the log line and
 * the new balance in one transaction. CardCounter and accountState_ are set in submit and read by
 * the later steps, so those steps only follow it. After a failed write, confirmCardWrite reads the
 * purse back; requireNewReading empties the card number so nothing more is submitted until the
 * card is read again.
 */
#include "accounts/grzjk.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <cstring>

#include "accounts/accountguard.h"
#include "accounts/cardjournal.h"
#include "accounts/cardwritefailure.h"
#include "accounts/formparts.h"
#include "accounts/moneyreceipt.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/records.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/formfill.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "ui/reportstamp.h"

// Holds the open dialog; OpenPersonalDeposit opens one only while this slot is empty.
FormSlot<TFRMgrzjk> FRMgrzjk;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kWarning = QStringLiteral("警告");
const QString kFailed = QStringLiteral("增减款失败");

// Picks the subsidy purse for company subsidy and subsidy deduction, and for a wrong-charge refund
// only when its refund way is kRefundToSubsidy; every other kind works on the cash purse, which
// holds counts on a counting card.
bool IsSubsidyKind(const QString& kind, const QString& refundWay)
{
    using namespace TransactionKind;
    return kind == CompanySubsidy || kind == SubsidyDeduction ||
           (kind == WrongChargeRefund && refundWay == kRefundToSubsidy);
}


}  // namespace

// What one submission does, settled by the checks.
struct TFRMgrzjk::Operation {
    QString kind;
    QString refundWay;
    QString direction;      // "增款" or "减款"
    int terminal = 0;       // 因错退还: the terminal that charged wrongly
    bool countCard = false;
    // Set from IsSubsidyKind; decides which purse submit checks, whether writeCard calls AddButie
    // or AddMoney, and whether recordOperation updates Mrfye.
    bool subsidyPurse = false;
    Money amount;           // Q: yuan, or counts on a counting card
    Money fee;              // 充次交费: the fee paid
    // Filled in submit only after the range checks, then passed to writeCard as the card's own
    // units.
    int cardAmount = 0;     // fen, or counts
    // Computed in submit from the purse on the card read at submission; clearOldSubsidy replaces
    // it with the amount once the old subsidy is gone.
    Money balanceAfter;     // R
    QString cardNo;
    bool logged = true;     // the automatic subsidy clearing writes no log row
};

TFRMgrzjk::TFRMgrzjk(QWidget* owner)
    : QDialog(owner),
      edtrybh(ShownEdit(this, "edtrybh")),
      edtryxm(ShownEdit(this, "edtryxm")),
      edtrfkh(ShownEdit(this, "edtrfkh")),
      edtDepart(ShownEdit(this, "edtDepart")),
      edtCardType(ShownEdit(this, "edtCardType")),
      edtLeave(ShownEdit(this, "edtLeave")),
      edtSurCnt(ShownEdit(this, "edtSurCnt")),
      edtrfye(ShownEdit(this, "edtrfye")),
      edtMrfye(ShownEdit(this, "edtMrfye")),
      edtrfzt(ShownEdit(this, "edtrfzt")),
      cbxffs(new QComboBox(this)),
      lblZJInfo(new QLabel(QStringLiteral("增减金额："), this)),
      edtje(new QLineEdit(this)),
      lbl7(new QLabel(QStringLiteral("返还方式："), this)),
      cbb1(new QComboBox(this)),
      lbljh(new QLabel(QStringLiteral("错扣机号："), this)),
      edtjh(new QLineEdit(this)),
      edtAddCnt(new QLineEdit(this)),
      lbl6(new QLabel(QStringLiteral("次"), this)),
      btnReadCard(new QPushButton(QStringLiteral("读卡(F4)"), this)),
      btnSub(new QPushButton(QStringLiteral("提交(F5)"), this)),
      btnExit(new QPushButton(QStringLiteral("离开(F8)"), this))
{
    setObjectName(QStringLiteral("FRMgrzjk"));
    setWindowTitle(QStringLiteral("个人增减款"));
    const std::pair<QWidget*, const char*> names[] = {
        {cbxffs, "cbxffs"}, {edtje, "edtje"}, {cbb1, "cbb1"}, {edtjh, "edtjh"}, {edtAddCnt, "edtAddCnt"},
        {lbl7, "lbl7"}, {lbljh, "lbljh"}, {lbl6, "lbl6"}, {lblZJInfo, "lblZJInfo"}, {btnReadCard, "btnReadCard"},
        {btnSub, "btnSub"}, {btnExit, "btnExit"},
    };
    for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));
    // Without auto-default a focused button does not become the dialog's default, so Enter does
    // not click it.
    for (QPushButton* button : {btnReadCard, btnSub, btnExit}) button->setAutoDefault(false);

    // The keys each input takes: digits and "." for the amount, digits for the others.
    edtje->setMaxLength(9);
    // The pattern lets several dots through, so the text is still parsed by ParseOperatorAmount in
    // checkInput.
    edtje->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtje));
    // Two digits bound the terminal number to 0–99, and three bound the counts to 0–999.
    edtjh->setMaxLength(2);
    edtAddCnt->setMaxLength(3);
    for (QLineEdit* edit : {edtjh, edtAddCnt})
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));

    auto* person = new QGroupBox(QStringLiteral("人员信息"), this);
    auto* account = new QGridLayout(person);
    // Each row: label, field and its unit on the left, the same on the right.
    const auto row = [&](int r, const QString& left, QWidget* l, const QString& leftUnit, const QString& right, QWidget* rr,
                         const QString& rightUnit) {
        account->addWidget(new QLabel(left, person), r, 0);
        account->addWidget(l, r, 1);
        // An empty unit leaves column 2 or 5 empty instead of adding a blank label.
        if (!leftUnit.isEmpty()) account->addWidget(new QLabel(leftUnit, person), r, 2);
        account->addWidget(new QLabel(right, person), r, 3);
        account->addWidget(rr, r, 4);
        if (!rightUnit.isEmpty()) account->addWidget(new QLabel(rightUnit, person), r, 5);
    };
    const QString yuan = QStringLiteral("元");
    row(0, QStringLiteral("人员编号："), edtrybh, {}, QStringLiteral("人员姓名："), edtryxm, {});
    row(1, QStringLiteral("卡    号："), edtrfkh, {}, QStringLiteral("部门名称："), edtDepart, {});
    row(2, QStringLiteral("卡 类 型："), edtCardType, {}, QStringLiteral("卡 级 别："), edtLeave, {});
    row(3, QStringLiteral("剩余次数："), edtSurCnt, QStringLiteral("次"), QStringLiteral("现金余额："), edtrfye, yuan);
    row(4, QStringLiteral("补贴余额："), edtMrfye, yuan, QStringLiteral("卡 状 态："), edtrfzt, {});

    auto* operation = new QGridLayout;
    operation->addWidget(new QLabel(QStringLiteral("增减方式："), this), 0, 0);
    operation->addWidget(cbxffs, 0, 1);
    operation->addWidget(lblZJInfo, 1, 0);
    operation->addWidget(edtje, 1, 1);
    operation->addWidget(new QLabel(QStringLiteral("元"), this), 1, 2);
    // lbljh captions the edit beside it: "充值次数：" edtAddCnt on a counting card, "错扣机号："
    // edtjh for 因错退还 on a money card. Both edits take the same place; a card shows one.
    operation->addWidget(lbljh, 1, 3);
    operation->addWidget(edtAddCnt, 1, 4);
    // Added after edtAddCnt in the same cell; which of the two shows is decided by prepareForState
    // and cbxffsSelect.
    operation->addWidget(edtjh, 1, 4);
    operation->addWidget(lbl6, 1, 5);
    operation->addWidget(lbl7, 2, 0);
    operation->addWidget(cbb1, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnReadCard, btnSub, btnExit}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(person);
    layout->addLayout(operation);
    layout->addLayout(buttons);

    BindKey(this, Qt::Key_F4, btnReadCard);
    BindKey(this, Qt::Key_F5, btnSub);
    BindKey(this, Qt::Key_F8, btnExit);
    EnterMovesFocus(this);
    connect(btnReadCard, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnReadCardClick(); }); });
    connect(btnSub, &QPushButton::clicked, this, [this] {
        // When ShowingDbErrors reports false, the button comes back only while a card number is
        // still shown, so a failure that called requireNewReading keeps it off.
        if (!ShowingDbErrors([this] { btnSubClick(); })) btnSub->setEnabled(!edtrfkh->text().trimmed().isEmpty());
    });
    connect(btnExit, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    connect(cbxffs, &QComboBox::activated, this, Guarded([this] { cbxffsSelect(); }));
    ReleaseOnClose(this, FRMgrzjk, OnClose::Free);
    // Submission stays off until a card is read and its state allows money operations.
    btnSub->setEnabled(false);
    FormShow();
}

void TFRMgrzjk::FormShow()
{
    ClearInputs(this);
    cbb1->addItems({kRefundToCash, kRefundToSubsidy});
    cbb1->setCurrentIndex(0);
    for (QWidget* hidden : std::initializer_list<QWidget*>{lbl7, cbb1, lbljh, edtjh, lbl6, edtAddCnt}) hidden->hide();
    // Restores the caption that prepareForState changes to 充值次数 for counting cards.
    lbljh->setText(QStringLiteral("错扣机号："));
    btnSub->setEnabled(false);
    edtje->setEnabled(false);
    cbxffs->setEnabled(false);
}

void TFRMgrzjk::btnReadCardClick()
{
    // Reset first, so a failed read leaves neither the previous account's fields nor an enabled
    // submit button.
    FormShow();
    btnReadCard->setEnabled(false);
    // Re-enables the read button on every return, the failures included.
    const auto enableAgain = qScopeGuard([this] { btnReadCard->setEnabled(true); });
    const QByteArray key = FRMfuncpub().CardPassword.toLatin1();
    // The reader must accept the card password before a read; any reply other than 1 is a failure.
    if (SetMacPW(ReaderPort(), ReaderBaud(), key.constData()) != 1) {
        ShowError(QStringLiteral("设置读写器密码失败，读卡信息失败"), kPrompt);
        return;
    }
    CardReading card;
    if (ReadCardBasic(ReaderPort(), ReaderBaud(), &card.cardNo, &card.cash, &card.subsidy, &card.counter) != 1) {
        ShowError(QStringLiteral("读卡信息失败"), kPrompt);
        return;
    }
    showAccount(card.cardNo, card);
}

void TFRMgrzjk::showAccount(int cardNo, const CardReading& card)
{
    QSqlQuery query = NewDMQuery();
    // A blank card reads as 0, which names no account.
    if (cardNo > 0) RunSQL(query, QStringLiteral("SELECT * FROM ryxx WHERE rfkh = ?"), true, {CardNoText(cardNo)});
    // With cardNo of 0 or less the query is never run, and the short-circuit keeps next() from
    // being called on it.
    if (cardNo <= 0 || !query.next()) {
        ShowWarning(QStringLiteral("数据库中无此卡信息"));
        return;
    }
    PersonId = query.value(QStringLiteral("ryid")).toInt();
    CardKind = TextValue(query, QStringLiteral("CardType"));
    edtrybh->setText(TextValue(query, QStringLiteral("rybh")));
    edtryxm->setText(TextValue(query, QStringLiteral("ryxm")));
    edtrfkh->setText(CardNoText(cardNo));
    edtDepart->setText(TextValue(query, QStringLiteral("bmmc")));
    edtCardType->setText(CardKind);
    edtLeave->setText(TextValue(query, QStringLiteral("UserGB")));
    // On a counting card the purse read as cash holds counts, shown as a whole number; otherwise
    // it is fen, so 12345 fen shows as 123.45 yuan.
    if (IsCountCard(CardKind)) {
        edtSurCnt->setText(QString::number(card.cash));
        edtrfye->setText(QStringLiteral("0"));
    } else {
        edtSurCnt->setText(QStringLiteral("0"));
        edtrfye->setText(Money::FromFen(card.cash).ToText());
    }
    edtMrfye->setText(Money::FromFen(card.subsidy).ToText());
    const int state = query.value(QStringLiteral("rfzt")).toInt();
    edtrfzt->setText(CardStateText(state));
    // Called only after the fields are filled; a state that forbids money operations leaves the
    // inputs disabled as FormShow left them.
    prepareForState(state);
}

void TFRMgrzjk::prepareForState(int state)
{
    if (!AllowsMoneyOperations(state)) return;
    edtje->setEnabled(true);
    cbxffs->clear();
    // A counting card offers the single kind CountPayment, fixed; edtje then takes the fee and
    // edtAddCnt the counts.
    if (IsCountCard(CardKind)) {
        cbxffs->addItem(TransactionKind::CountPayment);
        cbxffs->setEnabled(false);
        lblZJInfo->setText(QStringLiteral("充次交费："));
        lbljh->setText(QStringLiteral("充值次数："));
        lbljh->show();
        lbl6->show();
        edtAddCnt->show();
    } else {
        lblZJInfo->setText(QStringLiteral("增减金额："));
        QStringList kinds;
        FillDepositKinds(kinds, false);
        cbxffs->addItems(kinds);
        cbxffs->setEnabled(true);
    }
    cbxffs->setCurrentIndex(0);
    btnSub->setEnabled(true);
    edtje->setFocus();
}

// Connected to activated, so it runs on the operator's choice and not on index changes made in
// code; it also restores the shared caption to 错扣机号.
void TFRMgrzjk::cbxffsSelect()
{
    const bool refund = cbxffs->currentText() == TransactionKind::WrongChargeRefund;
    lbljh->setText(QStringLiteral("错扣机号："));
    for (QWidget* widget : std::initializer_list<QWidget*>{lbl7, cbb1, lbljh, edtjh}) widget->setVisible(refund);
}

std::optional<TFRMgrzjk::Operation> TFRMgrzjk::checkInput()
{
    // Each refusal warns, moves focus to the input at fault and yields nullopt to the caller.
    const auto refuse = [](const QString& text, QWidget* focus) {
        ShowWarning(text);
        if (focus) focus->setFocus();
        return std::nullopt;
    };
    Operation op;
    op.kind = cbxffs->currentText().trimmed();
    op.cardNo = edtrfkh->text().trimmed();
    op.countCard = IsCountCard(CardKind);
    if (op.kind.isEmpty()) return refuse(QStringLiteral("增减方式不能为空"), cbxffs);
    // Counts are required and must not be 0; an empty fee becomes 0, so the amount check passes
    // and the zero-fee question is asked instead.
    if (op.kind == TransactionKind::CountPayment) {
        if (edtAddCnt->text().trimmed().isEmpty()) return refuse(QStringLiteral("充值次数不能为空"), edtAddCnt);
        if (edtAddCnt->text().trimmed().toInt() == 0) return refuse(QStringLiteral("充值次数不能为0次"), edtAddCnt);
        if (edtje->text().trimmed().isEmpty()) edtje->setText(QStringLiteral("0"));
    }
    if (edtje->text().trimmed().isEmpty()) return refuse(QStringLiteral("增减金额不能为空"), edtje);
    // Turned into card units only once the balance range is checked (submit).
    const std::optional<Money> typed = ParseOperatorAmount(edtje->text());
    if (!typed) return refuse(QStringLiteral("增减金额格式错误"), edtje);
    // Answering no cancels without a further message.
    if (op.kind == TransactionKind::CountPayment && typed->IsZero() &&
        !AskYesNo(QStringLiteral("当前充次交费金额为0 元，是否继续?"), QStringLiteral("询问")))
        return std::nullopt;
    if (op.kind == TransactionKind::WrongChargeRefund) {
        if (cbb1->currentText().trimmed().isEmpty()) return refuse(QStringLiteral("返还方式不能为空"), cbb1);
        if (edtjh->text().trimmed().isEmpty()) return refuse(QStringLiteral("因错退还机号不能为空"), edtjh);
        op.refundWay = cbb1->currentText().trimmed();
        op.terminal = edtjh->text().trimmed().toInt();
    }
    // On a counting card amount holds the counts as whole yuan (3 counts become 3.00) and fee
    // holds the typed money; otherwise amount is the typed money.
    if (op.countCard) {
        op.amount = Money::FromYuan(edtAddCnt->text().trimmed().toInt());
        op.fee = *typed;
    } else {
        op.amount = *typed;
    }
    op.subsidyPurse = IsSubsidyKind(op.kind, op.refundWay);
    // zjlb tells whether the kind adds or subtracts; a kind missing there, or one with any other
    // value, is refused below as a configuration error.
    op.direction = QueryScalar(QStringLiteral("select lb from zjlb where name = ?"), {op.kind});
    // A company subsidy writes the date of the current subsidy onto the card.
    if (!TransactionGroup::IsDirection(op.direction) ||
        (op.kind == TransactionKind::CompanySubsidy &&
         IsQueryEmpty(QStringLiteral("SELECT btDate FROM BtInfo WHERE btDate IS NOT NULL")))) {
        ShowError(QStringLiteral("系统配置文件出错，请联系开发人员"), kWarning);
        return std::nullopt;
    }
    return op;
}

void TFRMgrzjk::btnSubClick()
{
    if (edtrfkh->text().trimmed().isEmpty()) {
        btnSub->setEnabled(false);
        ShowWarning(QStringLiteral("请读取用户卡"));
        return;
    }
    // Off during the submission, so a second click cannot start another card write.
    btnSub->setEnabled(false);
    std::optional<Operation> op = checkInput();
    if (!op || !submit(*op)) {
        // After a failure that followed a card write the card must be read again.
        btnSub->setEnabled(!edtrfkh->text().trimmed().isEmpty());
        return;
    }
    // The message names the purse changed: subsidy, counts on a counting card, or cash.
    ShowInfo(op->subsidyPurse ? QStringLiteral("操作成功，当前补贴余额：%1元").arg(op->balanceAfter.ToText())
             : op->countCard  ? QStringLiteral("操作成功，当前卡内次数：%1次").arg(op->balanceAfter.ToText())
                              : QStringLiteral("操作成功，当前现金余额：%1元").arg(op->balanceAfter.ToText()),
             kPrompt);
    // The hook is optional; when one is set, the deposit list is refreshed.
    if (mainWindowHooks().refreshDepositList) mainWindowHooks().refreshDepositList();
    printReceipt(*op);
    // FormShow resets the form and disables submission.
    FormShow();
}

std::optional<TFRMgrzjk::CardReading> TFRMgrzjk::readCardOfAccount()
{
    CardReading card;
    if (ReadCardBasic(ReaderPort(), ReaderBaud(), &card.cardNo, &card.cash, &card.subsidy, &card.counter) != 1) {
        ShowError(QStringLiteral("读卡信息失败，充值失败"), kPrompt);
        return std::nullopt;
    }
    // The card on the reader must carry the number shown, so swapping cards between reading and
    // submitting is refused.
    if (CardNoText(card.cardNo) != edtrfkh->text().trimmed()) {
        ShowError(QStringLiteral("该卡不是待充值人员卡片，操作不允许"), kWarning);
        return std::nullopt;
    }
    return card;
}

bool TFRMgrzjk::submit(Operation& op)
{
    // The limits are checked against the card as it lies on the reader now.
    const std::optional<CardReading> card = readCardOfAccount();
    if (!card) return false;
    QSqlQuery btInfo = NewDMQuery();
    RunSQL(btInfo, QStringLiteral("SELECT btDate, Clearbt, IsLost FROM BtInfo"), true);
    const bool hasBtInfo = btInfo.next();
    const QDateTime btDate = hasBtInfo ? btInfo.value(0).toDateTime() : QDateTime();
    // Clearing is considered only for a company subsidy onto a card that still holds subsidy, with
    // BtInfo's Clearbt at 1 and IsLost not 1.
    const bool clearingAsked = op.kind == TransactionKind::CompanySubsidy && card->subsidy > 0 && hasBtInfo &&
                          btInfo.value(1).toInt() == 1 && btInfo.value(2).toInt() != 1;
    // Finished before any write: an open reader keeps SQLite's write lock from waiting.
    btInfo.finish();
    // Example: a money card holding 5000 fen, minus 20.00, gives 30.00; a counting card holding 10
    // counts, plus 3, gives 13.
    const Money cash = op.countCard ? Money::FromYuan(card->cash) : Money::FromFen(card->cash);
    const Money purse = op.subsidyPurse ? Money::FromFen(card->subsidy) : cash;
    op.balanceAfter = op.direction == TransactionGroup::Subtract ? purse - op.amount : purse + op.amount;
    // Any operation that would leave the purse below zero is refused before the card is touched.
    if (op.balanceAfter < Money()) {
        ShowWarning(QStringLiteral("操作后小于0，操作不允许"));
        edtje->setFocus();
        return false;
    }
    bool outdated = false;
    if (clearingAsked) {
        const std::optional<bool> found = subsidyIsOutdated(btDate.date());
        if (!found) return false;
        outdated = *found;
    }
    // After clearing, the new subsidy is the whole subsidy balance.
    if (!IsBalanceInRange(outdated ? op.amount : op.balanceAfter)) {
        ShowWarning(QStringLiteral("操作后大于9999999，操作不允许"));
        edtje->setFocus();
        return false;
    }
    // The account as it is now: a loss, a replacement or a cancellation since the card was
    // read refuses the operation before the card is written.
    const std::optional<AccountNow> account = ReadAccountNow(PersonId);
    if (!account || account->cardNo != op.cardNo || !AllowsMoneyOperations(account->state)) {
        ShowWarning(kAccountChangedReadAgain);
        requireNewReading();
        return false;
    }
    // Kept for recordOperation's update condition, so a state change after this point fails the
    // update.
    accountState_ = account->state;
    // A counter left behind on the card by a failed repair never reuses a recorded one.
    CardCounter = std::max(card->counter, account->counter);
    // Each card write raises the counter by one; clearing an old subsidy is a write of its own.
    if (!CardCounter::Fits(CardCounter + (outdated ? 2 : 1))) {
        ShowWarning(QStringLiteral("卡内记录序号已到上限，请换卡"));
        return false;
    }
    // In range, the amount fits the card's units.
    op.cardAmount = int(op.countCard ? op.amount.units() / Money::kUnitsPerYuan : *op.amount.ToFen());
    // Clearing writes first, with its own counter; op.balanceAfter then becomes the new amount
    // alone.
    if (outdated && !clearOldSubsidy(op, *card)) return false;
    // Raised before the write, so the card and the stored row carry the same counter.
    CardCounter = CardCounter::Next(CardCounter);
    const int subtract = op.direction == TransactionGroup::Subtract ? 1 : 0;
    // Begun before the card write and describing it with the counter the card will get; if it
    // cannot begin, nothing is written.
    CardJournalEntry journal(CardWriteFailureLine({op.cardNo, op.kind, op.amount.ToText(), CardCounter}));
    if (!journal.Begun()) return false;
    if (!writeCard(op, subtract, op.cardAmount, CardCounter)) {
        // A failed write is accepted only when the purse read back shows the expected balance.
        if (!confirmCardWrite(op, op.balanceAfter, op.subsidyPurse)) {
            ShowError(kFailed, kPrompt);
            requireNewReading();
            return false;
        }
    } else if (op.kind == TransactionKind::CompanySubsidy) {
        CardSubsidyRecord record{};
        const QByteArray date = btDate.toString(QStringLiteral("yyMMddHHmmss")).toLatin1();
        std::memcpy(record.lastSubsidy, date.constData(), std::min<qsizetype>(date.size(), sizeof record.lastSubsidy));
        record.counter = CardCounter;
        EditSubCard(ReaderPort(), ReaderBaud(), &record);
    }
    // The card is already written here; recordOperation reports to the journal if the database
    // fails.
    return recordOperation(op, journal);
}

// Whether the subsidy on the card is older than the current company subsidy; nothing after
// telling the operator why it cannot be known.
std::optional<bool> TFRMgrzjk::subsidyIsOutdated(const QDate& currentSubsidy)
{
    CardSubsidyRecord record{};
    if (ReadCardSub(ReaderPort(), ReaderBaud(), &record) != 1) {
        ShowError(kFailed, kPrompt);
        return std::nullopt;
    }
    // The first six characters are taken as yyMMdd, with 20 put before the year.
    const QString digits = QString::fromLatin1(record.lastSubsidy, 6);
    const QDate last = QDate::fromString(QStringLiteral("20%1-%2-%3").arg(digits.left(2), digits.mid(2, 2), digits.mid(4, 2)),
                                         QStringLiteral("yyyy-MM-dd"));
    if (!last.isValid()) {
        ShowError(QStringLiteral("卡内补贴日期无效，不能发放补贴"), kPrompt);
        return std::nullopt;
    }
    // Any other day counts as outdated, earlier or later; the time of day is ignored.
    return last != currentSubsidy;
}

// Takes the remaining old subsidy off the card with its own row; the new subsidy is then
// the whole subsidy balance. False after a failure, told to the operator.
bool TFRMgrzjk::clearOldSubsidy(Operation& op, const CardReading& card)
{
    const Money old = Money::FromFen(card.subsidy);
    // The clearing takes its own counter, one below the operation's; submit checked that both fit.
    CardCounter = CardCounter::Next(CardCounter);
    Operation clearingOp = op;
    clearingOp.kind = TransactionKind::SubsidyDeduction;
    clearingOp.direction = TransactionGroup::Subtract;
    clearingOp.amount = old;
    clearingOp.balanceAfter = Money();
    clearingOp.subsidyPurse = true;
    // The clearing row is stored without a log line.
    clearingOp.logged = false;
    CardJournalEntry journal(CardWriteFailureLine({op.cardNo, clearingOp.kind, old.ToText(), CardCounter}));
    if (!journal.Begun()) return false;
    // Subtract 1 with the whole subsidy in fen empties the purse; a failed write is accepted only
    // when the card reads back 0 subsidy.
    if (AddButie(ReaderPort(), ReaderBaud(), 1, card.subsidy, CardCounter) != 1 && !confirmCardWrite(clearingOp, Money(), true)) {
        ShowError(kFailed, kPrompt);
        requireNewReading();
        return false;
    }
    // Stored in its own transaction before the new subsidy is written, so a later failure leaves
    // this row stored.
    if (!recordOperation(clearingOp, journal)) return false;
    op.balanceAfter = op.amount;
    return true;
}

bool TFRMgrzjk::writeCard(const Operation& op, int subtract, int amount, int counter) const
{
    // subtract is 1 to take off and 0 to add; a reply of 1 from the reader is success.
    return (op.subsidyPurse ? AddButie(ReaderPort(), ReaderBaud(), subtract, amount, counter)
                            : AddMoney(ReaderPort(), ReaderBaud(), subtract, amount, counter)) == 1;
}

// The write failed somewhere: the card is read again until the account's card is back, and
// the purse tells whether the value change took effect.
bool TFRMgrzjk::confirmCardWrite(const Operation& op, Money expected, bool subsidyPurse)
{
    ShowError(QStringLiteral("增减款失败，请别移动卡片系统将自动校正金额"), kPrompt);
    CardReading card;
    // Repeats, with an error each time, until a card can be read and it carries the account's
    // number.
    for (;;) {
        if (ReadCardBasic(ReaderPort(), ReaderBaud(), &card.cardNo, &card.cash, &card.subsidy, &card.counter) != 1) {
            ShowError(QStringLiteral("读取卡信息失败，请放置好卡片"), kPrompt);
            continue;
        }
        if (CardNoText(card.cardNo) != op.cardNo) {
            ShowError(QStringLiteral("该卡不是待充值人员卡片，操作不允许，请放入待操作人员卡片"), kPrompt);
            continue;
        }
        break;
    }
    // Reads the same purse that was written, in the same units as expected.
    const Money found = subsidyPurse   ? Money::FromFen(card.subsidy)
                        : op.countCard ? Money::FromYuan(card.cash)
                                       : Money::FromFen(card.cash);
    // A purse other than expected means the change did not take effect as intended.
    if (found != expected) return false;
    // The purse changed, but the counter may lag behind CardCounter.
    if (card.counter < CardCounter) repairCounter();
    return true;
}

// The purse changed but the counter on the card lags behind the one recorded.
void TFRMgrzjk::repairCounter()
{
    CardSubsidyRecord record{};
    // Raises the counter in the card's subsidy record when it reads below CardCounter.
    if (ReadCardSub(ReaderPort(), ReaderBaud(), &record) == 1 && record.counter < CardCounter) {
        record.counter = CardCounter;
        if (EditSubCard(ReaderPort(), ReaderBaud(), &record) == 1) return;
    } else if (record.counter >= CardCounter) {
        return;
    }
    // Every path that left the counter behind ends here: the lag goes to the local failure file
    // and the operator gets the number.
    AppendCardWriteFailure(CounterLagLine(edtrfkh->text().trimmed(), CardCounter));
    ShowWarning(QStringLiteral("卡内记录序号未能更新为%1，请重新读卡后核对").arg(CardCounter));
}

// The row, the log and the account's new balance, in one transaction. A failure here leaves
// the written card apart from the database: told to the operator and kept in the local file.
bool TFRMgrzjk::recordOperation(const Operation& op, CardJournalEntry& journal)
{
    const bool subtracting = op.direction == TransactionGroup::Subtract;
    LssjRow row;
    row.cardNo = op.cardNo;
    row.operatorName = FRMfuncpub().OperatorName;
    row.group = op.direction;
    row.kind = op.kind;
    row.counter = CardCounter;
    row.time = QDateTime::currentDateTime();
    row.balance = op.balanceAfter;
    // A subtraction stores a negative amount; an addition on a counting card stores the counts in
    // count and the fee as amount, so 3 counts for 15.00 gives count 3 and amount 15.00.
    if (subtracting) {
        row.amount = -op.amount;
    } else if (op.countCard) {
        row.terminal = op.terminal;
        row.count = int(op.amount.units() / Money::kUnitsPerYuan);
        row.amount = op.fee;
    } else {
        row.terminal = op.terminal;
        row.amount = op.amount;
    }
    const QString amount = op.amount.ToText();
    const QString after = op.balanceAfter.ToText();
    const QString logText =
        op.kind == TransactionKind::WrongChargeRefund
            ? QStringLiteral("%1(%2(%3)%4后余额%5)").arg(op.cardNo, op.kind, op.refundWay, amount, after)
        : op.kind == TransactionKind::CountPayment ? QStringLiteral("%1(充值次数%2后卡内次数%3)").arg(op.cardNo, amount, after)
                                                   : QStringLiteral("%1(%2%3后余额%4)").arg(op.cardNo, op.kind, amount, after);
    // The column follows the purse: Mrfye for subsidy, SurCnt for counts, rfye for cash.
    const QString column = op.subsidyPurse ? QStringLiteral("Mrfye") : op.countCard ? QStringLiteral("SurCnt") : QStringLiteral("rfye");
    // Counts are stored as an integer (13.00 becomes 13); money is stored as Money.
    const QVariant balance = op.countCard && !op.subsidyPurse ? QVariant(int(op.balanceAfter.units() / Money::kUnitsPerYuan))
                                                              : QVariant(op.balanceAfter);
    try {
        Transaction transaction;
        if (!InsertLssj(row)) throw DbError(QStringLiteral("lssj"));
        if (op.logged) WriteLog(logText, op.direction);
        // Only the account as checked before the card write: a change since fails the update.
        if (ExecCommand(QStringLiteral("UPDATE ryxx SET %1 = ?, LssjCount = ? WHERE %2").arg(column, CardCondition()),
                        SqlValues{balance, CardCounter} + CardConditionValues(PersonId, op.cardNo, accountState_)) != 1)
            throw DbError(kAccountChangedReadAgain);
        transaction.Commit();
        return true;
    } catch (const DbError&) {
        // told below, with what the card now holds
    }
    // Reports the card number, kind, amount and counter with the journal entry, because the card
    // already holds the change.
    ReportCardWriteFailure({op.cardNo, op.kind, amount, CardCounter, {}}, &journal);
    requireNewReading();
    return false;
}

void TFRMgrzjk::printReceipt(const Operation& op) const
{
    const TFRMfuncpub& shared = FRMfuncpub();
    MoneyReceipt receipt;
    receipt.company = shared.CompanyName;
    receipt.cardNo = op.cardNo;
    receipt.name = edtryxm->text().trimmed();
    receipt.personNo = edtrybh->text().trimmed();
    // Only CountPayment is treated as counts: the caption and unit follow it, and balanceAfter
    // prints as 0.
    const bool counts = op.kind == TransactionKind::CountPayment;
    receipt.balanceCaption = counts ? kCountBalanceCaption : kMoneyBalanceCaption;
    receipt.balanceText = op.balanceAfter.ToText() + (counts ? QStringLiteral(" 次") : QStringLiteral(" 元"));
    receipt.kind = op.kind;
    // The amount as typed, which on a counting card is the fee.
    receipt.amount = edtje->text().trimmed();
    receipt.balanceAfter = counts ? QStringLiteral("0") : op.balanceAfter.ToText();
    receipt.operatorName = shared.OperatorName;
    receipt.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    PrintReceipt(MoneyReceiptReport(receipt));
}

// Nothing more can be submitted until the card is read again.
void TFRMgrzjk::requireNewReading()
{
    // An empty card number keeps submission off through btnSubClick and the constructor's slot.
    edtrfkh->clear();
}

void OpenPersonalDeposit(QWidget* owner)
{
    // A second call while the form is open does nothing.
    if (!FRMgrzjk) OpenForm(FRMgrzjk, owner, Showing::Modal);
}
