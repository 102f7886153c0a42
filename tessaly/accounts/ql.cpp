/*
 * Shows what the card on the desktop reader holds next to its holder's ryxx row, and changes
 * nothing. A click on btn1 clears the fields, sets the reader's key from the shared settings,
 * reads the whole card record, then showCard fills the card fields and showHolder finds the holder
 * by the card number's text. Each step stops with a message when it fails. The password field
 * stays masked until Ctrl+F8, and each new read masks it again.
 */
#include "accounts/ql.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/formparts.h"
#include "core/cardstates.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "corvash/corvash.h"
#include "ui/formhelpers.h"

FormSlot<tFRmql> FRMql;

namespace {

const QString kPrompt = QStringLiteral("提示");
// showCard compares the record's level byte with this to choose counts over yuan.
constexpr int kCountCardLevel = 75;  // 'K'

// A value not listed, such as 1, gives an empty text, so the state field stays blank.
QString HolderStateText(int state)
{
    switch (state) {
    case 0: return QStringLiteral("未提交卡");
    case 32: return QStringLiteral("正常卡");
    case 33: return QStringLiteral("解挂未完全卡");
    case 64: return QStringLiteral("已销卡");
    case 96:
    case 97: return QStringLiteral("挂失卡");
    }
    return {};
}

// Fen as yuan, plain decimal text.
QString Yuan(int fen) { return Money::FromFen(fen).ToText(); }

// A fixed-size text field of the card record, up to its first NUL.
QString CardText(const char* field, int size) { return QString::fromLatin1(field, int(qstrnlen(field, size))); }

}  // namespace

tFRmql::tFRmql(QWidget* owner)
    : QDialog(owner),
      edtrfkh(ShownEdit(this, "edtrfkh")), edt11(ShownEdit(this, "edt11")), edtLeave(ShownEdit(this, "edtLeave")),
      edtCardType(ShownEdit(this, "edtCardType")), edtSurCnt(ShownEdit(this, "edtSurCnt")),
      edtrfye(ShownEdit(this, "edtrfye")), lbl6(NamedLabel(this, "lbl6", QStringLiteral("保留余额："))),
      edt6(ShownEdit(this, "edt6")), lbl7(NamedLabel(this, "lbl7", QStringLiteral("每日限额："))),
      edt7(ShownEdit(this, "edt7")), edt1(ShownEdit(this, "edt1")), edt13(ShownEdit(this, "edt13")),
      edt2(ShownEdit(this, "edt2")), edt3(ShownEdit(this, "edt3")), edt4(ShownEdit(this, "edt4")),
      edt5(ShownEdit(this, "edt5")), edt12(ShownEdit(this, "edt12")), edt8(ShownEdit(this, "edt8")),
      edtryxm(ShownEdit(this, "edtryxm")), edt9(ShownEdit(this, "edt9")), edtrfzt(ShownEdit(this, "edtrfzt")),
      btn1(NewButton(this, "btn1", QStringLiteral("读卡信息"))), btn2(NewButton(this, "btn2", QStringLiteral("离开")))
{
    setObjectName(QStringLiteral("FRMql"));
    setWindowTitle(QStringLiteral("IC卡信息"));
    // Masked from the start; keyPressEvent lifts the mask on Ctrl+F8.
    edt13->setEchoMode(QLineEdit::Password);

    auto* card = new QGridLayout;
    // Logical column c uses grid columns 2c and 2c+1, so column 1 lands in grid columns 2 and 3.
    const auto pair = [&](int row, int column, QWidget* caption, QWidget* edit) {
        card->addWidget(caption, row, column * 2);
        card->addWidget(edit, row, column * 2 + 1);
    };
    const auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    pair(0, 0, label("卡    号："), edtrfkh);
    pair(0, 1, label("补贴余额："), edt11);
    pair(1, 0, label("卡 级 别："), edtLeave);
    pair(1, 1, label("卡 类 型："), edtCardType);
    pair(2, 0, label("剩余次数："), edtSurCnt);
    pair(2, 1, label("现金余额："), edtrfye);
    // lbl6 and lbl7 are members rather than local labels because showCard recaptions them for
    // count cards.
    pair(3, 0, lbl6, edt6);
    pair(3, 1, lbl7, edt7);
    pair(4, 0, label("有效期限："), edt1);
    pair(4, 1, label("用户密码："), edt13);
    pair(5, 0, label("一时段限次："), edt2);
    pair(5, 1, label("二时段限次："), edt3);
    pair(6, 0, label("三时段限次："), edt4);
    pair(6, 1, label("四时段限次："), edt5);
    pair(7, 0, label("记录序号："), edt12);
    auto* holder = new QGridLayout;
    holder->addWidget(label("人员编号："), 0, 0);
    holder->addWidget(edt8, 0, 1);
    holder->addWidget(label("姓    名："), 0, 2);
    holder->addWidget(edtryxm, 0, 3);
    holder->addWidget(label("部门名称："), 1, 0);
    holder->addWidget(edt9, 1, 1);
    holder->addWidget(label("人员状态："), 1, 2);
    holder->addWidget(edtrfzt, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(card);
    layout->addLayout(holder);
    layout->addLayout(buttons);

    // Wrapped in ShowingDbErrors because showHolder queries the database.
    connect(btn1, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btn1Click(); }); });
    connect(btn2, &QPushButton::clicked, this, Guarded(this, &QDialog::close));
    ReleaseOnClose(this, FRMql, OnClose::Free);
}

