/*
 * Implements the dialog that opens a new account or changes the current one, chosen by the edit
 * mode. Both paths turn the controls into one Entry through checkCommon. Adding refuses taken
 * numbers and blacklisted cards, and needs a blank card on the reader. It writes the card, then
 * stores the account, its money rows and a log row in one transaction under a CardOperation that
 * settles failures. Modifying needs the account's own card, writes the changed fields to it, and
 * then updates the row.
 */
#include "accounts/addryxx.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "accounts/accountselection.h"
#include "accounts/cardissue.h"
#include "accounts/cardname.h"
#include "accounts/cardjournal.h"
#include "accounts/cardoperation.h"
#include "accounts/cardwritefailure.h"
#include "accounts/formparts.h"
#include "accounts/moneyreceipt.h"
#include "core/cardstates.h"
#include "core/clock.h"
#include "core/funcpub.h"
#include "core/lookups.h"
#include "core/query.h"
#include "core/records.h"
#include "core/tokens.h"
#include "core/transaction.h"
#include "corvash/corvash.h"
#include "ui/cardreader.h"
#include "ui/formfill.h"
#include "ui/filledit.h"
#include "ui/formhelpers.h"
#include "ui/mainframe.h"
#include "ui/reportstamp.h"

// OpenAccountEntry opens a new form only while this slot is empty.
FormSlot<tfrmaddryxx> FRMaddryxx;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kAddMode = QStringLiteral("add");
const QString kSixZeros = QStringLiteral("000000");
const QString kCardNumberTaken = QStringLiteral("该卡号已存在，操作不允许！");
// The card level written for a count card; showAccount and cbbCardTypeSelect offer only K for such
// cards.
constexpr int kCountCardLevel = 'K';
// The validity shown when a new account starts, or when the stored validity is not a valid date.
const QDate kDefaultValidity(2099, 1, 1);
// `edtrfkhKeyPress`: digits and backspace only, so amounts are whole yuan.
const QString kDigits = QStringLiteral("0-9");

// The edit shows upper case whatever is typed.
void TypeUpperCase(QLineEdit* edit)
{
    // Upper-cases only on user edits and keeps the cursor where it was. setText does not emit
    // textEdited, so the handler does not call itself again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const int cursor = edit->cursorPosition();
        edit->setText(text.toUpper());
        edit->setCursorPosition(cursor);
    });
}

void SetItems(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
}

// Selects `text` when the box holds it; nothing is chosen otherwise.
void SelectText(QComboBox* box, const QString& text)
{
    // findText gives -1 when the text is absent, which leaves the box with no selection.
    box->setCurrentIndex(box->findText(text));
}

// A whole number the form's digit filter let through ("" has been replaced by its default).
qint64 Whole(const QLineEdit* edit)
{
    // toLongLong gives 0 for text it cannot parse.
    return edit->text().trimmed().toLongLong();
}

void CopyText(char* field, std::size_t size, const QString& text)
{
    // The field is zeroed first and at most size bytes are copied, so a shorter text leaves
    // trailing zeros. toLatin1 turns characters outside Latin-1 into '?'.
    const QByteArray bytes = text.toLatin1();
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), std::min<std::size_t>(size, std::size_t(bytes.size())));
}

// The failure line's amount for a new account: what the card holds.
QString OpeningText(bool countCard, qint64 counts, Money cash)
{
    // A count card reports the count, for example 20; a cash card reports the cash text.
    return countCard ? QString::number(counts) : cash.ToText();
}

// A row the account entry writes: 增款 by the operator, recording no card change (bs 0).
LssjRow EntryRow(const QString& cardNo, const QString& kind, Money amount, const QDateTime& time)
{
    LssjRow row;
    row.cardNo = cardNo;
    row.operatorName = FRMfuncpub().OperatorName;
    row.group = TransactionGroup::Add;
    row.kind = kind;
    row.time = time;
    row.amount = amount;
    return row;
}

// Inside the operation's transaction: a row that is not stored fails the operation.
void StoreRow(const LssjRow& row)
{
    // The DbError skips the caller's Commit and reaches the catch in addAccount or modifyAccount.
    if (!InsertLssj(row)) throw DbError(QStringLiteral("lssj"));
}

}  // namespace

// The input of one submission, settled by the common checks.
struct tfrmaddryxx::Entry {
    QString personNo;
    QString name;
    CardNameBytes cardName{};
    QString cardNo;
    QString department;
    QString cardType;
    QString level;
    bool countCard = false;
    qint64 counts = 0;   // edtExecCnt
    Money paid;          // edtrfye: opening cash, or the fee for the counts
    Money deposit;       // edtyj
    Money dailyLimit;    // edtxfxe: yuan, or counts
    Money reserve;       // edt6: yuan, or counts
    QDate validity;
    QString password;
    // Period limits from se1 to se4, in that order.
    int periodLimits[4] = {};
    QString post, nation, birthplace, phone, idCard, note;
};

