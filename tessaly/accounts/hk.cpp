#include "accounts/hk.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstring>

#include "accounts/accountguard.h"
#include "accounts/accountselection.h"
#include "accounts/cardissue.h"
#include "accounts/cardname.h"
#include "accounts/cardjournal.h"
#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "accounts/formparts.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/moneycents.h"
#include "core/query.h"
#include "core/records.h"
#include "core/tokens.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/cardreader.h"
#include "ui/filledit.h"
#include "ui/formhelpers.h"

FormSlot<tFRmhk> FRMhk;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kDamaged = QStringLiteral("卡损坏");
const QString kLost = QStringLiteral("卡丢失");
const QString kNoSubsidyDate = QStringLiteral("000101000000");
const QString kReplacementKind = QStringLiteral("换卡");
const QString kCardNumberTaken = QStringLiteral("该卡号已被使用，操作不允许");
const QString kReplacementFailed = QStringLiteral("换卡失败");
const QString kNewCardCleared = QStringLiteral("换卡失败，新卡已清除：");

void CopyText(char* field, std::size_t size, const QByteArray& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.constData(), std::min<std::size_t>(size, std::size_t(text.size())));
}

// The replacements recorded for the account (its rows in hk, which stay).
int RecordedReplacements(qint64 ryid)
{
    return QueryScalar(QStringLiteral("SELECT COUNT(*) FROM hk WHERE ryid = ?"), {ryid}).toInt();
}

}  // namespace

// What one replacement writes, settled by the checks.
struct tFRmhk::Replacement {
    QString oldNo;
    QString newNo;
    QString reason;
    Money fee;
    int counter = 0;  // the new card's counter, and the account's after the replacement
};

tFRmhk::tFRmhk(QWidget* owner, AccountSelection& list)
    : QDialog(owner),
      edtrfkh(ShownEdit(this, "edtrfkh")),
      edtryxm(ShownEdit(this, "edtryxm")),
      edt8(ShownEdit(this, "edt8")),
      edt9(ShownEdit(this, "edt9")),
      edtLeave(ShownEdit(this, "edtLeave")),
      edtCardType(ShownEdit(this, "edtCardType")),
      edtrfye(ShownEdit(this, "edtrfye")),
      edt11(ShownEdit(this, "edt11")),
      edtSurCnt(ShownEdit(this, "edtSurCnt")),
      edt12(ShownEdit(this, "edt12")),
      edtrfzt(ShownEdit(this, "edtrfzt")),
      edt7(ShownEdit(this, "edt7")),
      edt6(ShownEdit(this, "edt6")),
      edt1(ShownEdit(this, "edt1")),
      edt13(ShownEdit(this, "edt13")),
      edt2(ShownEdit(this, "edt2")),
      edt3(ShownEdit(this, "edt3")),
      edt4(ShownEdit(this, "edt4")),
      edt5(ShownEdit(this, "edt5")),
      lblLimit(new QLabel(QStringLiteral("每日限额："), this)),
      lblReserve(new QLabel(QStringLiteral("保留余额："), this)),
      edthkyy(ShownEdit(this, "edthkyy")),
      edthkjf(TypedEdit(this, "edthkjf", 3, QStringLiteral("0-9."))),
      lbl(new QLabel(QStringLiteral("新 卡 号："), this)),
      edtnewrfkh(TypedEdit(this, "edtnewrfkh", 6, QStringLiteral("0-9"))),
      btn(NewButton(this, "btn", QStringLiteral("自动"))),
      btnselectbmmc(NewButton(this, "btnselectbmmc", QStringLiteral("换卡"))),
      btnzdkh(NewButton(this, "btnzdkh", QStringLiteral("离开"))),
      list_(list)
{
    setObjectName(QStringLiteral("FRMhk"));
    setWindowTitle(QStringLiteral("账户换卡"));
    lbl->setObjectName(QStringLiteral("lbl"));
    lblLimit->setObjectName(QStringLiteral("lblLimit"));
    lblReserve->setObjectName(QStringLiteral("lblReserve"));
    edt13->setEchoMode(QLineEdit::Password);
    ShowingDbErrors([this] { LimitToColumn(edtnewrfkh, QStringLiteral("ryxx"), QStringLiteral("rfkh")); });

    QGroupBox* person = FieldGroup(this, QStringLiteral("人员基本信息"),
                                   {{"卡    号：", edtrfkh}, {"姓    名：", edtryxm}, {"人员编号：", edt8}, {"部门名称：", edt9},
                                    {"卡 级 别：", edtLeave}, {"卡 类 型：", edtCardType}, {"现金余额：", edtrfye},
                                    {"补贴余额：", edt11}, {"剩余次数：", edtSurCnt}, {"记录序号：", edt12},
                                    {"人员状态：", edtrfzt}});
    auto* limits = new QGroupBox(QStringLiteral("限制信息"), this);
    auto* limitGrid = new QGridLayout(limits);
    limitGrid->addWidget(lblLimit, 0, 0);
    limitGrid->addWidget(edt7, 0, 1);
    limitGrid->addWidget(lblReserve, 0, 2);
    limitGrid->addWidget(edt6, 0, 3);
    AddField(limitGrid, 1, 0, QStringLiteral("有效期限："), edt1);
    AddField(limitGrid, 1, 2, QStringLiteral("用户密码："), edt13);
    AddField(limitGrid, 2, 0, QStringLiteral("一时段限次："), edt2);
    AddField(limitGrid, 2, 2, QStringLiteral("二时段限次："), edt3);
    AddField(limitGrid, 3, 0, QStringLiteral("三时段限次："), edt4);
    AddField(limitGrid, 3, 2, QStringLiteral("四时段限次："), edt5);
    auto* replacement = new QGroupBox(QStringLiteral("换卡资料"), this);
    auto* replacementGrid = new QGridLayout(replacement);
    AddField(replacementGrid, 0, 0, QStringLiteral("换卡原因："), edthkyy);
    AddField(replacementGrid, 0, 2, QStringLiteral("收取卡费："), edthkjf);
    replacementGrid->addWidget(lbl, 1, 0);
    replacementGrid->addWidget(edtnewrfkh, 1, 1);
    replacementGrid->addWidget(btn, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnselectbmmc);
    buttons->addWidget(btnzdkh);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(person);
    layout->addWidget(limits);
    layout->addWidget(replacement);
    layout->addLayout(buttons);

    connect(btnselectbmmc, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnselectbmmcClick(); }); });
    connect(btn, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnClick(); }); });
    connect(btnzdkh, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F8), this), &QShortcut::activated, this, Guarded([this] { FormKeyDown(); }));
    EnterMovesFocus(this);
    ReleaseOnClose(this, FRMhk, OnClose::Free);
    ShowingDbErrors([this] { FormShow(); });
}