void tFRmql::btn1Click()
{
    ClearInputs(this);
    // Masked again in case Ctrl+F8 lifted the mask for the previous card.
    edt13->setEchoMode(QLineEdit::Password);
    const TFRMfuncpub& shared = FRMfuncpub();
    const QByteArray key = shared.CardPassword.toLatin1();
    // Both reader calls return 1 on success. Any other value ends the read with a message, leaving
    // the just-cleared fields empty.
    if (SetMacPW(shared.ReaderPort, shared.ReaderBaud, key.constData()) != 1) {
        ShowError(QStringLiteral("设置读写器密码失败，读卡信息失败"), kPrompt);
        return;
    }
    CardAccountRecord card{};
    if (ReadCardAll(shared.ReaderPort, shared.ReaderBaud, &card) != 1) {
        ShowError(QStringLiteral("读卡信息失败"), kPrompt);
        return;
    }
    // A card number of 0 is taken as a blank card.
    if (card.cardNo == 0) {
        ShowWarning(QStringLiteral("该卡无任何信息"), kPrompt);
        return;
    }
    // The card is shown before the lookup, so its fields stay filled even when no account matches.
    showCard(card);
    showHolder(CardNoText(card.cardNo));
}

void tFRmql::showCard(const CardAccountRecord& card)
{
    // Only the low byte is the level letter. On a count card, cash holds the remaining count, and
    // reserve and daily limit are counts rather than fen.
    const int level = card.level & 0xFF;
    const bool counting = level == kCountCardLevel;
    edtrfkh->setText(CardNoText(card.cardNo));
    edt11->setText(Yuan(card.subsidy));
    edtLeave->setText(QString(QChar(level)));
    edtCardType->setText(counting ? kCountCard : kMoneyCard);
    edtSurCnt->setText(counting ? QString::number(card.cash) : QStringLiteral("0"));
    edtrfye->setText(counting ? QStringLiteral("0") : Yuan(card.cash));
    lbl6->setText(counting ? QStringLiteral("保留次数：") : QStringLiteral("保留余额："));
    edt6->setText(counting ? QString::number(card.reserve) : Yuan(card.reserve));
    lbl7->setText(counting ? QStringLiteral("每日限次：") : QStringLiteral("每日限额："));
    edt7->setText(counting ? QString::number(card.dailyLimit) : Yuan(card.dailyLimit));
    // The first six characters are two digits each of year, month and day, and the year gets "20"
    // in front.
    const QString validity = CardText(card.validity, int(sizeof card.validity));
    edt1->setText(QStringLiteral("20") + validity.mid(0, 2) + QStringLiteral("-") + validity.mid(2, 2) +
                  QStringLiteral("-") + validity.mid(4, 2));
    edt13->setText(CardText(card.password, int(sizeof card.password)));
    QLineEdit* periods[] = {edt2, edt3, edt4, edt5};
    for (int i = 0; i < 4; ++i) periods[i]->setText(QString::number(card.periodLimits[i]));
    edt12->setText(QString::number(card.counter));
}

void tFRmql::showHolder(const QString& cardNo)
{
    QSqlQuery qryryxx = NewDMQuery();
    // Only the first row whose rfkh equals the card number's text is shown.
    RunSQL(qryryxx, QStringLiteral("select rybh, ryxm, bmmc, rfzt from ryxx where rfkh = ?"), true, {cardNo});
    if (!qryryxx.next()) {
        ShowError(QStringLiteral("数据库中无此卡账户信息，请回收此卡！"), QStringLiteral("警告"));
        return;
    }
    edt8->setText(TextValue(qryryxx, QStringLiteral("rybh")));
    edtryxm->setText(TextValue(qryryxx, QStringLiteral("ryxm")));
    edt9->setText(TextValue(qryryxx, QStringLiteral("bmmc")));
    edtrfzt->setText(HolderStateText(qryryxx.value(QStringLiteral("rfzt")).toInt()));
}

void tFRmql::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl alone with F8 unmasks. Plain F8 or Ctrl+Shift+F8 goes to QDialog's default
    // handling.
    if (event->key() == Qt::Key_F8 && event->modifiers() == Qt::ControlModifier) {
        edt13->setEchoMode(QLineEdit::Normal);
        edt13->setFocus();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OpenCardInformation(QWidget* owner) { OpenForm(FRMql, owner, Showing::Modal); }