tfrmaddryxx::tfrmaddryxx(QWidget* owner, const QString& editMode, AccountSelection& list)
    : QDialog(owner),
      edtrybh(NamedEdit(this, "edtrybh", 10)),
      edtryxm(NamedEdit(this, "edtryxm", 8)),
      edtrfkh(TypedEdit(this, "edtrfkh", 6, kDigits)),
      btnAutoCardNo(NewButton(this, "btnAutoCardNo", QStringLiteral("自动"))),
      cbbmmc(NamedCombo(this, "cbbmmc")),
      btn1(NewButton(this, "btn1", QStringLiteral("..."))),
      cbbCardType(NamedCombo(this, "cbbCardType")),
      cbbLeave(NamedCombo(this, "cbbLeave")),
      lblCS(NamedLabel(this, "lblCS", QStringLiteral("充值次数："))),
      edtExecCnt(TypedEdit(this, "edtExecCnt", 7, kDigits)),
      lblJF(NamedLabel(this, "lblJF", QStringLiteral("预存金额："))),
      edtrfye(TypedEdit(this, "edtrfye", 7, kDigits)),
      edtyj(TypedEdit(this, "edtyj", 3, kDigits)),
      cbzhiwu(NamedCombo(this, "cbzhiwu")),
      cbmz(NamedCombo(this, "cbmz")),
      cbjg(NamedCombo(this, "cbjg")),
      edt2(NamedEdit(this, "edt2", 20)),
      edt1(TypedEdit(this, "edt1", 18, kDigits)),
      edt3(NamedEdit(this, "edt3", 20)),
      dtp1(new QDateEdit(this)),
      edt7(TypedEdit(this, "edt7", 6, kDigits)),
      lblLimitCnt(NamedLabel(this, "lblLimitCnt", QStringLiteral("每日限额："))),
      edtxfxe(TypedEdit(this, "edtxfxe", 7, kDigits)),
      lblLimitCnt1(NamedLabel(this, "lblLimitCnt1", QStringLiteral("元"))),
      lblBL(NamedLabel(this, "lblBL", QStringLiteral("卡内保留金额："))),
      edt6(TypedEdit(this, "edt6", 7, kDigits)),
      lblBLDW(NamedLabel(this, "lblBLDW", QStringLiteral("元"))),
      se1(new QSpinBox(this)),
      se2(new QSpinBox(this)),
      se3(new QSpinBox(this)),
      se4(new QSpinBox(this)),
      btnSub(NewButton(this, "btnSub", QStringLiteral("提交(&S)"))),
      btn4(NewButton(this, "btn4", QStringLiteral("退出(&E)"))),
      adding_(editMode == kAddMode),
      list_(list)
{
    setObjectName(QStringLiteral("FRMaddryxx"));
    resize(781, 517);
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtp1->setCalendarPopup(true);
    int period = 1;
    for (QSpinBox* spin : {se1, se2, se3, se4}) {
        spin->setObjectName(QStringLiteral("se%1").arg(period++));
        // Each period limit stays within 0 to 255.
        spin->setRange(0, 255);
    }
    edt7->setEchoMode(QLineEdit::Password);
    TypeUpperCase(edtrybh);
    TypeUpperCase(edtryxm);
    // Each edit's length is limited to its ryxx column.
    const std::pair<QLineEdit*, const char*> columns[] = {
        {edtrybh, "rybh"}, {edtryxm, "ryxm"}, {edtrfkh, "rfkh"}, {edt1, "IDCardNo"},
        {edt2, "Phone"},   {edt3, "Note1"},   {edt7, "password"},
    };
    for (const auto& [edit, column] : columns) LimitToColumn(edit, QStringLiteral("ryxx"), QString::fromLatin1(column));
    buildLayout();

    // FormCreate: what the mode allows.
    btnAutoCardNo->setVisible(adding_);
    // In modify mode the card number, counts and cash are shown only. Neither the update nor the
    // card edit record carries these fields.
    for (QLineEdit* edit : {edtrfkh, edtExecCnt, edtrfye}) {
        edit->setReadOnly(!adding_);
        if (adding_) continue;
        // Read-only inputs take the colour of the buttons.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        edit->setPalette(palette);
    }
    cbbCardType->setEnabled(adding_);
    // The department picker button works only when the main window provides the hook.
    btn1->setEnabled(bool(mainWindowHooks().openDepartmentPicker));

    // Entering these boxes refills their lists; see eventFilter.
    for (QComboBox* box : {cbbmmc, cbzhiwu, cbmz, cbjg}) box->installEventFilter(this);
    auto* showPassword = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F8), this);
    showPassword->setContext(Qt::WindowShortcut);
    connect(showPassword, &QShortcut::activated, this, Guarded(this, &tfrmaddryxx::ShowPassword));
    connect(cbbCardType, &QComboBox::activated, this, Guarded([this] { cbbCardTypeSelect(); }));
    connect(btnAutoCardNo, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnAutoCardNoClick(); }); });
    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btnSub, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnSubClick(); }); });
    connect(btn4, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMaddryxx, OnClose::Free);
    // FormShow runs at construction, so the controls are filled before the dialog first shows.
    ShowingDbErrors([this] { FormShow(); });
}