void tFRmhk::FormShow()
{
    ryid_ = list_.CurrentAccountId();
    QSqlQuery account = NewDMQuery();
    RunSQL(account, QStringLiteral("SELECT * FROM ryxx WHERE ryid = ?"), true, {ryid_});
    if (!account.next()) return;
    shown_ = AccountNowOf(account);
    replacementsShown_ = RecordedReplacements(ryid_);
    const auto text = [&](const char* field) { return TextValue(account, QString::fromLatin1(field)); };
    const auto money = [&](const char* field) { return MoneyValue(account, QString::fromLatin1(field)); };
    state_ = account.value(QStringLiteral("rfzt")).toInt();
    countCard_ = IsCountCard(text("CardType"));
    const int remaining = account.value(QStringLiteral("SurCnt")).toInt();
    carried_ = countCard_ ? Money::FromYuan(remaining) : money("rfye");
    subsidy_ = money("Mrfye");
    dailyLimit_ = money("LimitMoney");
    reserve_ = money("blje");
    counter_ = account.value(QStringLiteral("LssjCount")).toInt();
    edtrfkh->setText(text("rfkh"));
    edtryxm->setText(text("ryxm"));
    edt8->setText(text("rybh"));
    edt9->setText(text("bmmc"));
    edtLeave->setText(countCard_ ? QStringLiteral("K") : text("UserGB"));
    edtCardType->setText(text("CardType"));
    edtrfye->setText(money("rfye").ToText());
    edt11->setText(subsidy_.ToText());
    edtSurCnt->setText(QString::number(remaining));
    edt12->setText(QString::number(counter_));
    edtrfzt->setText(state_ == int(CardState::Lost) ? QStringLiteral("挂失卡") : QStringLiteral("正常卡"));
    lblLimit->setText(countCard_ ? QStringLiteral("每日限次：") : QStringLiteral("每日限额："));
    lblReserve->setText(countCard_ ? QStringLiteral("保留次数：") : QStringLiteral("保留余额："));
    edt7->setText(dailyLimit_.ToText());
    edt6->setText(reserve_.ToText());
    validity_ = DateTimeFromSql(account.value(QStringLiteral("LimitTime"))).date();
    edt1->setText(DateText(validity_));
    edt13->setText(text("password"));
    QLineEdit* periods[] = {edt2, edt3, edt4, edt5};
    for (int i = 0; i < 4; ++i) periods[i]->setText(QString::number(account.value(QStringLiteral("sd%1count").arg(i + 1)).toInt()));
    const bool lost = state_ == int(CardState::Lost);
    edthkyy->setText(lost ? kLost : kDamaged);
    edtnewrfkh->setText(text("rfkh"));
    if (lost) btnClick();
    for (QWidget* control : std::initializer_list<QWidget*>{lbl, edtnewrfkh, btn}) control->setVisible(lost);
    FillEdit(edthkjf, FRMfuncpub().ReplaceFee.ToText());
    edthkjf->setFocus();
}