void tfrmaddryxx::buildLayout()
{
    auto* grid = new QGridLayout;
    int row = 0;
    int column = 0;
    // Label and control (and a unit or a button after it) in the next cell of three per row.
    const auto cell = [&](QWidget* label, QWidget* control, QWidget* after = nullptr) {
        grid->addWidget(label, row, column * 4);
        grid->addWidget(control, row, column * 4 + 1);
        if (after) grid->addWidget(after, row, column * 4 + 2);
        if (++column == 3) {
            column = 0;
            ++row;
        }
    };
    const auto text = [this](const QString& caption) { return new QLabel(caption, this); };
    cell(text(QStringLiteral("人员编号：")), edtrybh);
    cell(text(QStringLiteral("人员姓名：")), edtryxm);
    cell(text(QStringLiteral("卡    号：")), edtrfkh, btnAutoCardNo);
    cell(text(QStringLiteral("部门名称：")), cbbmmc, btn1);
    cell(text(QStringLiteral("卡 类 型：")), cbbCardType);
    cell(text(QStringLiteral("卡 级 别：")), cbbLeave);
    cell(lblCS, edtExecCnt, text(QStringLiteral("次")));
    cell(lblJF, edtrfye, text(QStringLiteral("元")));
    cell(text(QStringLiteral("押    金：")), edtyj, text(QStringLiteral("元")));
    cell(text(QStringLiteral("职    务：")), cbzhiwu);
    cell(text(QStringLiteral("民    族：")), cbmz);
    cell(text(QStringLiteral("籍    贯：")), cbjg);
    cell(text(QStringLiteral("联系电话：")), edt2);
    cell(text(QStringLiteral("身份证号：")), edt1);
    cell(text(QStringLiteral("备    注：")), edt3);
    auto* person = new QGroupBox(QStringLiteral("人员基本信息"), this);
    person->setObjectName(QStringLiteral("rzpnl1"));
    person->setLayout(grid);

    auto* rights = new QGridLayout;
    rights->addWidget(text(QStringLiteral("有效期限：")), 0, 0);
    rights->addWidget(dtp1, 0, 1);
    rights->addWidget(text(QStringLiteral("消费密码：")), 0, 3);
    rights->addWidget(edt7, 0, 4);
    rights->addWidget(lblLimitCnt, 1, 0);
    rights->addWidget(edtxfxe, 1, 1);
    rights->addWidget(lblLimitCnt1, 1, 2);
    rights->addWidget(lblBL, 1, 3);
    rights->addWidget(edt6, 1, 4);
    rights->addWidget(lblBLDW, 1, 5);
    auto* periods = new QGroupBox(QStringLiteral("时段限次"), this);
    auto* periodGrid = new QGridLayout(periods);
    const QString periodNames[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")};
    int index = 0;
    for (QSpinBox* spin : {se1, se2, se3, se4}) {
        // Two periods per row: indexes 0 and 1 go in row 0, 2 and 3 in row 1, each taking three
        // columns.
        periodGrid->addWidget(text(periodNames[index] + QStringLiteral("时段限次：")), index / 2, (index % 2) * 3);
        periodGrid->addWidget(spin, index / 2, (index % 2) * 3 + 1);
        periodGrid->addWidget(text(QStringLiteral("次")), index / 2, (index % 2) * 3 + 2);
        ++index;
    }
    rights->addWidget(periods, 2, 0, 1, 6);
    auto* swipe = new QGroupBox(QStringLiteral("人员刷卡权限"), this);
    swipe->setLayout(rights);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSub);
    buttons->addWidget(btn4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(person);
    layout->addWidget(swipe);
    layout->addLayout(buttons);
}

void tfrmaddryxx::FormShow()
{
    // Inputs are cleared and the lists reloaded on every show; addAccount calls this after each
    // success to start the next entry.
    ClearInputs(this);
    QStringList items;
    FillDepartments(items, false);
    SetItems(cbbmmc, items);
    FillCardKinds(items, false);
    SetItems(cbbCardType, items);
    FillCardLevels(items, false);
    SetItems(cbbLeave, items);
    if (adding_)
        prepareNewAccount();
    else
        showAccount();
    edtryxm->setFocus();
}

void tfrmaddryxx::showAccount()
{
    setWindowTitle(QStringLiteral("修改人员信息"));
    lblCS->setText(QStringLiteral("剩余次数："));
    // Takes the list's current account. An id of 0, or an account already gone, finds no row and
    // disables submission.
    ryid_ = list_.CurrentAccountId();
    QSqlQuery row = NewDMQuery();
    RunSQL(row, QStringLiteral("SELECT * FROM ryxx WHERE ryid = ?"), true, {ryid_});
    if (!row.next()) {
        ryid_ = 0;
        btnSub->setEnabled(false);
        ShowWarning(QStringLiteral("无可供修改帐户"));
        return;
    }
    const auto text = [&row](const char* field) { return TextValue(row, QString::fromLatin1(field)); };
    const auto money = [&row](const char* field) { return MoneyValue(row, QString::fromLatin1(field)).ToText(); };
    FillEdit(edtrybh, text("rybh"));
    FillEdit(edtryxm, text("ryxm"));
    FillEdit(edtrfkh, text("rfkh"));
    SelectText(cbbmmc, text("bmmc"));
    SelectText(cbbCardType, text("CardType"));
    // The card type sets the labels before the level is chosen. A count card gets the single level
    // K, and the box is locked.
    cbbCardTypeSelect();
    if (IsCountCard(cbbCardType->currentText())) {
        SetItems(cbbLeave, {QStringLiteral("K")});
        cbbLeave->setEnabled(false);
    } else {
        cbbLeave->setEnabled(true);
        SelectText(cbbLeave, text("UserGB"));
    }
    // Counts, cash and deposit are shown for information; the first two stay read-only in modify
    // mode.
    FillEdit(edtExecCnt, QString::number(row.value(QStringLiteral("SurCnt")).toLongLong()));
    FillEdit(edtrfye, money("rfye"));
    FillEdit(edtyj, money("yj"));
    const std::pair<QComboBox*, const char*> codes[] = {{cbzhiwu, "zhiwu"}, {cbmz, "mz"}, {cbjg, "jg"}};
    // The code boxes hold only the stored value until they are entered, when codeBoxEnter loads
    // the full list.
    for (const auto& [box, field] : codes) {
        SetItems(box, {text(field)});
        box->setCurrentIndex(0);
    }
    FillEdit(edtxfxe, money("LimitMoney"));
    const QDate validity = DateTimeFromSql(row.value(QStringLiteral("LimitTime"))).date();
    // A stored value that is not a date falls back to the default validity.
    dtp1->setDate(validity.isValid() ? validity : kDefaultValidity);
    FillEdit(edt6, money("blje"));
    FillEdit(edt7, text("password"));
    int period = 1;
    for (QSpinBox* spin : {se1, se2, se3, se4})
        spin->setValue(row.value(QStringLiteral("sd%1count").arg(period++)).toInt());
    FillEdit(edt1, text("IDCardNo"));
    FillEdit(edt2, text("Phone"));
    FillEdit(edt3, text("Note1"));
}

void tfrmaddryxx::prepareNewAccount()
{
    setWindowTitle(QStringLiteral("新增人员信息"));
    lblCS->setText(QStringLiteral("充值次数："));
    cbbmmc->setCurrentIndex(-1);
    // Proposes the next card number, which also fills the person number.
    btnAutoCardNoClick();
    // The first card type is chosen and applied before the level, because cbbCardTypeSelect
    // refills the level list.
    cbbCardType->setCurrentIndex(0);
    cbbCardTypeSelect();
    cbbLeave->setCurrentIndex(0);
    const TFRMfuncpub& shared = FRMfuncpub();
    FillEdit(edtyj, shared.DefaultDeposit.ToText());
    FillEdit(edtxfxe, shared.DefaultDailyLimit.ToText());
    dtp1->setDate(kDefaultValidity);
    FillEdit(edt6, shared.DefaultReserve.ToText());
    FillEdit(edt7, shared.DefaultCardPassword);
    int period = 1;
    for (QSpinBox* spin : {se1, se2, se3, se4})
        spin->setValue(QueryScalar(QStringLiteral("select limitCount from ycsd where sdid = ?"), {period++}).toInt());
}

void tfrmaddryxx::cbbCardTypeSelect()
{
    const bool counting = IsCountCard(cbbCardType->currentText());
    // In modify mode the card type is locked, so only the labels change; counts and levels stay as
    // loaded.
    if (adding_) {
        edtExecCnt->setEnabled(counting);
        // A cash card carries no counts, so the count resets to 0.
        if (!counting) edtExecCnt->setText(QStringLiteral("0"));
        cbbLeave->setEnabled(!counting);
        QStringList levels;
        if (counting)
            levels << QStringLiteral("K");
        else
            FillCardLevels(levels, false);
        SetItems(cbbLeave, levels);
        cbbLeave->setCurrentIndex(0);
        (counting ? edtExecCnt : edtrfye)->setFocus();
    }
    lblJF->setText(counting ? QStringLiteral("充次交费：") : QStringLiteral("预存金额："));
    lblLimitCnt->setText(counting ? QStringLiteral("每日限次：") : QStringLiteral("每日限额："));
    lblLimitCnt1->setText(counting ? QStringLiteral("次") : QStringLiteral("元"));
    lblBL->setText(counting ? QStringLiteral("卡内保留次数：") : QStringLiteral("卡内保留金额："));
    lblBLDW->setText(counting ? QStringLiteral("次") : QStringLiteral("元"));
}

void tfrmaddryxx::btnAutoCardNoClick()
{
    // Card numbers have six digits: past 999999 no number is proposed.
    const QString next = NextCardNo();
    // An empty proposal clears both edits, and the operator must type a number.
    edtrfkh->setText(next);
    edtrybh->setText(next);
    if (next.isEmpty()) ShowWarning(QStringLiteral("卡号已到999999，无法自动生成新卡号，请手工输入卡号"));
}

void tfrmaddryxx::btn1Click()
{
    if (!mainWindowHooks().openDepartmentPicker) return;
    // SelectedDept is cleared first, so a cancelled picker leaves the box as it was.
    FRMfuncpub().SelectedDept.clear();
    mainWindowHooks().openDepartmentPicker(this);
    const QString chosen = FRMfuncpub().SelectedDept.trimmed();
    if (chosen.isEmpty()) return;
    QStringList items;
    FillDepartments(items, false);
    SetItems(cbbmmc, items);
    SelectText(cbbmmc, chosen);
}

void tfrmaddryxx::cbbmmcEnter()
{
    // Entering the box offers the shared department names with nothing chosen.
    SetItems(cbbmmc, FRMfuncpub().DeptNames);
    cbbmmc->setCurrentIndex(-1);
}

void tfrmaddryxx::codeBoxEnter(QComboBox* box)
{
    // The table is named after the box (zhiwu, mz or jg); the name is fixed in code, never typed.
    const char* table = box == cbzhiwu ? "zhiwu" : box == cbmz ? "mz" : "jg";
    FillCombo(box, QStringLiteral("select name from %1").arg(QLatin1String(table)), false);
    box->setCurrentIndex(-1);
}

bool tfrmaddryxx::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The focus coming back from the box's own list or from another window is no entry.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == cbbmmc)
                cbbmmcEnter();
            else if (auto* box = qobject_cast<QComboBox*>(watched))
                ShowingDbErrors([this, box] { codeBoxEnter(box); });
        }
    }
    // Events are never swallowed; the dialog's default handling still runs.
    return QDialog::eventFilter(watched, event);
}

void tfrmaddryxx::ShowPassword()
{
    edt7->setEchoMode(QLineEdit::Normal);
    edt7->setFocus();
}

std::optional<tfrmaddryxx::Entry> tfrmaddryxx::checkCommon()
{
    // Each refusal warns, moves the focus to the control at fault and ends the check with no
    // Entry.
    const auto refuse = [](const QString& text, QWidget* focus) {
        ShowWarning(text);
        focus->setFocus();
        return std::nullopt;
    };
    const auto trimmed = [](const QLineEdit* edit) { return edit->text().trimmed(); };
    // Empty fields get defaults written back into their controls, so the operator sees what was
    // used.
    const auto defaultTo = [](QLineEdit* edit, const QString& value) {
        if (edit->text().trimmed().isEmpty()) edit->setText(value);
    };
    Entry entry;
    entry.personNo = trimmed(edtrybh);
    entry.name = trimmed(edtryxm);
    entry.cardNo = trimmed(edtrfkh);
    if (entry.personNo.isEmpty()) return refuse(QStringLiteral("人员编号不能为空"), edtrybh);
    if (entry.name.isEmpty()) return refuse(QStringLiteral("人员姓名不能为空"), edtryxm);
    if (entry.cardNo.isEmpty()) return refuse(QStringLiteral("卡号不能为空"), edtrfkh);
    // Card number 0 names no card: a blank card reads as 000000.
    if (entry.cardNo.size() != 6 || !ParseCardNo(entry.cardNo))
        return refuse(QStringLiteral("卡号格式错误，应为6位数字"), edtrfkh);
    entry.department = cbbmmc->currentText().trimmed();
    entry.cardType = cbbCardType->currentText().trimmed();
    entry.level = cbbLeave->currentText().trimmed();
    if (entry.department.isEmpty()) return refuse(QStringLiteral("部门名称不能为空"), cbbmmc);
    if (entry.cardType.isEmpty()) return refuse(QStringLiteral("卡类型不能为空"), cbbCardType);
    if (entry.level.isEmpty()) return refuse(QStringLiteral("卡级别不能为空"), cbbLeave);
    entry.countCard = IsCountCard(entry.cardType);
    defaultTo(edtExecCnt, QStringLiteral("0"));
    defaultTo(edtrfye, QStringLiteral("0"));
    const Money maximum = Money::FromYuan(kMaxBalance);
    // Opening cash and counts are read only when adding; a modify stores neither.
    if (adding_) {
        const std::optional<Money> paid = ParseOperatorAmount(edtrfye->text());
        if (!paid || *paid > maximum) return refuse(QStringLiteral("余额最大只能9999999元"), edtrfye);
        entry.paid = *paid;
        entry.counts = Whole(edtExecCnt);
    }
    defaultTo(edtyj, QStringLiteral("0"));
    // An empty daily limit means the maximum, kMaxBalance.
    defaultTo(edtxfxe, QString::number(kMaxBalance));
    const std::optional<Money> limit = ParseOperatorAmount(edtxfxe->text());
    if (!limit || *limit > maximum) return refuse(QStringLiteral("每日最大只能9999999元"), edtxfxe);
    entry.dailyLimit = *limit;
    // A deposit that does not parse becomes 0 instead of a refusal.
    entry.deposit = ParseOperatorAmount(edtyj->text()).value_or(Money());
    defaultTo(edt6, QStringLiteral("0"));
    // An empty password becomes 000000, which the check below refuses, so the operator must choose
    // one. Only a six-character text passes: 12345 is refused.
    defaultTo(edt7, kSixZeros);
    if (edt7->text().size() != 6) return refuse(QStringLiteral("密码格式错误，应为6位数字"), edt7);
    if (trimmed(edt7) == kSixZeros) return refuse(QStringLiteral("默认消费密码不允许为6个0"), edt7);
    int period = 0;
    for (QSpinBox* spin : {se1, se2, se3, se4}) {
        if (spin->value() > 255) return refuse(QStringLiteral("时段限次最大不能超过255次！"), spin);
        entry.periodLimits[period++] = spin->value();
    }
    // The name must fit the card's name bytes; a name with characters the card cannot store
    // refuses the entry.
    const std::optional<CardNameBytes> cardName = CardName(entry.name, '\0');
    if (!cardName) return refuse(QStringLiteral("人员姓名含有卡片无法保存的字符，请修改"), edtryxm);
    entry.cardName = *cardName;
    // The reserve is a count or an amount of whole yuan; more than the field holds is cut by
    // the digit filter.
    entry.reserve = ParseOperatorAmount(edt6->text()).value_or(Money());
    entry.validity = dtp1->date();
    entry.password = trimmed(edt7);
    entry.post = cbzhiwu->currentText().trimmed();
    entry.nation = cbmz->currentText().trimmed();
    entry.birthplace = cbjg->currentText().trimmed();
    entry.idCard = trimmed(edt1);
    entry.phone = trimmed(edt2);
    entry.note = trimmed(edt3);
    return entry;
}