void tFRmhk::btnClick()
{
    edtnewrfkh->clear();
    try {
        edtnewrfkh->setText(NextCardNo());
        // Card numbers have six digits: past 999999 no number is proposed.
        if (edtnewrfkh->text().isEmpty())
            ShowWarning(QStringLiteral("卡号已到999999，无法自动生成新卡号，请手工输入卡号"), kPrompt);
    } catch (const ConversionError& error) {
        ShowWarning(QString::fromUtf8(error.what()), kPrompt);
    }
}

void tFRmhk::FormKeyDown()
{
    edt13->setEchoMode(QLineEdit::Normal);
    edt13->setFocus();
}

bool tFRmhk::checkFee(Replacement& r)
{
    if (edthkjf->text().trimmed().isEmpty()) edthkjf->setText(QStringLiteral("0"));
    const std::optional<Money> fee = ParseOperatorAmount(edthkjf->text().trimmed());
    int fen = 0;
    if (!fee) {
        ShowWarning(QStringLiteral("金额格式错误"), kPrompt);
    } else if (MoneyToCents(*fee, fen)) {
        r.fee = *fee;
        return true;
    }
    edthkjf->setFocus();
    return false;
}

bool tFRmhk::checkNewNumber(const QString& number)
{
    const auto refuse = [this](const QString& text) {
        ShowWarning(text, kPrompt);
        edtnewrfkh->setFocus();
        return false;
    };
    if (CheckRequired(edtnewrfkh, QStringLiteral("新卡号"))) return false;
    // Card number 0 names no card, however many zeros it is written with.
    if (!ParseCardNo(number) && number.count(QLatin1Char('0')) == number.size())
        return refuse(QStringLiteral("新卡号不能为0！"));
    if (number.size() != 6) return refuse(QStringLiteral("卡号位数不正确,必须是6位"));
    if (AccountCarriesCardNo(number)) return refuse(kCardNumberTaken);
    if (!IsQueryEmpty(QStringLiteral("SELECT 1 FROM hmd WHERE rfkh = ?"), {number}))
        return refuse(QStringLiteral("该卡号已是黑名单，操作不允许"));
    return true;
}