void tfrmaddryxx::btnSubClick()
{
    // A modify form that found no account does nothing.
    if (!adding_ && ryid_ == 0) return;
    const std::optional<Entry> entry = checkCommon();
    if (!entry) return;
    if (adding_)
        addAccount(*entry);
    else
        modifyAccount(*entry);
}

bool tfrmaddryxx::personNumberTaken(const Entry& entry) const
{
    // Any account holding the number counts, since a new account has no row yet.
    return !IsQueryEmpty(QStringLiteral("select ryid from ryxx where rybh = ?"), {entry.personNo});
}

// ---- add -------------------------------------------------------------------------------

CardAccountRecord tfrmaddryxx::accountRecord(const Entry& entry) const
{
    CardAccountRecord record{};
    // checkCommon already refused numbers that do not parse, so the 0 fallback is not reached from
    // btnSubClick.
    record.cardNo = ParseCardNo(entry.cardNo).value_or(0);
    std::memcpy(record.name, entry.cardName.data(), sizeof record.name);
    // A count card stores counts, and its limits as whole units divided by units per yuan: a limit
    // entered as 5 gives 5. A cash card stores fen: 12 yuan gives 1200.
    if (entry.countCard) {
        record.level = kCountCardLevel;
        record.cash = int(entry.counts);
        record.dailyLimit = int(entry.dailyLimit.units() / Money::kUnitsPerYuan);
        record.reserve = int(entry.reserve.units() / Money::kUnitsPerYuan);
    } else {
        // The first character of the level, which checkCommon ensured is not empty.
        record.level = entry.level.at(0).toLatin1();
        record.cash = int(*entry.paid.ToFen());
        record.dailyLimit = int(*entry.dailyLimit.ToFen());
        record.reserve = int(*entry.reserve.ToFen());
    }
    record.subsidy = 0;
    CopyText(record.lastSubsidy, sizeof record.lastSubsidy, QStringLiteral("000101000000"));
    // The validity is midnight of the chosen day, as yyMMddHHmmss text.
    CopyText(record.validity, sizeof record.validity, QDateTime(entry.validity, QTime(0, 0)).toString(QStringLiteral("yyMMddHHmmss")));
    // At most six characters of the password.
    CopyText(record.password, sizeof record.password, entry.password.left(6));
    for (int i = 0; i < 4; ++i) record.periodLimits[i] = entry.periodLimits[i];
    record.counter = 0;
    return record;
}