void tFRmhk::btnselectbmmcClick()
{
    if (!AskYesNo(QStringLiteral("换卡时请确定流水采集完全并清除所有旧流水数据，是否进行换卡?"), QStringLiteral("询问")))
        return;
    Replacement r;
    r.oldNo = edtrfkh->text().trimmed();
    r.reason = edthkyy->text();
    r.newNo = edtnewrfkh->text().trimmed();
    r.counter = CardCounter::OfReplacementCard(counter_);
    if (!checkFee(r)) return;
    if (r.reason == kLost && !checkNewNumber(r.newNo)) return;
    if (!countCard_ && edtLeave->text().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("卡级别不能为空"), kPrompt);
        return;
    }
    CardAccountRecord record{};
    if (!fillCardRecord(r, record)) return;
    const int onReader = ReadCardNo();
    if (onReader < 0) return;
    if (onReader > 0) {
        ShowWarning(QStringLiteral("该卡已有信息，操作不允许"), kPrompt);
        return;
    }
    // The new card's number is held while the card may exist, and so is the account (a
    // damaged card's own number too): a second card write on the account elsewhere, onto
    // whatever number, is refused before its card. The new
    // card carries the balances and the counter shown: a deposit, a sale stored, a loss or a
    // replacement since the form opened refuses the replacement, looked at once the hold is
    // committed.
    const auto accountAsShown = [this] {
        return ReadAccountNow(ryid_) == shown_ && RecordedReplacements(ryid_) == replacementsShown_ ? QString()
                                                                                                    : kAccountChangedElsewhere;
    };
    const CardOperation::Hold hold = r.newNo != r.oldNo ? CardOperation::NewNumber(r.newNo, kCardNumberTaken, accountAsShown)
                                                        : CardOperation::OwnNumber(r.newNo, accountAsShown);
    CardOperation operation(CardWriteFailureLine({r.newNo, kReplacementKind, carried_.ToText(), r.counter, {}}), kReplacementKind,
                            r.newNo, ryid_, hold);
    if (!operation.Begun()) return;
    if (OpenCard(ReaderPort(), ReaderBaud(), &record) != 1) {
        // The last reply lost or garbled: the card may be written all the same.
        SettleFailedIssue(kReplacementFailed, record.cardNo, kReplacementKind, carried_.ToText(), r.counter, operation);
        return;
    }
    std::optional<bool> stored;
    QString failure;
    try {
        stored = recordReplacement(r, operation);
    } catch (const DbError& error) {
        qWarning("replacement onto %s not stored: %s", qUtf8Printable(r.newNo),
                 qUtf8Printable(error.DatabaseText().isEmpty() ? error.Message() : error.DatabaseText()));
        failure = ChineseTextOf(error);
    }
    if (stored == false) {
        // Replaced or changed elsewhere first: nothing of this replacement is to be entered again.
        if (SettleIssueStoredElsewhere(kReplacementFailed, record.cardNo, kReplacementKind, carried_.ToText(), r.counter,
                                       operation))
            ShowError(kNewCardCleared + kAccountChangedElsewhere, kPrompt);
        return;
    }
    if (!stored) {
        undoCardAfterFailure(r, failure, operation);
        return;
    }
    list_.AccountChanged(ryid_);
    ShowInfo(QStringLiteral("换卡成功"), QStringLiteral("信息"));
    close();
}

// The card record from the account: balances, limits and counter carried over. False after
// telling the operator which value cannot go onto a card.
bool tFRmhk::fillCardRecord(const Replacement& r, CardAccountRecord& record)
{
    const std::optional<int> number = ParseCardNo(r.newNo);
    const std::optional<CardNameBytes> name = CardName(edtryxm->text(), '\0');
    if (!number || !name) {
        ShowWarning(number ? QStringLiteral("姓名含有卡片无法保存的字符") : QStringLiteral("卡号位数不正确,必须是6位"), kPrompt);
        return false;
    }
    record.cardNo = *number;
    std::copy(name->begin(), name->end(), record.name);
    int cash = 0, reserve = 0, limit = 0, subsidy = 0;
    if (countCard_) {
        // Counts go onto the card as they are; a count with decimals is no count.
        for (const Money value : {carried_, reserve_, dailyLimit_}) {
            if (value.units() % Money::kUnitsPerYuan != 0) {
                ShowWarning(QStringLiteral("金额格式错误"), kPrompt);
                return false;
            }
        }
        record.level = 'K';
        cash = int(carried_.units() / Money::kUnitsPerYuan);
        reserve = int(reserve_.units() / Money::kUnitsPerYuan);
        limit = int(dailyLimit_.units() / Money::kUnitsPerYuan);
    } else {
        record.level = edtLeave->text().trimmed().at(0).unicode();
        if (!MoneyToCents(carried_, cash) || !MoneyToCents(reserve_, reserve) || !MoneyToCents(dailyLimit_, limit))
            return false;
    }
    if (!MoneyToCents(subsidy_, subsidy)) return false;
    record.cash = cash;
    record.reserve = reserve;
    record.dailyLimit = limit;
    record.subsidy = subsidy;
    // Only subsidies that a terminal recorded count.
    QSqlQuery last = NewDMQuery();
    RunSQL(last, QStringLiteral("SELECT MAX(xfsj) FROM lssj WHERE ryid = ? AND xffs = ? AND xfjh <> 0"), true,
           {ryid_, QStringLiteral("单位补贴")});
    const QDateTime lastSubsidy = last.next() ? DateTimeFromSql(last.value(0)) : QDateTime();
    CopyText(record.lastSubsidy, sizeof record.lastSubsidy,
             lastSubsidy.isValid() ? lastSubsidy.toString(QStringLiteral("yyMMddHHmmss")).toLatin1() : kNoSubsidyDate.toLatin1());
    if (!validity_.isValid()) {
        ShowWarning(QStringLiteral("有效期限无效"), kPrompt);
        return false;
    }
    CopyText(record.validity, sizeof record.validity,
             QDateTime(validity_, QTime(0, 0)).toString(QStringLiteral("yyMMddHHmmss")).toLatin1());
    CopyText(record.password, sizeof record.password, edt13->text().trimmed().left(6).leftJustified(6, QLatin1Char('0')).toLatin1());
    QLineEdit* periods[] = {edt2, edt3, edt4, edt5};
    for (int i = 0; i < 4; ++i) record.periodLimits[i] = periods[i]->text().toInt();
    record.counter = r.counter;
    return true;
}