void tfrmaddryxx::addAccount(const Entry& entry)
{
    // These checks run before the reader is touched, so a refused entry writes no card.
    if (personNumberTaken(entry)) {
        ShowWarning(QStringLiteral("该编号已存在，操作不允许！"));
        edtrybh->setFocus();
        return;
    }
    if (AccountCarriesCardNo(entry.cardNo)) {
        ShowWarning(kCardNumberTaken);
        edtrfkh->setFocus();
        return;
    }
    if (!IsQueryEmpty(QStringLiteral("select rfkh from hmd where rfkh = ?"), {entry.cardNo})) {
        ShowWarning(QStringLiteral("该卡号已是黑名单，操作不允许！"));
        edtrfkh->setFocus();
        return;
    }
    const std::optional<CardOnReader> card = ReadCardOnReader();
    if (!card) return;
    // Only a blank card, number 0, may be opened.
    if (card->cardNo != 0) {
        ShowWarning(QStringLiteral("该卡已有信息，操作不允许"));
        return;
    }
    const CardAccountRecord record = accountRecord(entry);
    const QString kind = QStringLiteral("新开帐户");
    const QString amount = OpeningText(entry.countCard, entry.counts, entry.paid);
    // The operation is set up before the card is written and carries the failure line for this
    // card; when it does not begin, nothing is written.
    CardOperation operation(CardWriteFailureLine({CardNoText(record.cardNo), kind, amount, 0, {}}), kind, entry.cardNo,
                            /*account=*/0, CardOperation::NewNumber(entry.cardNo, kCardNumberTaken));
    if (!operation.Begun()) return;
    // Any result other than 1 is settled through SettleFailedIssue with the same operation.
    if (OpenCard(ReaderPort(), ReaderBaud(), &record) != 1) {
        SettleFailedIssue(QStringLiteral("开卡失败"), record.cardNo, kind, amount, 0, operation);
        return;
    }
    qint64 ryid = 0;
    // The card is already written here, so a failed store is settled as an issue not recorded, not
    // just shown as an error.
    try {
        ryid = storeNewAccount(entry, operation);
    } catch (const DbError& error) {
        qWarning("new account %s not stored: %s", qUtf8Printable(entry.cardNo), qUtf8Printable(error.Message()));
        SettleIssueNotRecorded(record.cardNo, kind, amount, operation);
        return;
    }
    list_.AccountAdded(ryid);
    ShowInfo(entry.countCard ? QStringLiteral("新开帐户成功,卡内现有次数：%1 次").arg(entry.counts)
                             : QStringLiteral("新开帐户成功,卡内现有余额：%1 元").arg(entry.paid.ToText()),
             QStringLiteral("信息"));
    printReceipt(entry);
    // The form is reset for the next account instead of closing.
    FormShow();
}

// The account row, its deposit and payment rows and the log row, in one transaction. Returns
// the new account's ryid; raises DbError when anything fails (nothing is then stored).
qint64 tfrmaddryxx::storeNewAccount(const Entry& entry, const CardOperation& operation)
{
    Transaction transaction;
    LockEdits(EditLock::Accounts);
    operation.MarkStored();
    const qint64 ryid = NextPersonId();
    const QDateTime time = now();
    // A count card stores its counts in SurCnt and no cash; a cash card stores its payment in rfye
    // and 0 counts. Mrfye and LssjCount start at 0.
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, bmmc, rybh, ryxm, rfkh, SurCnt, rfye, Mrfye, zhiwu, mz, jg, "
                               "yj, LimitMoney, LimitTime, CardType, UserGB, IDCardNo, Phone, Note1, blje, password, "
                               "sd1count, sd2count, sd3count, sd4count, LssjCount, khrq) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {ryid, int(CardState::Normal), entry.department, entry.personNo, entry.name, entry.cardNo,
                 entry.countCard ? entry.counts : 0, entry.countCard ? Money() : entry.paid, Money(), entry.post,
                 entry.nation, entry.birthplace, entry.deposit, entry.dailyLimit, entry.validity, entry.cardType,
                 entry.level, entry.idCard, entry.phone, entry.note, entry.reserve, entry.password,
                 entry.periodLimits[0], entry.periodLimits[1], entry.periodLimits[2], entry.periodLimits[3], 0, time});
    // A deposit row is written only for a positive deposit.
    if (entry.deposit > Money()) StoreRow(EntryRow(entry.cardNo, TransactionKind::Deposit, entry.deposit, time));
    if (entry.paid > Money()) {
        // With nothing paid in no row is written, also when counts were given.
        LssjRow row = EntryRow(entry.cardNo, entry.countCard ? TransactionKind::CountPayment : TransactionKind::CashPayment,
                               entry.paid, time);
        row.count = int(entry.counts);
        // For a count card the row's balance is the count taken as yuan: 20 counts give 20 yuan.
        row.balance = entry.countCard ? Money::FromYuan(entry.counts) : entry.paid;
        StoreRow(row);
    }
    WriteLog(entry.cardNo + QStringLiteral("(新开帐户成功)"), QString::fromUtf8(kLogAccount));
    transaction.Commit();
    return ryid;
}

void tfrmaddryxx::printReceipt(const Entry& entry) const
{
    const TFRMfuncpub& shared = FRMfuncpub();
    MoneyReceipt receipt;
    receipt.company = shared.CompanyName;
    receipt.cardNo = entry.cardNo;
    receipt.name = entry.name;
    receipt.personNo = entry.personNo;
    receipt.balanceCaption = entry.countCard ? kCountBalanceCaption : kMoneyBalanceCaption;
    // The receipt shows counts or cash. For a count card the balance after is "0", and the amount
    // is what was paid.
    receipt.balanceText = entry.countCard ? QStringLiteral("%1 次").arg(entry.counts) : entry.paid.ToText() + QStringLiteral(" 元");
    receipt.kind = entry.countCard ? TransactionKind::CountPayment : TransactionKind::CashPayment;
    receipt.balanceAfter = entry.countCard ? QStringLiteral("0") : entry.paid.ToText();
    receipt.amount = entry.paid.ToText();
    receipt.operatorName = shared.OperatorName;
    receipt.time = now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    PrintReceipt(MoneyReceiptReport(receipt));
}