// The account under its new number and with the new card's counter, the fee row, the
// replacement row and the log line, in one transaction. False, with nothing stored, when the
// account is no longer as the form showed it (number, state, balances, counter, replacements):
// another workstation's replacement, a deposit or a sale stored meanwhile. Raises DbError when
// the database fails it.
bool tFRmhk::recordReplacement(const Replacement& r, const CardOperation& operation)
{
    const QDateTime time = now();
    Transaction transaction;
    operation.MarkStored();
    const int changed =
        ExecCommand(QStringLiteral("UPDATE ryxx SET rfzt = ?, rfkh = ?, LssjCount = ? WHERE %1").arg(BalancesCondition()),
                    SqlValues{int(CardState::Normal), r.newNo, r.counter} + BalancesConditionValues(ryid_, shown_));
    // Counted after the update, which waits for another replacement of the account in
    // progress: a damaged card's replacement leaves the row as it was.
    if (changed != 1 || RecordedReplacements(ryid_) != replacementsShown_) return false;
    if (r.fee > Money()) {
        LssjRow row;
        row.cardNo = r.newNo;
        row.operatorName = FRMfuncpub().OperatorName;
        row.group = TransactionGroup::Add;
        row.kind = TransactionKind::ReplacementFee;
        row.counter = r.counter;
        row.time = time;
        row.balance = carried_;
        row.amount = r.fee;
        if (!InsertLssj(row)) throw DbError(QStringLiteral("换卡交费记录保存失败"));
    }
    ExecCommand(QStringLiteral("INSERT INTO hk (ryid, oldrfkh, newrfkh, hkyy, hksj, hkje, hkjf) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {ryid_, r.oldNo, r.newNo, r.reason, time, carried_, r.fee});
    WriteLog(r.newNo + QStringLiteral("(换卡成功,旧卡号:") + r.oldNo + QStringLiteral(",换卡原因") + r.reason + QStringLiteral(")"),
             QString::fromUtf8(kLogAccount));
    transaction.Commit();
    return true;
}

// The database did not take the replacement: the new card is cleared again while it still
// lies on the reader, so that no card exists that the database does not know, and the
// operation is done before the operator is told. When that is not possible, the card is named
// in the local file, to be taken back (a new number stays held).
void tFRmhk::undoCardAfterFailure(const Replacement& r, const QString& reason, CardOperation& operation)
{
    const std::optional<int> newNo = ParseCardNo(r.newNo);
    if (newNo && ClearIssuedCard(*newNo)) {
        operation.EndWithoutCard();
        ShowError(kNewCardCleared + reason, kPrompt);
        return;
    }
    ReportCardToTakeBack(QStringLiteral("卡片已写入，但数据库保存失败："), {r.newNo, kReplacementKind, carried_.ToText(), r.counter},
                         operation, ReEntry::Needed);
}

void OpenCardReplacement(QWidget* owner, AccountSelection& list)
{
    if (!list.HasCurrentAccount()) {
        ShowWarning(QStringLiteral("无可供换卡帐户"));
        return;
    }
    if (FRMhk) return;
    ShowingDbErrors([&] {
        const int state = QueryScalar(QStringLiteral("SELECT rfzt FROM ryxx WHERE ryid = ?"), {list.CurrentAccountId()}).toInt();
        if (state == int(CardState::Normal) || state == int(CardState::Lost)) OpenForm(FRMhk, owner, Showing::Modal, list);
    });
}