// ---- modify ----------------------------------------------------------------------------

CardEditRecord tfrmaddryxx::editRecord(const Entry& entry) const
{
    // Built from the full account record, so the card bytes are encoded the same way. Only the
    // fields an edit may change are copied; the card number, cash, subsidy and counter are not.
    const CardAccountRecord account = accountRecord(entry);
    CardEditRecord record{};
    std::memcpy(record.name, account.name, sizeof record.name);
    record.level = account.level;
    record.reserve = account.reserve;
    record.dailyLimit = account.dailyLimit;
    std::memcpy(record.validity, account.validity, sizeof record.validity);
    std::memcpy(record.password, account.password, sizeof record.password);
    std::memcpy(record.periodLimits, account.periodLimits, sizeof record.periodLimits);
    return record;
}

void tfrmaddryxx::modifyAccount(const Entry& entry)
{
    // Another account holding the person number (the account's own number is no conflict).
    if (!IsQueryEmpty(QStringLiteral("select ryid from ryxx where rybh = ? and ryid <> ?"), {entry.personNo, ryid_})) {
        ShowWarning(QStringLiteral("该编号已存在，操作不允许"));
        edtrybh->setFocus();
        return;
    }
    const std::optional<CardOnReader> card = ReadCardOnReader();
    if (!card) return;
    // A blank card reads as 000000, which is no account's card.
    if (card->cardNo == 0 || CardNoText(card->cardNo) != entry.cardNo) {
        ShowWarning(QStringLiteral("该卡不是待修改人员卡片，操作不允许"));
        return;
    }
    const CardEditRecord record = editRecord(entry);
    // When EditCard does not return 1, the card is unchanged and nothing is stored.
    if (EditCard(ReaderPort(), ReaderBaud(), &record) != 1) {
        ShowError(QStringLiteral("修改卡信息失败"), kPrompt);
        return;
    }
    // After a successful card write, a failed store is reported with the card's counter, since the
    // card and the database now differ.
    try {
        storeChanges(entry);
    } catch (const DbError&) {
        ReportCardWriteFailure({entry.cardNo, QStringLiteral("修改帐户信息"), entry.deposit.ToText(), card->counter, {}});
        return;
    }
    list_.AccountChanged(ryid_);
    ShowInfo(QStringLiteral("修改账户信息成功"), kPrompt);
    close();
}

// A changed deposit replaces the account's deposit rows; then the account row and the log
// row, all in one transaction. Raises DbError when anything fails (nothing is then stored).
void tfrmaddryxx::storeChanges(const Entry& entry)
{
    Transaction transaction;
    QSqlQuery row = NewDMQuery();
    // The deposit is read inside the transaction to see whether it changed.
    RunSQL(row, QStringLiteral("SELECT yj FROM ryxx WHERE ryid = ?"), true, {ryid_});
    if (!row.next()) throw DbError(QStringLiteral("ryxx"));
    const Money storedDeposit = MoneyValue(row, 0);
    row.finish();  // no query stays open over the writes
    // A changed deposit drops all of the account's deposit rows and writes one row for the new
    // amount. For example, 50 to 30 leaves one row of 30, and a change to 0 leaves none.
    if (storedDeposit != entry.deposit) {
        ExecCommand(QStringLiteral("delete from lssj where ryid = ? and xffs = ?"), {ryid_, TransactionKind::Deposit});
        if (entry.deposit > Money()) StoreRow(EntryRow(entry.cardNo, TransactionKind::Deposit, entry.deposit, now()));
    }
    const int changed = ExecCommand(
        QStringLiteral("UPDATE ryxx SET bmmc = ?, rybh = ?, ryxm = ?, zhiwu = ?, mz = ?, jg = ?, yj = ?, LimitMoney = ?, "
                       "LimitTime = ?, UserGB = ?, IDCardNo = ?, Phone = ?, Note1 = ?, blje = ?, password = ?, "
                       "sd1count = ?, sd2count = ?, sd3count = ?, sd4count = ? WHERE ryid = ?"),
        {entry.department, entry.personNo, entry.name, entry.post, entry.nation, entry.birthplace, entry.deposit,
         entry.dailyLimit, entry.validity, entry.level, entry.idCard, entry.phone, entry.note, entry.reserve,
         entry.password, entry.periodLimits[0], entry.periodLimits[1], entry.periodLimits[2], entry.periodLimits[3], ryid_});
    // Exactly one row must change; an account deleted in the meantime fails the whole transaction.
    if (changed != 1) throw DbError(QStringLiteral("ryxx"));
    WriteLog(entry.cardNo + QStringLiteral("(修改帐户信息成功)"), QString::fromUtf8(kLogAccount));
    transaction.Commit();
}

void OpenAccountEntry(QWidget* owner, const QString& editMode, AccountSelection& list)
{
    // Only one entry form at a time: while one is open, a further request does nothing.
    if (!FRMaddryxx) OpenForm(FRMaddryxx, owner, Showing::Modal, editMode, list);
}
